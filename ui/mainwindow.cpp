#include "ui/mainwindow.h"

#include "core/balance.h"
#include "core/constants.h"
#include "core/hostaddr.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/messageanalysis.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "platform/messageboxes.h"
#include "platform/tcplistener.h"
#include "ui/dataentrydialog.h"
#include "ui/debugwindow.h"
#include "ui/trayimages.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <limits>

MainWindow::MainWindow(const QString& programDir, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      m_programDir(programDir) {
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
    m_infoWindowAction->setVisible(false);
    m_debugWindowAction = m_contextMenu->addAction(QStringLiteral("Debug Window"));
    m_debugWindowAction->setObjectName(QStringLiteral("MenuItemDebug"));
    m_quitAction = m_contextMenu->addAction(QStringLiteral("Beenden"));
    m_quitAction->setObjectName(QStringLiteral("MenuItemBeenden"));
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::onAboutTriggered);
    connect(m_infoWindowAction, &QAction::triggered, this, &MainWindow::toggleInfoWindow);
    connect(m_debugWindowAction, &QAction::triggered, this, &MainWindow::showDebugWindow);
    connect(m_quitAction, &QAction::triggered, this, &MainWindow::quitFromMenu);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_contextMenu->popup(mapToGlobal(at)); });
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

    const auto makeTray = [this](const char* name, const char* hint, const QColor& colour) {
        auto* tray = new QSystemTrayIcon(builtInTrayIcon(colour), this);
        tray->setObjectName(QString::fromLatin1(name));
        tray->setToolTip(QString::fromUtf8(hint));
        tray->setContextMenu(m_contextMenu);
        connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick)
                showCreditMessage();
        });
        return tray;
    };
    m_okTrayIcon = makeTray("TrayIconGruen", "DruckQuota  OK", QColor(0x00, 0xA0, 0x00));
    m_lowTrayIcon = makeTray("TrayIconGelb", "DruckQuota Gering", QColor(0xF0, 0xD0, 0x00));
    m_usedUpTrayIcon = makeTray("TrayIconRot", "DruckQuota  ausgeschöpft", QColor(0xE0, 0x00, 0x00));

    m_listener = new TcpListener(this);
    m_listener->setObjectName(QStringLiteral("LTCPComponent1"));
    m_listener->setPort(kDefaultPort);

    m_startupTimer = new QTimer(this);
    m_startupTimer->setObjectName(QStringLiteral("Timer1"));
    m_startupTimer->setInterval(3000);
    connect(m_startupTimer, &QTimer::timeout, this, &MainWindow::finishStartup);

    initialize();
}

MainWindow::~MainWindow() {
    setTraceSink(nullptr);
}

void MainWindow::setDialogs(DataEntryDialog* askForm, DebugWindow* debugForm) {
    m_dataEntryDialog = askForm;
    m_debugWindow = debugForm;
}

