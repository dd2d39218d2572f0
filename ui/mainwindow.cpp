#include "ui/mainwindow.h"

#include "core/balance.h"
#include "core/constants.h"
#include "core/hostaddr.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/messageanalysis.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "platform/tcplistener.h"
#include "platform/messageboxes.h"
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
      programDir_(programDir) {
    setObjectName(QStringLiteral("MainForm1"));
    setWindowTitle(QStringLiteral("Bolvander"));
    setAutoFillBackground(true);
    resize(60, 45);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    MenuItemAbout = PopupMenu1->addAction(QStringLiteral("Über Bolvander"));
    MenuItemAbout->setObjectName(QStringLiteral("MenuItemAbout"));
    MenuItemInfo = PopupMenu1->addAction(QStringLiteral("Desktop Info"));
    MenuItemInfo->setObjectName(QStringLiteral("MenuItemInfo"));
    MenuItemInfo->setCheckable(true);
    MenuItemInfo->setVisible(false);
    MenuItemDebug = PopupMenu1->addAction(QStringLiteral("Debug Window"));
    MenuItemDebug->setObjectName(QStringLiteral("MenuItemDebug"));
    MenuItemBeenden = PopupMenu1->addAction(QStringLiteral("Beenden"));
    MenuItemBeenden->setObjectName(QStringLiteral("MenuItemBeenden"));
    connect(MenuItemAbout, &QAction::triggered, this, &MainWindow::MenuItemAboutClick);
    connect(MenuItemInfo, &QAction::triggered, this, &MainWindow::MenuItemInfoClick);
    connect(MenuItemDebug, &QAction::triggered, this, &MainWindow::MenuItemDebugClick);
    connect(MenuItemBeenden, &QAction::triggered, this, &MainWindow::MenuItemBeendenClick);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(mapToGlobal(at)); });
    const auto makeLabel = [this](const char* name, int top) {
        QLabel* label = CreateLabel(QString(), this);
        label->setObjectName(QString::fromLatin1(name));
        label->setGeometry(0, top, 60, 18);
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        label->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(label, &QWidget::customContextMenuRequested, this,
                [this, label](const QPoint& at) { PopupMenu1->popup(label->mapToGlobal(at)); });
        label->installEventFilter(this);
        return label;
    };
    Label1 = makeLabel("Label1", 0);
    Label3 = makeLabel("Label3", 18);
    Label2 = makeLabel("Label2", 36);
    Label2->hide();

    const auto makeTray = [this](const char* name, const char* hint, const QColor& colour) {
        auto* tray = new QSystemTrayIcon(BuiltInTrayImage(colour), this);
        tray->setObjectName(QString::fromLatin1(name));
        tray->setToolTip(QString::fromUtf8(hint));
        tray->setContextMenu(PopupMenu1);
        connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick)
                TrayIconDblClick();
        });
        return tray;
    };
    TrayIconGruen = makeTray("TrayIconGruen", "DruckQuota  OK", QColor(0x00, 0xA0, 0x00));
    TrayIconGelb = makeTray("TrayIconGelb", "DruckQuota Gering", QColor(0xF0, 0xD0, 0x00));
    TrayIconRot = makeTray("TrayIconRot", "DruckQuota  ausgeschöpft", QColor(0xE0, 0x00, 0x00));

    LTCPComponent1 = new TcpListener(this);
    LTCPComponent1->setObjectName(QStringLiteral("LTCPComponent1"));
    LTCPComponent1->Port = kDefaultPort;

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    connect(Timer1, &QTimer::timeout, this, &MainWindow::Timer1Timer);

    FormCreate();
}

MainWindow::~MainWindow() {
    SetMemoSink(nullptr);
}

void MainWindow::SetForms(DataEntryDialog* askForm, DebugWindow* debugForm) {
    AskForm = askForm;
    DebugForm = debugForm;
}

