/*
 * Keeps the user's print credit in hundredths and shows it twice: as a tray item whose image
 * follows the level, and as the colours of a 60x45 desktop window. The credit is read from the
 * balance file at start, then changed by message texts, deducted costs and the debug controls;
 * after the changes made here the display is refreshed from that one number. Whether the window
 * stays visible is carried by m_infoWindowWanted, which has to be set before show(), because a
 * show that finds it false queues a hide. Start-up texts wait in a list until the start-up timer
 * ticks. A print server's box is framed by a raise before it and a restore after it, and the
 * restore goes by the window mode.
 */
#include "ui/mainwindow.h"

#include "core/balance.h"
#include "core/constants.h"
#include "core/files.h"
#include "core/hostaddr.h"
#include "core/logger.h"
#include "core/messageanalysis.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "platform/displayplatform.h"
#include "platform/messageboxes.h"
#include "platform/trayicon.h"
#include "rpc/rpcendpoint.h"
#include "ui/dataentrydialog.h"
#include "ui/trayimages.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <optional>

// Builds the widgets, the menu, the tray item and the timers, but shows nothing and starts no
// timer. The child objects get this window as their parent, so Qt deletes them with it.
MainWindow::MainWindow(const Settings& settings, Logger& log, RpcEndpoint& endpoint, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), m_settings(settings),
      m_log(log), m_endpoint(endpoint), m_infoWindowMode(settings.infoWindowMode) {
    // In a Wayland session the compositor's X11 window manager may place the
    // window by rules of its own: past the manager, it stands where the
    // configuration puts it, above ordinary windows.
    if (isXWaylandSession())
        setWindowFlag(Qt::X11BypassWindowManagerHint);
    setObjectName(QStringLiteral("MainForm1"));
    setWindowTitle(QStringLiteral("Bolvander"));
    setAutoFillBackground(true);
    resize(60, 45);

    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("PopupMenu1"));
    m_aboutAction = m_contextMenu->addAction(QStringLiteral("Über Bolvander"));
    m_aboutAction->setObjectName(QStringLiteral("MenuItemAbout"));
    m_infoWindowAction = m_contextMenu->addAction(QStringLiteral("Desktop Info"));
    m_infoWindowAction->setObjectName(QStringLiteral("MenuItemInfo"));
    m_infoWindowAction->setCheckable(true);
    // Stays out of the menu unless prepareMenu finds the entry offered in the settings.
    m_infoWindowAction->setVisible(false);
    m_debugWindowAction = m_contextMenu->addAction(QStringLiteral("Debug Window"));
    m_debugWindowAction->setObjectName(QStringLiteral("MenuItemDebug"));
    m_quitAction = m_contextMenu->addAction(QStringLiteral("Beenden"));
    m_quitAction->setObjectName(QStringLiteral("MenuItemBeenden"));
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    connect(m_infoWindowAction, &QAction::triggered, this, &MainWindow::toggleInfoWindow);
    connect(m_debugWindowAction, &QAction::triggered, this, &MainWindow::debugWindowRequested);
    // Goes through close(), so the menu entry ends the program by way of closeEvent and shutDown.
    connect(m_quitAction, &QAction::triggered, this, &QWidget::close);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_contextMenu->popup(mapToGlobal(at)); });
    // The labels lie over most of the window: the two visible ones cover rows 0 to 35 of 45.
    // Clicks therefore land on a label, and each label needs its own menu connection and event
    // filter.
    const auto makeLabel = [this](const char* name, int top) {
        QLabel* label = createPlainTextLabel(QString(), this);
        label->setObjectName(QString::fromLatin1(name));
        label->setGeometry(0, top, 60, 18);
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        label->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(label, &QWidget::customContextMenuRequested, this,
                [this, label](const QPoint& at) { m_contextMenu->popup(label->mapToGlobal(at)); });
        label->installEventFilter(this);
        return label;
    };
    m_firstLineLabel = makeLabel("Label1", 0);
    m_secondLineLabel = makeLabel("Label3", 18);
    m_thirdLineLabel = makeLabel("Label2", 36);
    m_thirdLineLabel->hide();

    // One tray item for the program's life: its image and hint follow the level.
    m_levelIcons = {builtInTrayIcon(QColor(0x00, 0xA0, 0x00)), builtInTrayIcon(QColor(0xF0, 0xD0, 0x00)),
                    builtInTrayIcon(QColor(0xE0, 0x00, 0x00))};
    m_trayIcon = new TrayIcon(this);
    m_trayIcon->setObjectName(QStringLiteral("TrayIcon"));
    m_trayIcon->setContextMenu(m_contextMenu);
    connect(m_trayIcon, &TrayIcon::activated, this, &MainWindow::showCreditMessage);
    connect(m_trayIcon, &TrayIcon::hostChanged, this, &MainWindow::onTrayHostChanged);
    m_trayHostTimer = new QTimer(this);
    m_trayHostTimer->setSingleShot(true);
    m_trayHostTimer->setInterval(kTrayHostWaitMs);
    connect(m_trayHostTimer, &QTimer::timeout, this, &MainWindow::checkTrayHost);

    m_startupTimer = new QTimer(this);
    m_startupTimer->setObjectName(QStringLiteral("Timer1"));
    // The timer repeats; finishStartup stops it at its first tick, about three seconds after
    // startStartupTimer.
    m_startupTimer->setInterval(3000);
    connect(m_startupTimer, &QTimer::timeout, this, &MainWindow::finishStartup);

    setShownInTaskBar(false);
    const QSize desktop = desktopSize();
    // Worked out once, for the later boxes too: a 1920x1080 desktop gives 960 - 150 = 810 and 540
    // - 50 = 490.
    m_messageBoxPosition = QPoint(desktop.width() / 2 - 150, desktop.height() / 2 - 50);
    // Needs the menu actions, so it comes after they are made.
    prepareMenu();
}

