/*
 * Builds a tool window whose buttons print the program's state into a memo or change it, beside
 * the trace lines of the logger. After startTracing, each trace line goes through appendTraceLine
 * into a pending list, which flushTraceView moves into the memo: by timer while the window is
 * visible, and at once when it is shown. The buttons' own lines go through appendLine and the same
 * list, so all lines keep the order in which they came. Changes go to m_credit or m_controls.
 */
#include "ui/debugwindow.h"

#include "core/balance.h"
#include "core/constants.h"
#include "core/credit.h"
#include "core/files.h"
#include "core/hostaddr.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "platform/messageboxes.h"
#include "ui/boxes.h"
#include "ui/debugcontrols.h"
#include "wire/base64.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTimer>

#include <optional>

namespace {
const QByteArray kSeparator(38, '-');

// Pads to ten digits, though a 32-bit value has at most eight: 0x563412 becomes 0000563412.
QByteArray formatColourHex(quint32 value) {
    return QByteArray::number(value, 16).toUpper().rightJustified(10, '0');
}

// The toolkit colour value $00BBGGRR of a colour.
quint32 bgrValue(const QColor& c) {
    // Red lands in the lowest byte: red 0x12, green 0x34 and blue 0x56 give 0x563412.
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}
} // namespace

// Places every child by fixed coordinates and sets no layout. The trace sink is not set here: the
// memo gets no trace lines until startTracing is called.
DebugWindow::DebugWindow(const Settings& settings, Logger& log, Credit& credit, DebugControls& controls,
                         Boxes& boxes, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_settings(settings), m_log(log), m_credit(credit), m_controls(controls),
      m_boxes(boxes), m_ifconfigCommand(QString::fromLatin1(kIfconfigPath)) {
    setObjectName(QStringLiteral("DebugForm"));
    setWindowTitle(QStringLiteral("Debug"));
    resize(642, 572);

    const auto edit = [this](const char* name, const char* text, int left, int top) {
        auto* e = new QLineEdit(QString::fromUtf8(text), this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(left, top, 184, 25);
        return e;
    };
    // The handler may be a member function or a lambda. With the window as the connection's
    // context, the connection ends when the window is destroyed.
    const auto button = [this](const char* name, const char* caption, int left, int top, int width,
                               auto handler) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, top, width, 25);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    const auto trayButton = [this, &button](const char* name, const char* caption, int left, int top,
                                            int width, std::optional<CreditLevel> level) {
        // The level is captured by copy because the click comes long after the constructor has
        // returned; a reference to the parameter would dangle by then.
        return button(name, caption, left, top, width, [this, level] { m_controls.showTrayLevel(level); });
    };
    m_encodeInputEdit = edit("Edit1", "Hallo", 8, 8);
    QPushButton* encodeBase64Button =
        button("Button1", "StrToBase64", 200, 8, 91, &DebugWindow::encodeBase64);
    m_encodeOutputEdit = edit("Edit2", "", 296, 8);
    m_decodeInputEdit = edit("Edit3", "MTIz", 8, 40);
    QPushButton* decodeBase64Button =
        button("Button2", "Base64ToStr", 200, 40, 91, &DebugWindow::decodeBase64);
    m_decodeOutputEdit = edit("Edit4", "", 296, 40);
    m_traceView = new QPlainTextEdit(this);
    m_traceView->setObjectName(QStringLiteral("Memo1"));
    m_traceView->setGeometry(8, 72, 472, 496);
    m_traceView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The memo keeps the newest lines only, so a long run cannot grow it without end.
    m_traceView->setMaximumBlockCount(kTraceViewMaxLines);
    m_traceView->setTabChangesFocus(true); // Tab moves on to the buttons, as in the design's tab order
    // Gathers the lines of 100 ms into one change of the memo. It is single-shot and started by
    // appendTraceLine, so it does not tick while nothing is traced.
    m_traceFlushTimer = new QTimer(this);
    m_traceFlushTimer->setSingleShot(true);
    m_traceFlushTimer->setInterval(100);
    connect(m_traceFlushTimer, &QTimer::timeout, this, &DebugWindow::flushTraceView);
    QPushButton* showOkIconButton = trayButton("Button8", "Grün", 488, 8, 40, CreditLevel::Ok);
    QPushButton* showLowIconButton = trayButton("Button6", "Gelb", 532, 8, 40, CreditLevel::Low);
    QPushButton* showUsedUpIconButton = trayButton("Button7", "Rot", 576, 8, 40, CreditLevel::UsedUp);
    QPushButton* hideTrayIconsButton =
        trayButton("Button16", "Hide all Tray Icons", 488, 40, 128, std::nullopt);
    QPushButton* clearTraceButton = button("Button3", "Memo Clear", 488, 104, 152, &DebugWindow::clearTrace);
    QPushButton* listConfigFileButton =
        button("Button4", "zeige Konfig-Datei", 488, 136, 152, &DebugWindow::listConfigFile);
    QPushButton* listBalanceFileButton =
        button("Button5", "zeige Balance-Datei", 488, 168, 152, &DebugWindow::listBalanceFile);
    QPushButton* listSettingsButton =
        button("Button11", "zeige Konfiguration", 488, 200, 152, &DebugWindow::listSettings);
    QPushButton* reloadBalanceFileButton =
        button("Button12", "setze Balance-Daten", 488, 232, 152, &DebugWindow::reloadBalanceFile);
    QPushButton* listColoursButton = button("Button9", "IconFont", 488, 272, 152, &DebugWindow::listColours);
    m_allowedPeerCaption = createPlainTextLabel(QStringLiteral("DefClientIP:"), this);
    m_allowedPeerCaption->setObjectName(QStringLiteral("Label1"));
    m_allowedPeerCaption->setGeometry(488, 304, 72, 18);
    // The placeholder stands until the window is first shown; then showAllowedPeer puts the
    // address in and widens the label.
    m_allowedPeerLabel = createPlainTextLabel(QStringLiteral("x.x.x.x"), this);
    m_allowedPeerLabel->setObjectName(QStringLiteral("Label2"));
    m_allowedPeerLabel->setGeometry(488, 328, 45, 18);
    QPushButton* changeAllowedPeerButton =
        button("Button13", "Ändere DefClientIP", 488, 352, 152, &DebugWindow::changeAllowedPeer);
    QPushButton* listTrayWhitelistButton =
        button("Button15", "Test-systray-settings", 488, 408, 152, &DebugWindow::listTrayWhitelist);
    QPushButton* listHostAddressesButton =
        button("Button14", "Bestimme IP", 488, 440, 152, &DebugWindow::listHostAddresses);
    QPushButton* showAboutButton =
        button("Button10", "Show about", 488, 472, 152, [this] { m_controls.showAbout(); });

    // For a screen reader: the fields and the trace view by what they hold,
    // the buttons whose caption says little by what they do.
    const struct {
        QWidget* widget;
        const char* name;
        const char* description;
    } spoken[] = {
        {m_encodeInputEdit, "Text für StrToBase64", nullptr},
        {m_encodeOutputEdit, "Ergebnis von StrToBase64", nullptr},
        {m_decodeInputEdit, "Base64-Text für Base64ToStr", nullptr},
        {m_decodeOutputEdit, "Ergebnis von Base64ToStr", nullptr},
        {m_traceView, "Protokoll", "Die Protokollzeilen, die Bolvander schreibt"},
        {encodeBase64Button, nullptr, "Den Text ins Base64-Format umwandeln"},
        {decodeBase64Button, nullptr, "Den Base64-Text zurückverwandeln"},
        {showOkIconButton, nullptr, "Das grüne Tray-Symbol zeigen"},
        {showLowIconButton, nullptr, "Das gelbe Tray-Symbol zeigen"},
        {showUsedUpIconButton, nullptr, "Das rote Tray-Symbol zeigen"},
        {hideTrayIconsButton, nullptr, "Alle Tray-Symbole verbergen"},
        {clearTraceButton, nullptr, "Das Protokoll leeren"},
        {listColoursButton, nullptr, "Die Farben der Anzeige ins Protokoll schreiben"},
        {m_allowedPeerLabel, "Zugelassene Adresse des Druckservers", nullptr},
        {listTrayWhitelistButton, nullptr, "Die Systray-Whitelist von Unity ins Protokoll schreiben"},
        {listHostAddressesButton, nullptr, "Die IP-Adressen dieses Rechners ins Protokoll schreiben"},
        {showAboutButton, nullptr, "Das Fenster „Über Bolvander“ zeigen"},
    };
    // A null entry leaves that property untouched, so a button without a name here is still read
    // by its caption. The two are tested separately: the trace view's row fills both, every other
    // row just one.
    for (const auto& w : spoken) {
        if (w.name)
            w.widget->setAccessibleName(QString::fromUtf8(w.name));
        if (w.description)
            w.widget->setAccessibleDescription(QString::fromUtf8(w.description));
    }

    // Without this list Tab would follow the order in which the widgets were created. Here the
    // trace view comes before the buttons and the button that hides the tray icons comes last. A
    // new button needs a place here too.
    const QList<QWidget*> order = {m_encodeInputEdit,
                                   m_encodeOutputEdit,
                                   m_decodeInputEdit,
                                   m_decodeOutputEdit,
                                   m_traceView,
                                   encodeBase64Button,
                                   decodeBase64Button,
                                   clearTraceButton,
                                   listConfigFileButton,
                                   listBalanceFileButton,
                                   showLowIconButton,
                                   showUsedUpIconButton,
                                   showOkIconButton,
                                   listColoursButton,
                                   showAboutButton,
                                   listSettingsButton,
                                   reloadBalanceFileButton,
                                   changeAllowedPeerButton,
                                   listHostAddressesButton,
                                   listTrayWhitelistButton,
                                   hideTrayIconsButton};
    // Each step links an entry to the one before it, so the loop starts at the second: 21 widgets
    // make 20 links.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// The sink holds a pointer to this window. Left in place, the next trace line would call into a
// destroyed object, so the logger must still exist at this point.
DebugWindow::~DebugWindow() {
    m_log.setTraceSink(nullptr);
}

// The sink runs for every trace line, also while the window is hidden, so it just queues the text
// and leaves the memo to the flush.
void DebugWindow::startTracing() {
    m_log.setTraceSink([this](const QByteArray& text) { appendTraceLine(text); });
}

// For a hidden window show leads to showEvent and so to prepareForShow. For a visible one it
// changes nothing, and the two calls after it bring the window forward.
void DebugWindow::bringToFront() {
    show();
    raise();
    activateWindow();
}

void DebugWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    prepareForShow();
}

// Lines that came while the window was hidden started no timer, so they are moved into the memo
// here. The address is read again because it may have changed since the window was last shown.
void DebugWindow::prepareForShow() {
    flushTraceView();
    move(40, 40);
    showAllowedPeer();
    setWindowTitle(QStringLiteral("Debug  -  Version ") + QString::fromLatin1(kProgramVersion));
}

// Shows the answer to a click without waiting for the timer. Trace lines still pending are flushed
// with it, ahead of the new text.
void DebugWindow::appendLine(const QByteArray& text) {
    appendTraceLine(text);
    flushTraceView();
}

void DebugWindow::appendTraceLine(const QByteArray& text) {
    m_pendingTraceLines.append(QString::fromUtf8(text));
    // Bounds the list while the window is hidden and nothing empties it. One entry is added per
    // call, so removing one is enough: with a limit of 3, a, b, c and a new d leave b, c, d. An
    // entry with line feeds counts once here, whereas the memo counts its lines.
    if (m_pendingTraceLines.size() > kTraceViewMaxLines)
        m_pendingTraceLines.removeFirst();
    // A timer already running is left alone. Starting it again would put the flush off for as long
    // as lines keep coming less than 100 ms apart.
    if (isVisible() && !m_traceFlushTimer->isActive())
        m_traceFlushTimer->start();
}

void DebugWindow::flushTraceView() {
    // Appending an empty text would add a blank line to the memo. The list is often empty here, as
    // when appendLine has flushed it before the timer fires.
    if (m_pendingTraceLines.isEmpty())
        return;
    m_traceView->appendPlainText(m_pendingTraceLines.join(QLatin1Char('\n')));
    m_pendingTraceLines.clear();
}

// The text is encoded as its UTF-8 bytes, so an umlaut counts as two bytes; the preset Hallo gives
// SGFsbG8=.
void DebugWindow::encodeBase64() {
    m_encodeOutputEdit->setText(QString::fromUtf8(toBase64(m_encodeInputEdit->text().toUtf8())));
}

// The decoded bytes are read as UTF-8: the preset MTIz gives 123. Bytes that are not valid UTF-8
// show as replacement characters.
void DebugWindow::decodeBase64() {
    m_decodeOutputEdit->setText(QString::fromUtf8(fromBase64Lenient(m_decodeInputEdit->text().toUtf8())));
}

// The pending lines go too; otherwise the next flush would bring lines from before the click back
// into the emptied memo.
void DebugWindow::clearTrace() {
    m_pendingTraceLines.clear();
    m_traceView->clear();
}

// The memo line for a file that exists but cannot be read: the button that
// wanted it changes nothing else.
static QByteArray cannotReadLine(const QString& path) {
    return "Fehler: " + path.toUtf8() + " kann nicht gelesen werden.";
}

// Three outcomes: the content goes to the memo, a file that exists but cannot be read gives an
// error line there, and a missing file gives a message box, which is shown only with debugging
// enabled.
void DebugWindow::listFile(const QString& path, const QString& missingText) {
    QByteArray text;
    int error = 0;
    if (readTextFile(path, text, &error))
        appendLine(text);
    else if (!isMissingFileError(error))
        appendLine(cannotReadLine(path));
    else if (m_settings.debugEnabled)
        m_boxes.showMessage(missingText + path + QStringLiteral("\n") + QStringLiteral("existiert nicht!"));
}

void DebugWindow::listConfigFile() {
    listFile(m_settings.configFilePath, QStringLiteral("Fehler, die Ini-Datei \n"));
}

void DebugWindow::listBalanceFile() {
    listFile(m_settings.balanceFilePath, QStringLiteral("Fehler, die Balance-Datei \n"));
}

void DebugWindow::listColours() {
    const QColor iconFont = QApplication::palette().color(QPalette::WindowText);
    // The palette colour is converted to the byte order in which the settings hold theirs, so the
    // first two lines can be compared digit by digit.
    appendLine("Screen.IconFont.Color: #" + formatColourHex(bgrValue(iconFont)));
    appendLine("FontFarbe: #" + formatColourHex(m_settings.textColourBgr));
    appendLine("clBackground: #" + formatColourHex(0x80000001u));
}

// The address, the info window's mode and the credit are asked for at the moment of the click, as
// they can change while the program runs; the other values come from the settings. Switches are
// written as 1 or 0, and the mode as the number of its enum value.
void DebugWindow::listSettings() {
    const auto n = [](qint64 v) { return QByteArray::number(v); };
    appendLine(kSeparator);
    const Settings& configured = m_settings;
    appendLine("   DefClientIP := " + m_controls.allowedPeerAddress().toUtf8());
    appendLine("   LTCP-Port   := " + n(configured.port));
    appendLine("   BWarning    := " + n(configured.lowCreditThresholdHundredths));
    appendLine("   BDateiPfad  := " + configured.balanceFilePath.toUtf8());
    appendLine("   Debug       := " + n(configured.debugEnabled ? 1 : 0));
    appendLine("   DebugOrLog  := " + n(configured.loggingEnabled() ? 1 : 0));
    appendLine("   logDateiPfad:= " + configured.logFilePath.toUtf8());
    appendLine("   MenueInfo   := " + n(configured.offerInfoWindowEntry ? 1 : 0));
    appendLine("   DesktopInfo := " + n(qint32(m_controls.infoWindowMode())));
    // The list has always shown -1000 for a credit of which nothing is known.
    appendLine("   DruckQuota  := " + n(m_credit.amount().value_or(kUnknownCredit)));
    appendLine(kSeparator);
}

void DebugWindow::reloadBalanceFile() {
    const QString& path = m_settings.balanceFilePath;
    QByteArray text;
    int error = 0;
    if (!readTextFile(path, text, &error)) {
        // The error code is looked at only after a failed read. Either way the credit keeps its
        // amount.
        appendLine(isMissingFileError(error)
                       ? "Fehler, die Balance-Datei \n" + path.toUtf8() + "\n" + "existiert nicht!"
                       : cannotReadLine(path));
        return;
    }
    // A text in which parseBalance finds no amount changes nothing and writes no line.
    if (const std::optional<qint32> credit = parseBalance(text)) {
        // The credit is set without telling its views: the icon and the info
        // window follow at the next change, as designed.
        const QSignalBlocker quiet(&m_credit);
        // Signals sent while the blocker lives are dropped, not delivered later, so
        // CreditNotifications does not check this amount either. The blocker ends with this block,
        // and later changes are signalled again.
        m_credit.setAmount(*credit);
        appendLine("Balance-Datei " + path.toUtf8() + " gesetzt" + "\n" +
                   "erkannte DruckQuota = " + QByteArray::number(*credit));
    }
}

// Entry starts as the current address, so the user edits it instead of typing it anew. Cancelling
// leaves everything as it was.
void DebugWindow::changeAllowedPeer() {
    QString entry = m_controls.allowedPeerAddress();
    if (!m_boxes.askForText(QStringLiteral("DefClientIP ändern"),
                            QStringLiteral("Bitte neue IP x.x.x.x oder Wildcard * eingeben:"), entry))
        return;
    entry = trimControlChars(entry);
    // Compared after trimming, so control characters around an unchanged address do not count as a
    // change, and the address is not set again.
    if (entry == m_controls.allowedPeerAddress())
        return;
    // The wildcard is no address, so it is accepted before the address check is asked. After a
    // refused entry the old address stays in force.
    if (entry == QLatin1String("*"))
        m_controls.setAllowedPeerAddress(entry);
    else if (isValidAddressList(entry))
        m_controls.setAllowedPeerAddress(entry);
    else
        m_boxes.showMessage(QStringLiteral("Fehler: neue IP ist ungültig"));
    showAllowedPeer();
}

void DebugWindow::showAllowedPeer() {
    m_allowedPeerLabel->setText(m_controls.allowedPeerAddress());
    // An address is wider than the design's placeholder: the width follows the
    // text, the height stays the design's.
    m_allowedPeerLabel->resize(m_allowedPeerLabel->sizeHint().width(), kAllowedPeerLabelHeight);
}

// The memo line for a query whose command could not be started: names the
// program, without its arguments.
static QByteArray commandNotStartedLine(const QString& commandLine) {
    // Keeps what stands before the first space: for "prog -a x" the line names prog.
    return "Fehler: Der Befehl " + commandLine.section(QLatin1Char(' '), 0, 0).toUtf8() +
           " konnte nicht gestartet werden.";
}

void DebugWindow::listHostAddresses() {
    // Stays false unless hostAddresses reports that the command was started. The heading is
    // written in either case, and the error line follows below it.
    bool started = false;
    const QByteArray addresses = hostAddresses(m_ifconfigCommand, &started);
    appendLine(kSeparator);
    appendLine("Die IP(s) des Computers lautet: \n" + addresses);
    if (!started)
        appendLine(commandNotStartedLine(m_ifconfigCommand));
}

// The memo line for a query that was ended because it took too long.
static QByteArray commandTimedOutLine(const QString& commandLine) {
    // The limit is given in whole seconds by integer division: 2500 ms would read as 2.
    return "Fehler: Der Befehl " + commandLine.section(QLatin1Char(' '), 0, 0).toUtf8() +
           " ist nicht innerhalb von " + QByteArray::number(kCommandTimeoutMs / 1000) +
           " Sekunden fertig geworden.";
}

void DebugWindow::listTrayWhitelist() {
    // Bounded as ifconfig is: the window runs on the thread that serves the print server.
    QByteArray output;
    const CommandOutcome outcome = runCommand(m_gsettingsCommand, output, kCommandTimeoutMs);
    appendLine(kSeparator);
    // Whatever output was collected is written first, whichever way the command ended; a failed
    // start or a timeout then adds its own line below. Any other outcome adds nothing.
    appendLine("Systray-Whitelist von Unity: \n" + joinLines(output));
    if (outcome == CommandOutcome::NotStarted)
        appendLine(commandNotStartedLine(m_gsettingsCommand));
    else if (outcome == CommandOutcome::TimedOut)
        appendLine(commandTimedOutLine(m_gsettingsCommand));
}