void MainWindow::FormCreate() {
    // 1.
    ProgramVersion = QString::fromLatin1(kProgramVersion);
    OkAlleFolgenden = false;
    Endpoint = new RpcEndpoint(LTCPComponent1, this, this);
    SetShowInTaskBar(false);
    DruckQuota = QuotaUnknown;
    InfoShown = false;
    // 2.
    if (programDir_.isEmpty())
        programDir_ = ExecutableDirectory();
    ProgramDir = programDir_;
    KonfigDateiPfad = ProgramDir + QStringLiteral("bolvander.cfg");
    // 3.
    const QSize desktop = DesktopSize();
    MessagePosX = desktop.width() / 2 - 150;
    MessagePosY = desktop.height() / 2 - 50;
    PendingConfigMsg.clear();
    PendingListenMsg.clear();
    PendingBalanceMsg.clear();
    // 4.
    if (QFile::exists(KonfigDateiPfad)) {
        IniFile ini;
        ini.Load(KonfigDateiPfad);
        ReadConfiguration(ini);
        LTCPComponent1->Port = static_cast<quint16>(LTCPPort);
    } else {
        ShowMessage(QStringLiteral("Konfigurations-Datei nicht gefunden:\n") + KonfigDateiPfad);
    }
    // 5.
    ConvertFontFarbe();
    // 6.
    const struct {
        const QString& name;
        QSystemTrayIcon* tray;
    } icons[] = {{IconDateiGruen, TrayIconGruen}, {IconDateiGelb, TrayIconGelb}, {IconDateiRot, TrayIconRot}};
    for (const auto& icon : icons) {
        const QString path = ProgramDir + icon.name;
        if (!icon.name.isEmpty() && QFile::exists(path))
            icon.tray->setIcon(QIcon(path));
    }
    // 7.
    MenuItemDebug->setVisible(Debug);
    MenuItemBeenden->setVisible(Debug);
    if (MenueInfo) {
        MenuItemInfo->setVisible(true);
        MenuItemInfo->setChecked(false);
    }
    if (DesktopInfo == 1) {
        InfoShown = true;
        MenuItemInfo->setChecked(true);
    }
    // 8.
    const bool listening = LTCPComponent1->Listen();
    if (Debug)
        PendingListenMsg = "Return-Code von LTCPComponent1.listen = " + QByteArray::number(listening ? 1 : 0);
    // 9. The debug window reaches the tray icons through the main form.
    // 10.
    if (!BDateiPfad.isEmpty()) {
        QByteArray message;
        QByteArray text;
        FileProblem problem = FileProblem::None;
        if (ReadFileLines(BDateiPfad, text, &problem)) {
            if (ParseBalance(text)) {
                UpdateTrayIcon();
                if (DebugOrLog)
                    PendingBalanceMsg = "Balance-Datei " + BDateiPfad.toUtf8() +
                                        " geladen, DruckQuota = " + QByteArray::number(DruckQuota);
            } else {
                message = TrimControl(text).isEmpty()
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
                ShowMessage(QString::fromUtf8(message));
            if (!logDateiPfad.isEmpty())
                AppendLogLine(message);
        }
    }
    // 11.
    RefreshInfoWindow();
    // 12.
    Timer1->start();
    // 13.
    if (!logDateiPfad.isEmpty())
        AppendLogLine("Bolvander ist gestartet ... Port: " + QByteArray::number(LTCPComponent1->Port) +
                      " IP: " + HostAddresses());
}

void MainWindow::ShowAtStart() {
    if (InfoShown)
        show();
    else
        FormShow();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

QPoint MainWindow::InfoWindowPosition(const QSize& desktop) {
    const int left = XPos > 0 ? XPos : desktop.width() + XPos - 60;
    const int top = YPos > 0 ? YPos : desktop.height() + YPos - 45;
    return {left, top};
}

void MainWindow::FormShow() {
    Label1->setText(QStringLiteral("Druck"));
    Label3->setText(QStringLiteral("Quota"));
    Label2->hide();
    resize(60, 45);
    move(InfoWindowPosition(DesktopSize()));
    lower();
    SetShowInTaskBar(false);
    if (!InfoShown && isVisible())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!InfoShown)
                    hide();
            },
            Qt::QueuedConnection);
    ApplyColours();
    if (DebugForm) {
        DebugWindow* debugForm = DebugForm;
        SetMemoSink([debugForm](const QByteArray& text) { debugForm->AppendMemoLine(text); });
    }
}

void MainWindow::SetShowInTaskBar(bool always) {
    const bool tool = !always;
    if (bool(windowFlags() & Qt::Tool) == tool)
        return;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::Tool, tool);
    if (wasVisible)
        QWidget::show();
}

void MainWindow::ShowTrayIcon(QSystemTrayIcon* visible) {
    if (!visible->isVisible())
        visible->show();
    for (QSystemTrayIcon* tray : {TrayIconGruen, TrayIconGelb, TrayIconRot}) {
        if (tray != visible)
            tray->hide();
    }
}

void MainWindow::UpdateTrayIcon() {
    const qint32 q = DruckQuota;
    if (q == 0)
        ShowTrayIcon(TrayIconRot);
    else if (q > BWarning)
        ShowTrayIcon(TrayIconGruen);
    else
        ShowTrayIcon(TrayIconGelb);
}

void MainWindow::ShowYellowIcon() {
    ShowTrayIcon(TrayIconGelb);
}

void MainWindow::ApplyColours() {
    const qint32 q = DruckQuota;
    quint32 background;
    if (q == 0)
        background = rot;
    else if (q >= BWarning || q <= QuotaUnknown)
        background = gruen;
    else
        background = gelb;
    const QColor text = ColourFromValue(FontFarbe);
    const QColor back = ColourFromValue(background);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, text);
    setPalette(pal);
    for (QLabel* label : {Label1, Label2, Label3})
        label->setPalette(pal);
}