MainWindow::~MainWindow() = default;

void MainWindow::holdBackForStartupTick(const QByteArray& text) {
    m_deferredStartupMessages.append(text);
}

// Only fills the image array. The host gets a new image when forceTrayIcon next changes the level
// or shows a hidden item, so this belongs before the first icon is shown.
void MainWindow::loadTrayIconFiles() {
    // The order must match CreditLevel, which indexes m_levelIcons.
    const QString* names[] = {&m_settings.okIconFile, &m_settings.lowIconFile, &m_settings.usedUpIconFile};
    for (int level = 0; level < 3; ++level) {
        const QString path = m_settings.programDirectory + *names[level];
        // An empty name has to be refused separately: the path would then be the program directory
        // itself, which exists. Directory and name are joined without a separator. A file that is
        // not found leaves the built-in image in place.
        if (!names[level]->isEmpty() && QFile::exists(path))
            m_levelIcons[level] = QIcon(path);
    }
}

void MainWindow::prepareMenu() {
    m_debugWindowAction->setVisible(m_settings.debugEnabled);
    m_quitAction->setVisible(m_settings.debugEnabled);
    if (m_settings.offerInfoWindowEntry) {
        m_infoWindowAction->setVisible(true);
        m_infoWindowAction->setChecked(false);
    }
    // Only marks the window as wanted; showAtStart does the showing.
    if (m_infoWindowMode == InfoWindowMode::Shown) {
        m_infoWindowWanted = true;
        m_infoWindowAction->setChecked(true);
    }
}

void MainWindow::noteListenResult(bool listening) {
    if (m_settings.debugEnabled)
        m_deferredStartupMessages.append("Return-Code von LTCPComponent1.listen = " +
                                         QByteArray::number(listening ? 1 : 0));
}

// Leaves the credit as it was unless the file parses. A parsed credit puts up the tray item at
// once, without waiting for the start-up tick; a failure leaves a text in message, which is
// reported at the end.
void MainWindow::loadBalanceFile() {
    const QString& path = m_settings.balanceFilePath;
    if (path.isEmpty())
        return;
    QByteArray message;
    QByteArray text;
    int error = 0;
    if (readTextFile(path, text, &error)) {
        if (const std::optional<qint32> credit = parseBalance(text)) {
            m_creditHundredths = *credit;
            updateTrayIcon();
            if (m_settings.loggingEnabled())
                m_deferredStartupMessages.append(
                    "Balance-Datei " + path.toUtf8() +
                    " geladen, DruckQuota = " + QByteArray::number(m_creditHundredths));
        } else {
            message = trimControlChars(text).isEmpty()
                          ? "Warnung: Die Balance-Datei ist leer."
                          : "Warnung: Die Balance-Datei hat nicht das erwartete Format.";
        }
    } else if (error == kNotRegularFile) {
        message = "Warnung: Die Balance-Datei hat nicht das erwartete Format.";
    } else {
        message = "Fehler: Die Balance-Datei \n" + path.toUtf8() + "\n" + "existiert nicht!";
    }
    // The box and the log file are decided separately: the box needs debug on, the file only a
    // configured path. The warning is written at once and not held back for the tick.
    if (!message.isEmpty()) {
        if (m_settings.debugEnabled)
            showMessageBox(QString::fromUtf8(message));
        if (!m_settings.logFilePath.isEmpty())
            m_log.appendToFile(message);
    }
}

