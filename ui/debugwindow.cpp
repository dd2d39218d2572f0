#include "ui/debugwindow.h"

#include "core/balance.h"
#include "core/constants.h"
#include "core/hostaddr.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "platform/messageboxes.h"
#include "rpc/base64.h"
#include "rpc/rpcendpoint.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include <optional>

namespace {
const QByteArray kSeparator(38, '-');

QByteArray formatColourHex(quint32 value) {
    return QByteArray::number(value, 16).toUpper().rightJustified(10, '0');
}

// The toolkit colour value $00BBGGRR of a colour.
quint32 bgrValue(const QColor& c) {
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}
} // namespace

DebugWindow::DebugWindow(MainWindow* mainWindow, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_ifconfigCommand(QString::fromLatin1(kIfconfigPath)),
      m_mainWindow(mainWindow) {
    setObjectName(QStringLiteral("DebugForm"));
    setWindowTitle(QStringLiteral("Debug"));
    resize(642, 572);
    if (mainWindow)
        move(mainWindow->geometry().center() - rect().center());

    const auto edit = [this](const char* name, const char* text, int left, int top) {
        auto* e = new QLineEdit(QString::fromUtf8(text), this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(left, top, 184, 25);
        return e;
    };
    const auto button = [this](const char* name, const char* caption, int left, int top, int width,
                               void (DebugWindow::*handler)()) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, top, width, 25);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    m_encodeInputEdit = edit("Edit1", "Hallo", 8, 8);
    m_encodeBase64Button = button("Button1", "StrToBase64", 200, 8, 91, &DebugWindow::encodeBase64);
    m_encodeOutputEdit = edit("Edit2", "", 296, 8);
    m_decodeInputEdit = edit("Edit3", "MTIz", 8, 40);
    m_decodeBase64Button = button("Button2", "Base64ToStr", 200, 40, 91, &DebugWindow::decodeBase64);
    m_decodeOutputEdit = edit("Edit4", "", 296, 40);
    m_traceView = new QPlainTextEdit(this);
    m_traceView->setObjectName(QStringLiteral("Memo1"));
    m_traceView->setGeometry(8, 72, 472, 496);
    m_traceView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The memo keeps the newest lines only, so a long run cannot grow it without end.
    m_traceView->setMaximumBlockCount(kTraceViewMaxLines);
    m_traceView->setTabChangesFocus(true); // Tab moves on to the buttons, as in the design's tab order
    m_traceFlushTimer = new QTimer(this);
    m_traceFlushTimer->setSingleShot(true);
    m_traceFlushTimer->setInterval(100);
    connect(m_traceFlushTimer, &QTimer::timeout, this, &DebugWindow::flushTraceView);
    m_showOkIconButton = button("Button8", "Grün", 488, 8, 40, &DebugWindow::showOkIcon);
    m_showLowIconButton = button("Button6", "Gelb", 532, 8, 40, &DebugWindow::showLowIcon);
    m_showUsedUpIconButton = button("Button7", "Rot", 576, 8, 40, &DebugWindow::showUsedUpIcon);
    m_hideTrayIconsButton =
        button("Button16", "Hide all Tray Icons", 488, 40, 128, &DebugWindow::hideTrayIcons);
    m_clearTraceButton = button("Button3", "Memo Clear", 488, 104, 152, &DebugWindow::clearTrace);
    m_listConfigFileButton =
        button("Button4", "zeige Konfig-Datei", 488, 136, 152, &DebugWindow::listConfigFile);
    m_listBalanceFileButton =
        button("Button5", "zeige Balance-Datei", 488, 168, 152, &DebugWindow::listBalanceFile);
    m_listSettingsButton =
        button("Button11", "zeige Konfiguration", 488, 200, 152, &DebugWindow::listSettings);
    m_reloadBalanceFileButton =
        button("Button12", "setze Balance-Daten", 488, 232, 152, &DebugWindow::reloadBalanceFile);
    m_listColoursButton = button("Button9", "IconFont", 488, 272, 152, &DebugWindow::listColours);
    m_allowedPeerCaption = createPlainTextLabel(QStringLiteral("DefClientIP:"), this);
    m_allowedPeerCaption->setObjectName(QStringLiteral("Label1"));
    m_allowedPeerCaption->setGeometry(488, 304, 72, 18);
    m_allowedPeerLabel = createPlainTextLabel(QStringLiteral("x.x.x.x"), this);
    m_allowedPeerLabel->setObjectName(QStringLiteral("Label2"));
    m_allowedPeerLabel->setGeometry(488, 328, 45, 18);
    m_changeAllowedPeerButton =
        button("Button13", "Ändere DefClientIP", 488, 352, 152, &DebugWindow::changeAllowedPeer);
    m_listTrayWhitelistButton =
        button("Button15", "Test-systray-settings", 488, 408, 152, &DebugWindow::listTrayWhitelist);
    m_listHostAddressesButton =
        button("Button14", "Bestimme IP", 488, 440, 152, &DebugWindow::listHostAddresses);
    m_showAboutButton = button("Button10", "Show about", 488, 472, 152, &DebugWindow::showAbout);

    const QList<QWidget*> order = {m_encodeInputEdit,
                                   m_encodeOutputEdit,
                                   m_decodeInputEdit,
                                   m_decodeOutputEdit,
                                   m_traceView,
                                   m_encodeBase64Button,
                                   m_decodeBase64Button,
                                   m_clearTraceButton,
                                   m_listConfigFileButton,
                                   m_listBalanceFileButton,
                                   m_showLowIconButton,
                                   m_showUsedUpIconButton,
                                   m_showOkIconButton,
                                   m_listColoursButton,
                                   m_showAboutButton,
                                   m_listSettingsButton,
                                   m_reloadBalanceFileButton,
                                   m_changeAllowedPeerButton,
                                   m_listHostAddressesButton,
                                   m_listTrayWhitelistButton,
                                   m_hideTrayIconsButton};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void DebugWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    prepareForShow();
}

void DebugWindow::prepareForShow() {
    flushTraceView();
    move(40, 40);
    showAllowedPeer();
    setWindowTitle(QStringLiteral("Debug  -  Version ") + QString::fromLatin1(kProgramVersion));
}

void DebugWindow::appendLine(const QByteArray& text) {
    appendTraceLine(text);
    flushTraceView();
}

void DebugWindow::appendTraceLine(const QByteArray& text) {
    m_pendingTraceLines.append(QString::fromUtf8(text));
    if (m_pendingTraceLines.size() > kTraceViewMaxLines)
        m_pendingTraceLines.removeFirst();
    if (isVisible() && !m_traceFlushTimer->isActive())
        m_traceFlushTimer->start();
}

void DebugWindow::flushTraceView() {
    if (m_pendingTraceLines.isEmpty())
        return;
    m_traceView->appendPlainText(m_pendingTraceLines.join(QLatin1Char('\n')));
    m_pendingTraceLines.clear();
}

void DebugWindow::encodeBase64() {
    m_encodeOutputEdit->setText(QString::fromUtf8(toBase64(m_encodeInputEdit->text().toUtf8())));
}

void DebugWindow::decodeBase64() {
    m_decodeOutputEdit->setText(QString::fromUtf8(fromBase64Lenient(m_decodeInputEdit->text().toUtf8())));
}

void DebugWindow::clearTrace() {
    m_pendingTraceLines.clear();
    m_traceView->clear();
}

// The memo line for a file that exists but cannot be read: the button that
// wanted it changes nothing else.
static QByteArray cannotReadLine(const QString& path) {
    return "Fehler: " + path.toUtf8() + " kann nicht gelesen werden.";
}

void DebugWindow::listFile(const QString& path, const QString& missingText) {
    QByteArray text;
    FileProblem problem = FileProblem::None;
    if (readTextFile(path, text, &problem))
        appendLine(text);
    else if (problem != FileProblem::Missing)
        appendLine(cannotReadLine(path));
    else if (settings().debugEnabled)
        showMessageBox(missingText + path + QStringLiteral("\n") + QStringLiteral("existiert nicht!"));
}

void DebugWindow::listConfigFile() {
    listFile(settings().configFilePath, QStringLiteral("Fehler, die Ini-Datei \n"));
}

void DebugWindow::listBalanceFile() {
    listFile(settings().balanceFilePath, QStringLiteral("Fehler, die Balance-Datei \n"));
}

void DebugWindow::showOnlyTrayIcon(int visibleIndex) {
    if (!m_mainWindow)
        return;
    QSystemTrayIcon* icons[] = {m_mainWindow->m_okTrayIcon, m_mainWindow->m_lowTrayIcon,
                                m_mainWindow->m_usedUpTrayIcon};
    if (visibleIndex >= 0)
        icons[visibleIndex]->show();
    for (int i = 0; i < 3; ++i) {
        if (i != visibleIndex)
            icons[i]->hide();
    }
}

void DebugWindow::showLowIcon() {
    showOnlyTrayIcon(1);
}
void DebugWindow::showUsedUpIcon() {
    showOnlyTrayIcon(2);
}
void DebugWindow::showOkIcon() {
    showOnlyTrayIcon(0);
}
void DebugWindow::hideTrayIcons() {
    showOnlyTrayIcon(-1);
}

void DebugWindow::listColours() {
    const QColor iconFont = QApplication::palette().color(QPalette::WindowText);
    appendLine("Screen.IconFont.Color: #" + formatColourHex(bgrValue(iconFont)));
    appendLine("FontFarbe: #" + formatColourHex(settings().textColourBgr));
    appendLine("clBackground: #" + formatColourHex(0x80000001u));
}

void DebugWindow::showAbout() {
    if (m_mainWindow)
        m_mainWindow->showAbout();
}

void DebugWindow::listSettings() {
    const auto n = [](qint64 v) { return QByteArray::number(v); };
    appendLine(kSeparator);
    const Settings& configured = settings();
    appendLine("   DefClientIP := " + m_mainWindow->endpoint()->allowedPeerAddress().toUtf8());
    appendLine("   LTCP-Port   := " + n(configured.port));
    appendLine("   BWarning    := " + n(configured.lowCreditThresholdHundredths));
    appendLine("   BDateiPfad  := " + configured.balanceFilePath.toUtf8());
    appendLine("   Debug       := " + n(configured.debugEnabled ? 1 : 0));
    appendLine("   DebugOrLog  := " + n(configured.loggingEnabled() ? 1 : 0));
    appendLine("   logDateiPfad:= " + configured.logFilePath.toUtf8());
    appendLine("   MenueInfo   := " + n(configured.offerInfoWindowEntry ? 1 : 0));
    appendLine("   DesktopInfo := " + n(m_mainWindow->infoWindowMode()));
    appendLine("   DruckQuota  := " + n(m_mainWindow->credit()));
    appendLine(kSeparator);
}

void DebugWindow::reloadBalanceFile() {
    const QString& path = settings().balanceFilePath;
    QByteArray text;
    FileProblem problem = FileProblem::None;
    if (!readTextFile(path, text, &problem)) {
        appendLine(problem == FileProblem::Missing
                       ? "Fehler, die Balance-Datei \n" + path.toUtf8() + "\n" + "existiert nicht!"
                       : cannotReadLine(path));
        return;
    }
    if (const std::optional<qint32> credit = parseBalance(text)) {
        // The credit is set; the icon follows at the next change, as designed.
        m_mainWindow->setCredit(*credit);
        appendLine("Balance-Datei " + path.toUtf8() + " gesetzt" + "\n" +
                   "erkannte DruckQuota = " + QByteArray::number(*credit));
    }
}

void DebugWindow::changeAllowedPeer() {
    RpcEndpoint* endpoint = m_mainWindow->endpoint();
    QString entry = endpoint->allowedPeerAddress();
    if (!askForText(QStringLiteral("DefClientIP ändern"),
                    QStringLiteral("Bitte neue IP x.x.x.x oder Wildcard * eingeben:"), entry))
        return;
    entry = trimControlChars(entry);
    if (entry == endpoint->allowedPeerAddress())
        return;
    if (entry == QLatin1String("*"))
        endpoint->setAllowedPeerAddress(entry);
    else if (isValidAddressList(entry))
        endpoint->setAllowedPeerAddress(entry);
    else
        showMessageBox(QStringLiteral("Fehler: neue IP ist ungültig"));
    showAllowedPeer();
}

const Settings& DebugWindow::settings() const {
    Q_ASSERT(m_mainWindow);
    return m_mainWindow->settings();
}

void DebugWindow::showAllowedPeer() {
    m_allowedPeerLabel->setText(m_mainWindow->endpoint()->allowedPeerAddress());
    // An address is wider than the design's placeholder: the width follows the
    // text, the height stays the design's.
    m_allowedPeerLabel->resize(m_allowedPeerLabel->sizeHint().width(), kAllowedPeerLabelHeight);
}

// The memo line for a query whose command could not be started: names the
// program, without its arguments.
static QByteArray commandNotStartedLine(const QString& commandLine) {
    return "Fehler: Der Befehl " + commandLine.section(QLatin1Char(' '), 0, 0).toUtf8() +
           " konnte nicht gestartet werden.";
}

void DebugWindow::listHostAddresses() {
    bool started = false;
    const QByteArray addresses = hostAddresses(m_ifconfigCommand, &started);
    appendLine(kSeparator);
    appendLine("Die IP(s) des Computers lautet: \n" + addresses);
    if (!started)
        appendLine(commandNotStartedLine(m_ifconfigCommand));
}

void DebugWindow::listTrayWhitelist() {
    QByteArray output;
    const bool started = runCommand(m_gsettingsCommand, output);
    appendLine(kSeparator);
    appendLine("Systray-Whitelist von Unity: \n" + joinLines(output));
    if (!started)
        appendLine(commandNotStartedLine(m_gsettingsCommand));
}