void MainWindow::RefreshInfoWindow() {
    ApplyColours();
    lower();
}

void MainWindow::Timer1Timer() {
    Timer1->stop();
    UpdateTrayIcon();
    if (DebugOrLog) {
        for (QByteArray* pending : {&PendingConfigMsg, &PendingListenMsg, &PendingBalanceMsg}) {
            if (!pending->isEmpty())
                LogMessage(*pending);
        }
        PendingConfigMsg.clear();
        PendingListenMsg.clear();
        PendingBalanceMsg.clear();
    }
}

QString MainWindow::QuotaText() const {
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

void MainWindow::TrayIconDblClick() {
    ShowMessage(QuotaText());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == Label1 || watched == Label2 || watched == Label3)) {
        TrayIconDblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent*) {
    TrayIconDblClick();
}

void MainWindow::MenuItemInfoClick() {
    // The action has already toggled its check mark; decide by the state before the click.
    const bool wasChecked = !MenuItemInfo->isChecked();
    if (!wasChecked) {
        InfoShown = true;
        show();
        DesktopInfo = 1;
        MenuItemInfo->setChecked(true);
    } else {
        InfoShown = false;
        hide();
        DesktopInfo = 0;
        MenuItemInfo->setChecked(false);
    }
}

QString MainWindow::AboutText() {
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

void MainWindow::ShowAbout() {
    ShowMessage(AboutText());
}

void MainWindow::MenuItemAboutClick() {
    ShowAbout();
}

void MainWindow::MenuItemDebugClick() {
    if (!DebugForm)
        return;
    DebugForm->show();
    DebugForm->raise();
    DebugForm->activateWindow();
}

void MainWindow::MenuItemBeendenClick() {
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    QCoreApplication::exit(0);
}

void MainWindow::FormClose() {
    if (closed_)
        return;
    closed_ = true;
    Endpoint->Shutdown();
    LTCPComponent1->Disconnect(true);
    if (DebugOrLog)
        LogMessage("Bolvander vom User beendet.");
}

qint32 MainWindow::AnalyseMessage(RpcCall& call) {
    const MessageAnalysis analysis = AnalyseText(call.DialogText, GHEString.toUtf8());
    call.DialogText = analysis.text;
    if (analysis.creditFound) {
        DruckQuota = analysis.credit;
        UpdateTrayIcon();
    }
    if (analysis.usedUp) {
        DruckQuota = 0;
        UpdateTrayIcon();
    } else if (analysis.low) {
        ShowYellowIcon();
    }
    RefreshInfoWindow();
    return analysis.cost;
}

void MainWindow::BeforeMessageBox() {
    InfoShown = true;
    SetShowInTaskBar(true);
    show();
    QApplication::setActiveWindow(this);
    raise();
}

void MainWindow::AfterMessageBox() {
    InfoShown = false;
    lower();
    SetShowInTaskBar(false);
    if (DesktopInfo == 0)
        hide();
    if (DesktopInfo > 0) {
        InfoShown = true;
        SetShowInTaskBar(false);
    }
}

qint32 MainWindow::PrepareShowDialog(RpcCall& call) {
    if (DesktopInfo == 2) {
        InfoShown = true;
        show();
        DesktopInfo = 1;
        MenuItemInfo->setChecked(true);
    }
    return AnalyseMessage(call);
}

void MainWindow::ShowMessageBox(const QByteArray& text) {
    BeforeMessageBox();
    ShowMessagePos(QString::fromUtf8(text), MessagePosX, MessagePosY);
    AfterMessageBox();
}

int MainWindow::ShowConfirmation(const QByteArray& text) {
    BeforeMessageBox();
    const unsigned buttons = mbYes | mbCancel | (AlleErlauben ? unsigned(mbYesToAll) : 0u);
    const int result = MessageDlgPos(QString::fromUtf8(text), TMsgDlgType::mtConfirmation, buttons, 0,
                                     MessagePosX, MessagePosY);
    AfterMessageBox();
    return result;
}

void MainWindow::CostConfirmed(qint32 cost) {
    const qint64 lowered = qint64(DruckQuota) - cost;
    DruckQuota = static_cast<qint32>(
        std::clamp<qint64>(lowered, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    UpdateTrayIcon();
    RefreshInfoWindow();
}

void MainWindow::ShowAskForm(RpcCall& call) {
    if (!AskForm)
        return;
    AskForm->ShowModal(call);
}

void MainWindow::ShowSocketErrorBox(const QString& text) {
    ShowMessage(text);
}

void MainWindow::QuitApplication() {
    CloseModalWidgets();
    close();
}