void MainWindow::startStartupTimer() {
    refreshInfoWindow();
    m_startupTimer->start();
}

// A window that is not wanted gets no show event, so its layout, place and colours are set
// directly.
void MainWindow::showAtStart() {
    if (m_infoWindowWanted)
        show();
    else
        placeInfoWindow();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeInfoWindow();
}

// On a 1920x1080 desktop x = -10 gives 1920 - 10 - 60 = 1850 and y = 0 gives 1080 - 45 = 1035, so
// the window's own size is already taken off. Since 0 means the far edge, 1 is the smallest
// distance from the left or top.
QPoint MainWindow::infoWindowPosition(qint32 x, qint32 y, const QSize& desktop) {
    const int left = x > 0 ? x : desktop.width() + x - 60;
    const int top = y > 0 ? y : desktop.height() + y - 45;
    return {left, top};
}

// Runs at every show event and so undoes whatever changed the caption, size, place or stacking
// before. Code that wants the window in front must raise it after show().
void MainWindow::placeInfoWindow() {
    m_firstLineLabel->setText(QStringLiteral("Druck"));
    m_secondLineLabel->setText(QStringLiteral("Quota"));
    m_thirdLineLabel->hide();
    resize(60, 45);
    move(infoWindowPosition(m_settings.infoWindowX, m_settings.infoWindowY, desktopSize()));
    lower();
    setShownInTaskBar(false);
    // This may run inside the show event, so the hide is queued for the event loop. The flag is
    // tested again there, because the window may have become wanted in the meantime.
    if (!m_infoWindowWanted && isVisible())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_infoWindowWanted)
                    hide();
            },
            Qt::QueuedConnection);
    applyColours();
}

void MainWindow::setShownInTaskBar(bool always) {
    const bool tool = !always;
    if (bool(windowFlags() & Qt::Tool) == tool)
        return;
    // Qt hides a visible window when its flags change, so the state is read beforehand and the
    // window shown again afterwards. That show runs placeInfoWindow once more.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::Tool, tool);
    if (wasVisible)
        QWidget::show();
}

// All changes of the tray image, hint and visibility pass through here. Without a level the item
// is hidden, while m_shownTrayLevel keeps its old value; that is why the test for an unchanged
// level also asks whether the item is visible.
void MainWindow::forceTrayIcon(std::optional<CreditLevel> level) {
    static constexpr const char* kHints[] = {"DruckQuota  OK", "DruckQuota Gering",
                                             "DruckQuota  ausgeschöpft"};
    if (!level) {
        m_trayIcon->setVisible(false);
        return;
    }
    const int index = int(*level);
    if (m_trayIcon->isVisible() && m_shownTrayLevel == level)
        return; // the same level: the host is told nothing
    m_shownTrayLevel = level;
    // Image and hint are set before the item becomes visible, so it does not appear with those of
    // an earlier level.
    m_trayIcon->setIcon(m_levelIcons[index]);
    m_trayIcon->setToolTip(QString::fromUtf8(kHints[index]));
    m_trayIcon->setVisible(true);
}

void MainWindow::checkTrayHost() {
    if (m_trayIcon->host() != TrayIcon::Host::None)
        return;
    // Without a tray the credit would be nowhere to be seen: the info window
    // shows it until a tray appears.
    m_showingInfoWindowForMissingTray = true;
    m_log.log("Kein Infobereich (Tray) gefunden: das Guthaben wird im Desktop-Info-Fenster gezeigt.");
    m_infoWindowWanted = true;
    show();
}

void MainWindow::onTrayHostChanged(bool available) {
    if (!available) {
        // A panel that goes away after the start-up tick leaves the credit
        // unseen: the same wait and check as at start.
        if (m_startupFinished)
            m_trayHostTimer->start();
        return;
    }
    if (!m_showingInfoWindowForMissingTray)
        return;
    m_showingInfoWindowForMissingTray = false;
    // A window that is in mode Shown by now, through the menu or a first message, stays although
    // the tray is back.
    if (m_infoWindowMode != InfoWindowMode::Shown) {
        m_infoWindowWanted = false;
        hide();
    }
}

// The tray's level comes from trayCreditLevel but the window's colours from infoWindowCreditLevel;
// a change to the level rules has to consider both.
void MainWindow::updateTrayIcon() {
    forceTrayIcon(trayCreditLevel(m_creditHundredths, m_settings.lowCreditThresholdHundredths));
}