void MainWindow::initialize() {
    // 1.
    ProgramVersion = QString::fromLatin1(kProgramVersion);
    OkAlleFolgenden = false;
    m_endpoint = new RpcEndpoint(m_listener, this, this);
    setShownInTaskBar(false);
    DruckQuota = QuotaUnknown;
    InfoShown = false;
    // 2.
    if (m_programDir.isEmpty())
        m_programDir = executableDirectory();
    ProgramDir = m_programDir;
    KonfigDateiPfad = ProgramDir + QStringLiteral("bolvander.cfg");
    // 3.
    const QSize desktop = desktopSize();
    MessagePosX = desktop.width() / 2 - 150;
    MessagePosY = desktop.height() / 2 - 50;
    PendingConfigMsg.clear();
    PendingListenMsg.clear();
    PendingBalanceMsg.clear();
    // 4.
    if (QFile::exists(KonfigDateiPfad)) {
        IniFile ini;
        ini.load(KonfigDateiPfad);
        readConfiguration(ini);
        m_listener->setPort(static_cast<quint16>(LTCPPort));
    } else {
        showMessageBox(QStringLiteral("Konfigurations-Datei nicht gefunden:\n") + KonfigDateiPfad);
    }
    // 5.
    convertTextColour();
    // 6.
    const struct {
        const QString& name;
        QSystemTrayIcon* tray;
    } icons[] = {
        {IconDateiGruen, m_okTrayIcon}, {IconDateiGelb, m_lowTrayIcon}, {IconDateiRot, m_usedUpTrayIcon}};
    for (const auto& icon : icons) {
        const QString path = ProgramDir + icon.name;
        if (!icon.name.isEmpty() && QFile::exists(path))
            icon.tray->setIcon(QIcon(path));
    }
    // 7.
    m_debugWindowAction->setVisible(Debug);
    m_quitAction->setVisible(Debug);
    if (MenueInfo) {
        m_infoWindowAction->setVisible(true);
        m_infoWindowAction->setChecked(false);
    }
    if (DesktopInfo == 1) {
        InfoShown = true;
        m_infoWindowAction->setChecked(true);
    }
    // 8.
    const bool listening = m_listener->listen();
    if (Debug)
        PendingListenMsg = "Return-Code von LTCPComponent1.listen = " + QByteArray::number(listening ? 1 : 0);
    // 9. The debug window reaches the tray icons through the main form.
    // 10.
    if (!BDateiPfad.isEmpty()) {
        QByteArray message;
        QByteArray text;
        FileProblem problem = FileProblem::None;
        if (readTextFile(BDateiPfad, text, &problem)) {
            if (parseBalance(text)) {
                updateTrayIcon();
                if (DebugOrLog)
                    PendingBalanceMsg = "Balance-Datei " + BDateiPfad.toUtf8() +
                                        " geladen, DruckQuota = " + QByteArray::number(DruckQuota);
            } else {
                message = trimControlChars(text).isEmpty()
                              ? "Warnung: Die Balance-Datei ist leer."
                              : "Warnung: Die Balance-Datei hat nicht das erwartete Format.";
            }
        } else if (problem == FileProblem::NotRegular) {
            message = "Warnung: Die Balance-Datei hat nicht das erwartete Format.";
        } else {
            message = "Fehler: Die Balance-Datei \n" + BDateiPfad.toUtf8() + "\n" + "existiert nicht!";
        }
        if (!message.isEmpty()) {
            if (Debug)
                showMessageBox(QString::fromUtf8(message));
            if (!logDateiPfad.isEmpty())
                appendToLogFile(message);
        }
    }
    // 11.
    refreshInfoWindow();
    // 12.
    m_startupTimer->start();
    // 13.
    if (!logDateiPfad.isEmpty())
        appendToLogFile("Bolvander ist gestartet ... Port: " + QByteArray::number(m_listener->port()) +
                        " IP: " + hostAddresses());
}

void MainWindow::showAtStart() {
    if (InfoShown)
        show();
    else
        placeInfoWindow();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeInfoWindow();
}

QPoint MainWindow::infoWindowPosition(const QSize& desktop) {
    const int left = XPos > 0 ? XPos : desktop.width() + XPos - 60;
    const int top = YPos > 0 ? YPos : desktop.height() + YPos - 45;
    return {left, top};
}

void MainWindow::placeInfoWindow() {
    m_firstLineLabel->setText(QStringLiteral("Druck"));
    m_secondLineLabel->setText(QStringLiteral("Quota"));
    m_thirdLineLabel->hide();
    resize(60, 45);
    move(infoWindowPosition(desktopSize()));
    lower();
    setShownInTaskBar(false);
    if (!InfoShown && isVisible())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!InfoShown)
                    hide();
            },
            Qt::QueuedConnection);
    applyColours();
    if (m_debugWindow) {
        DebugWindow* debugForm = m_debugWindow;
        setTraceSink([debugForm](const QByteArray& text) { debugForm->appendTraceLine(text); });
    }
}

void MainWindow::setShownInTaskBar(bool always) {
    const bool tool = !always;
    if (bool(windowFlags() & Qt::Tool) == tool)
        return;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::Tool, tool);
    if (wasVisible)
        QWidget::show();
}

void MainWindow::showOnlyTrayIcon(QSystemTrayIcon* visible) {
    if (!visible->isVisible())
        visible->show();
    for (QSystemTrayIcon* tray : {m_okTrayIcon, m_lowTrayIcon, m_usedUpTrayIcon}) {
        if (tray != visible)
            tray->hide();
    }
}

void MainWindow::updateTrayIcon() {
    const qint32 q = DruckQuota;
    if (q == 0)
        showOnlyTrayIcon(m_usedUpTrayIcon);
    else if (q > BWarning)
        showOnlyTrayIcon(m_okTrayIcon);
    else
        showOnlyTrayIcon(m_lowTrayIcon);
}

void MainWindow::showLowCreditIcon() {
    showOnlyTrayIcon(m_lowTrayIcon);
}

void MainWindow::applyColours() {
    const qint32 q = DruckQuota;
    quint32 background;
    if (q == 0)
        background = rot;
    else if (q >= BWarning || q <= QuotaUnknown)
        background = gruen;
    else
        background = gelb;
    const QColor text = colourFromBgr(FontFarbe);
    const QColor back = colourFromBgr(background);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, text);
    setPalette(pal);
    for (QLabel* label : {m_firstLineLabel, m_thirdLineLabel, m_secondLineLabel})
        label->setPalette(pal);
}