// Sets the image without touching the credit, so the next updateTrayIcon goes by the number again.
void MainWindow::showLowCreditIcon() {
    forceTrayIcon(CreditLevel::Low);
}

void MainWindow::applyColours() {
    // In the order of CreditLevel, whose value is the index below.
    const quint32 backgrounds[] = {m_settings.okBackgroundBgr, m_settings.lowBackgroundBgr,
                                   m_settings.usedUpBackgroundBgr};
    const quint32 background =
        backgrounds[int(infoWindowCreditLevel(m_creditHundredths, m_settings.lowCreditThresholdHundredths))];
    const QColor text = colourFromBgr(m_settings.textColourBgr);
    const QColor back = colourFromBgr(background);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, text);
    setPalette(pal);
    // The labels fill their own background, so they are given the palette as well.
    for (QLabel* label : {m_firstLineLabel, m_thirdLineLabel, m_secondLineLabel})
        label->setPalette(pal);
}

void MainWindow::refreshInfoWindow() {
    applyColours();
    lower();
}

void MainWindow::finishStartup() {
    m_startupTimer->stop();
    m_startupFinished = true;
    updateTrayIcon();
    m_trayHostTimer->start();
    // With logging off the held-back texts are dropped; the list is emptied either way.
    if (m_settings.loggingEnabled()) {
        for (const QByteArray& message : std::as_const(m_deferredStartupMessages)) {
            if (!message.isEmpty())
                m_log.log(message);
        }
    }
    m_deferredStartupMessages.clear();
}

QString MainWindow::creditText() const {
    QString amount;
    // Everything at or below kUnknownCredit counts as unknown, so an unknown credit stays unknown
    // when deductCost lowers it further.
    if (m_creditHundredths > kUnknownCredit) {
        // 64 bits let the smallest qint32 be negated without overflow. The sign is written
        // separately because -5 / 100 is 0 and would lose it: -5 becomes "-0.05" and -1234 becomes
        // "-12.34".
        const qint64 q = m_creditHundredths;
        const qint64 a = q < 0 ? -q : q;
        amount = (q < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + QLatin1Char('.') +
                 QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0')) + QLatin1Char(' ') +
                 m_settings.creditUnitName;
    } else {
        amount = QStringLiteral("Leider keine Information verfügbar.");
    }
    return QStringLiteral("Ihr Druckkontingent beträgt:\n\n") + amount;
}

void MainWindow::showCreditMessage() {
    showMessageBox(creditText());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == m_firstLineLabel || watched == m_thirdLineLabel || watched == m_secondLineLabel)) {
        showCreditMessage();
        // Ends the event at the label, so one double click opens one box.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent*) {
    showCreditMessage();
}

void MainWindow::toggleInfoWindow() {
    // The action has already toggled its check mark; decide by the state before the click.
    const bool wasChecked = !m_infoWindowAction->isChecked();
    if (!wasChecked) {
        m_infoWindowWanted = true;
        show();
        // The mode is changed along with the visibility because restoreAfterMessageBox and
        // onTrayHostChanged decide by it; the user's choice thus outlasts the next box.
        m_infoWindowMode = InfoWindowMode::Shown;
        m_infoWindowAction->setChecked(true);
    } else {
        m_infoWindowWanted = false;
        hide();
        m_infoWindowMode = InfoWindowMode::Hidden;
        m_infoWindowAction->setChecked(false);
    }
}

QString MainWindow::aboutText() {
    const QStringList lines = {
        QStringLiteral("Bolvander V ") + QString::fromLatin1(kProgramVersion),
        QString(),
        QStringLiteral("Arbeitet mit dem Druckquotafilter pknotify von CUPS zusammen."),
        QStringLiteral("Die Message-Texte sollten wie im Auslieferungszustand der Zelbin lauten,"),
        QStringLiteral("sonst ist die korrekte Angabe der Druckerquota nicht möglich."),
        QString(),
        QString(),
        QString(),
        QStringLiteral("Lesen Sie die beigelegte Datei \"liesmich\"!"),
    };
    return lines.join(QLatin1Char('\n'));
}

void MainWindow::showAbout() {
    showMessageBox(aboutText());
}

QString MainWindow::allowedPeerAddress() const {
    return m_endpoint.allowedPeerAddress();
}

void MainWindow::setAllowedPeerAddress(const QString& address) {
    m_endpoint.setAllowedPeerAddress(address);
}