void MainWindow::refreshInfoWindow() {
    applyColours();
    lower();
}

void MainWindow::finishStartup() {
    m_startupTimer->stop();
    updateTrayIcon();
    if (DebugOrLog) {
        for (QByteArray* pending : {&PendingConfigMsg, &PendingListenMsg, &PendingBalanceMsg}) {
            if (!pending->isEmpty())
                logMessage(*pending);
        }
        PendingConfigMsg.clear();
        PendingListenMsg.clear();
        PendingBalanceMsg.clear();
    }
}

QString MainWindow::creditText() const {
    QString amount;
    if (DruckQuota > QuotaUnknown) {
        const qint64 q = DruckQuota;
        const qint64 a = q < 0 ? -q : q;
        amount = (q < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + QLatin1Char('.') +
                 QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0')) + QLatin1Char(' ') + GHEString;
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
        InfoShown = true;
        show();
        DesktopInfo = 1;
        m_infoWindowAction->setChecked(true);
    } else {
        InfoShown = false;
        hide();
        DesktopInfo = 0;
        m_infoWindowAction->setChecked(false);
    }
}

QString MainWindow::aboutText() {
    const QStringList lines = {
        QStringLiteral("Bolvander V ") + ProgramVersion,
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

void MainWindow::onAboutTriggered() {
    showAbout();
}

void MainWindow::showDebugWindow() {
    if (!m_debugWindow)
        return;
    m_debugWindow->show();
    m_debugWindow->raise();
    m_debugWindow->activateWindow();
}

void MainWindow::quitFromMenu() {
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    shutDown();
    event->accept();
    QCoreApplication::exit(0);
}

void MainWindow::shutDown() {
    if (m_closed)
        return;
    m_closed = true;
    m_endpoint->shutDown();
    m_listener->abortAll();
    if (DebugOrLog)
        logMessage("Bolvander vom User beendet.");
}

qint32 MainWindow::applyMessageAnalysis(RpcCall& call) {
    const MessageAnalysis analysis = analyseMessageText(call.dialogText, GHEString.toUtf8());
    call.dialogText = analysis.text;
    if (analysis.creditFound) {
        DruckQuota = analysis.credit;
        updateTrayIcon();
    }
    if (analysis.usedUp) {
        DruckQuota = 0;
        updateTrayIcon();
    } else if (analysis.low) {
        showLowCreditIcon();
    }
    refreshInfoWindow();
    return analysis.cost;
}

void MainWindow::raiseForMessageBox() {
    InfoShown = true;
    setShownInTaskBar(true);
    show();
    QApplication::setActiveWindow(this);
    raise();
}

void MainWindow::restoreAfterMessageBox() {
    InfoShown = false;
    lower();
    setShownInTaskBar(false);
    if (DesktopInfo == 0)
        hide();
    if (DesktopInfo > 0) {
        InfoShown = true;
        setShownInTaskBar(false);
    }
}

qint32 MainWindow::prepareMessage(RpcCall& call) {
    if (DesktopInfo == 2) {
        InfoShown = true;
        show();
        DesktopInfo = 1;
        m_infoWindowAction->setChecked(true);
    }
    return applyMessageAnalysis(call);
}

void MainWindow::showPrintServerMessage(const QByteArray& text) {
    raiseForMessageBox();
    showMessageBoxAt(QString::fromUtf8(text), MessagePosX, MessagePosY);
    restoreAfterMessageBox();
}

int MainWindow::confirmCost(const QByteArray& text) {
    raiseForMessageBox();
    const unsigned buttons = YesButton | CancelButton | (AlleErlauben ? unsigned(YesToAllButton) : 0u);
    const int result = askConfirmationAt(QString::fromUtf8(text), buttons, MessagePosX, MessagePosY);
    restoreAfterMessageBox();
    return result;
}

void MainWindow::deductCost(qint32 cost) {
    const qint64 lowered = qint64(DruckQuota) - cost;
    DruckQuota = static_cast<qint32>(
        std::clamp<qint64>(lowered, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    updateTrayIcon();
    refreshInfoWindow();
}

void MainWindow::askForData(RpcCall& call) {
    if (!m_dataEntryDialog)
        return;
    m_dataEntryDialog->askFor(call);
}

void MainWindow::showSocketError(const QString& text) {
    showMessageBox(text);
}

void MainWindow::quitApplication() {
    closeModalWidgets();
    close();
}