// The menu entry, quitApplication and a close from the window manager all arrive here. The
// endpoint is shut down before the event loop is told to end.
void MainWindow::closeEvent(QCloseEvent* event) {
    shutDown();
    event->accept();
    QCoreApplication::exit(0);
}

void MainWindow::shutDown() {
    if (m_closed)
        return;
    // Set before the endpoint is shut down, so a further close event, even one arriving during
    // that call, returns above and the log line is written once.
    m_closed = true;
    m_endpoint.shutDown();
    if (m_settings.loggingEnabled())
        m_log.log("Bolvander vom User beendet.");
}

// Replaces the call's text with the analysed one, so it must run before that text is shown. The
// findings apply in order: a credit in the text is taken first, then "used up" overrides it with
// 0. "Low" changes only the tray image, and the window's colours still follow the number.
qint32 MainWindow::applyMessageAnalysis(RpcCall& call) {
    const MessageAnalysis analysis = analyseMessageText(call.dialogText, m_settings.creditUnitName.toUtf8());
    call.dialogText = analysis.text;
    if (analysis.creditFound) {
        m_creditHundredths = analysis.credit;
        updateTrayIcon();
    }
    if (analysis.usedUp) {
        m_creditHundredths = 0;
        updateTrayIcon();
    } else if (analysis.low) {
        showLowCreditIcon();
    }
    refreshInfoWindow();
    return analysis.cost;
}

// The show event lowers the window, so activating and raising come after show().
void MainWindow::raiseForMessageBox() {
    m_infoWindowWanted = true;
    setShownInTaskBar(true);
    show();
    activateWindow();
    raise();
}

// Goes by the mode and not by what was visible before the box: Hidden hides the window, a positive
// mode marks it as wanted again. Call it after each raiseForMessageBox.
void MainWindow::restoreAfterMessageBox() {
    m_infoWindowWanted = false;
    lower();
    setShownInTaskBar(false);
    if (m_infoWindowMode == InfoWindowMode::Hidden)
        hide();
    if (qint32(m_infoWindowMode) > 0) {
        m_infoWindowWanted = true;
        setShownInTaskBar(false);
    }
}

qint32 MainWindow::prepareMessage(RpcCall& call) {
    // Happens once: the mode becomes Shown, so later messages skip this step and the window stays
    // after their boxes.
    if (m_infoWindowMode == InfoWindowMode::ShownFromFirstMessage) {
        m_infoWindowWanted = true;
        show();
        m_infoWindowMode = InfoWindowMode::Shown;
        m_infoWindowAction->setChecked(true);
    }
    return applyMessageAnalysis(call);
}

void MainWindow::showPrintServerMessage(const QByteArray& text) {
    raiseForMessageBox();
    showMessageBoxAt(QString::fromUtf8(text), m_messageBoxPosition.x(), m_messageBoxPosition.y());
    restoreAfterMessageBox();
}

CostConfirmation MainWindow::confirmCost(const QByteArray& text) {
    raiseForMessageBox();
    const unsigned buttons =
        YesButton | CancelButton | (m_settings.offerYesToAll ? unsigned(YesToAllButton) : 0u);
    const int result = askConfirmationAt(QString::fromUtf8(text), buttons, m_messageBoxPosition.x(),
                                         m_messageBoxPosition.y());
    restoreAfterMessageBox();
    switch (result) {
    case ResultYes:
        return CostConfirmation::Yes;
    case ResultYesToAll:
        return CostConfirmation::YesToAll;
    case ResultCancel:
        return CostConfirmation::Cancel;
    // Any other result of the box is reported as None, which the caller can tell apart from a
    // deliberate Cancel.
    default:
        return CostConfirmation::None;
    }
}

void MainWindow::deductCost(qint32 cost) {
    // Calculated in 64 bits and limited to the qint32 range: 500 less 120 gives 380, while
    // -2147483640 less 100 stops at -2147483648 instead of wrapping round to a large credit.
    const qint64 lowered = qint64(m_creditHundredths) - cost;
    m_creditHundredths = static_cast<qint32>(
        std::clamp<qint64>(lowered, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    updateTrayIcon();
    refreshInfoWindow();
}

void MainWindow::askForData(RpcCall& call) {
    // Without a dialog the call is left unchanged.
    if (!m_dataEntryDialog)
        return;
    m_dataEntryDialog->askFor(call);
}

void MainWindow::showSocketError(const QString& text) {
    showMessageBox(text);
}

void MainWindow::quitApplication() {
    // Open modal boxes are closed first; close() then takes the same way out as the menu entry.
    closeModalWidgets();
    close();
}
