#include "ui/debugwindow.h"

#include "core/balance.h"
#include "core/constants.h"
#include "core/hostaddr.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "platform/messageboxes.h"
#include "rpc/base64.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {
const QByteArray kSeparator(38, '-');

QByteArray Hex10(quint32 value) {
    return QByteArray::number(value, 16).toUpper().rightJustified(10, '0');
}

// The toolkit colour value $00BBGGRR of a colour.
quint32 ColourValue(const QColor& c) {
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}
} // namespace

DebugWindow::DebugWindow(MainWindow* mainForm, QWidget* parent)
    : QWidget(parent, Qt::Tool), IfconfigCommand(QString::fromLatin1(kIfconfigPath)), main_(mainForm) {
    setObjectName(QStringLiteral("DebugForm"));
    setWindowTitle(QStringLiteral("Debug"));
    resize(642, 572);
    if (mainForm)
        move(mainForm->geometry().center() - rect().center());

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
    Edit1 = edit("Edit1", "Hallo", 8, 8);
    Button1 = button("Button1", "StrToBase64", 200, 8, 91, &DebugWindow::Button1Click);
    Edit2 = edit("Edit2", "", 296, 8);
    Edit3 = edit("Edit3", "MTIz", 8, 40);
    Button2 = button("Button2", "Base64ToStr", 200, 40, 91, &DebugWindow::Button2Click);
    Edit4 = edit("Edit4", "", 296, 40);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 72, 472, 496);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The memo keeps the newest lines only, so a long run cannot grow it without end.
    Memo1->setMaximumBlockCount(kMemoMaxLines);
    Memo1->setTabChangesFocus(true); // Tab moves on to the buttons, as in the design's tab order
    flushTimer_ = new QTimer(this);
    flushTimer_->setSingleShot(true);
    flushTimer_->setInterval(100);
    connect(flushTimer_, &QTimer::timeout, this, &DebugWindow::FlushMemo);
    Button8 = button("Button8", "Grün", 488, 8, 40, &DebugWindow::Button8Click);
    Button6 = button("Button6", "Gelb", 532, 8, 40, &DebugWindow::Button6Click);
    Button7 = button("Button7", "Rot", 576, 8, 40, &DebugWindow::Button7Click);
    Button16 = button("Button16", "Hide all Tray Icons", 488, 40, 128, &DebugWindow::Button16Click);
    Button3 = button("Button3", "Memo Clear", 488, 104, 152, &DebugWindow::Button3Click);
    Button4 = button("Button4", "zeige Konfig-Datei", 488, 136, 152, &DebugWindow::Button4Click);
    Button5 = button("Button5", "zeige Balance-Datei", 488, 168, 152, &DebugWindow::Button5Click);
    Button11 = button("Button11", "zeige Konfiguration", 488, 200, 152, &DebugWindow::Button11Click);
    Button12 = button("Button12", "setze Balance-Daten", 488, 232, 152, &DebugWindow::Button12Click);
    Button9 = button("Button9", "IconFont", 488, 272, 152, &DebugWindow::Button9Click);
    Label1 = CreateLabel(QStringLiteral("DefClientIP:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(488, 304, 72, 18);
    Label2 = CreateLabel(QStringLiteral("x.x.x.x"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(488, 328, 45, 18);
    Button13 = button("Button13", "Ändere DefClientIP", 488, 352, 152, &DebugWindow::Button13Click);
    Button15 = button("Button15", "Test-systray-settings", 488, 408, 152, &DebugWindow::Button15Click);
    Button14 = button("Button14", "Bestimme IP", 488, 440, 152, &DebugWindow::Button14Click);
    Button10 = button("Button10", "Show about", 488, 472, 152, &DebugWindow::Button10Click);

    const QList<QWidget*> order = {Edit1,    Edit2,    Edit3,    Edit4,    Memo1,    Button1,  Button2,
                                   Button3,  Button4,  Button5,  Button6,  Button7,  Button8,  Button9,
                                   Button10, Button11, Button12, Button13, Button14, Button15, Button16};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void DebugWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void DebugWindow::FormShow() {
    FlushMemo();
    move(40, 40);
    ShowAddress();
    setWindowTitle(QStringLiteral("Debug  -  Version ") + ProgramVersion);
}

void DebugWindow::Append(const QByteArray& text) {
    AppendMemoLine(text);
    FlushMemo();
}

void DebugWindow::AppendMemoLine(const QByteArray& text) {
    pendingLines_.append(QString::fromUtf8(text));
    if (pendingLines_.size() > kMemoMaxLines)
        pendingLines_.removeFirst();
    if (isVisible() && !flushTimer_->isActive())
        flushTimer_->start();
}

void DebugWindow::FlushMemo() {
    if (pendingLines_.isEmpty())
        return;
    Memo1->appendPlainText(pendingLines_.join(QLatin1Char('\n')));
    pendingLines_.clear();
}

void DebugWindow::Button1Click() {
    Edit2->setText(QString::fromUtf8(StrToBase64(Edit1->text().toUtf8())));
}

void DebugWindow::Button2Click() {
    Edit4->setText(QString::fromUtf8(Base64ToStr(Edit3->text().toUtf8())));
}

void DebugWindow::Button3Click() {
    pendingLines_.clear();
    Memo1->clear();
}

// The memo line for a file that exists but cannot be read: the button that
// wanted it changes nothing else.
static QByteArray CannotReadLine(const QString& path) {
    return "Fehler: " + path.toUtf8() + " kann nicht gelesen werden.";
}

void DebugWindow::ListFile(const QString& path, const QString& missingText) {
    if (QFile::exists(path)) {
        QByteArray text;
        if (ReadFileLines(path, text))
            Append(text);
        else
            Append(CannotReadLine(path));
    } else if (Debug) {
        ShowMessage(missingText + path + QStringLiteral("\n") + QStringLiteral("existiert nicht!"));
    }
}

void DebugWindow::Button4Click() {
    ListFile(KonfigDateiPfad, QStringLiteral("Fehler, die Ini-Datei \n"));
}

void DebugWindow::Button5Click() {
    ListFile(BDateiPfad, QStringLiteral("Fehler, die Balance-Datei \n"));
}

void DebugWindow::ShowOnly(int visibleIndex) {
    if (!main_)
        return;
    QSystemTrayIcon* icons[] = {main_->TrayIconGruen, main_->TrayIconGelb, main_->TrayIconRot};
    if (visibleIndex >= 0)
        icons[visibleIndex]->show();
    for (int i = 0; i < 3; ++i) {
        if (i != visibleIndex)
            icons[i]->hide();
    }
}

void DebugWindow::Button6Click() {
    ShowOnly(1);
}
void DebugWindow::Button7Click() {
    ShowOnly(2);
}
void DebugWindow::Button8Click() {
    ShowOnly(0);
}
void DebugWindow::Button16Click() {
    ShowOnly(-1);
}

void DebugWindow::Button9Click() {
    const QColor iconFont = QApplication::palette().color(QPalette::WindowText);
    Append("Screen.IconFont.Color: #" + Hex10(ColourValue(iconFont)));
    Append("FontFarbe: #" + Hex10(FontFarbe));
    Append("clBackground: #" + Hex10(0x80000001u));
}

void DebugWindow::Button10Click() {
    if (main_)
        main_->ShowAbout();
}

void DebugWindow::Button11Click() {
    const auto n = [](qint64 v) { return QByteArray::number(v); };
    Append(kSeparator);
    Append("   DefClientIP := " + DefClientIP.toUtf8());
    Append("   LTCP-Port   := " + n(LTCPPort));
    Append("   BWarning    := " + n(BWarning));
    Append("   BDateiPfad  := " + BDateiPfad.toUtf8());
    Append("   Debug       := " + n(Debug ? 1 : 0));
    Append("   DebugOrLog  := " + n(DebugOrLog ? 1 : 0));
    Append("   logDateiPfad:= " + logDateiPfad.toUtf8());
    Append("   MenueInfo   := " + n(MenueInfo ? 1 : 0));
    Append("   DesktopInfo := " + n(DesktopInfo));
    Append("   DruckQuota  := " + n(DruckQuota));
    Append(kSeparator);
}

void DebugWindow::Button12Click() {
    if (!QFile::exists(BDateiPfad)) {
        Append("Fehler, die Balance-Datei \n" + BDateiPfad.toUtf8() + "\n" + "existiert nicht!");
        return;
    }
    QByteArray text;
    if (!ReadFileLines(BDateiPfad, text)) {
        Append(CannotReadLine(BDateiPfad));
        return;
    }
    if (ParseBalance(text))
        Append("Balance-Datei " + BDateiPfad.toUtf8() + " gesetzt" + "\n" +
               "erkannte DruckQuota = " + QByteArray::number(DruckQuota));
}

void DebugWindow::Button13Click() {
    QString entry = DefClientIP;
    if (!InputQuery(QStringLiteral("DefClientIP ändern"),
                    QStringLiteral("Bitte neue IP x.x.x.x oder Wildcard * eingeben:"), entry))
        return;
    entry = TrimControl(entry);
    if (entry == DefClientIP)
        return;
    if (entry == QLatin1String("*"))
        DefClientIP = entry;
    else if (IsValidAddressList(entry))
        DefClientIP = entry;
    else
        ShowMessage(QStringLiteral("Fehler: neue IP ist ungültig"));
    ShowAddress();
}

void DebugWindow::ShowAddress() {
    Label2->setText(DefClientIP);
    // An address is wider than the design's placeholder: the width follows the
    // text, the height stays the design's.
    Label2->resize(Label2->sizeHint().width(), kLabelHeight);
}

// The memo line for a query whose command could not be started: names the
// program, without its arguments.
static QByteArray CommandNotStartedLine(const QString& commandLine) {
    return "Fehler: Der Befehl " + commandLine.section(QLatin1Char(' '), 0, 0).toUtf8() +
           " konnte nicht gestartet werden.";
}

void DebugWindow::Button14Click() {
    bool started = false;
    const QByteArray addresses = HostAddresses(IfconfigCommand, &started);
    Append(kSeparator);
    Append("Die IP(s) des Computers lautet: \n" + addresses);
    if (!started)
        Append(CommandNotStartedLine(IfconfigCommand));
}

void DebugWindow::Button15Click() {
    QByteArray output;
    const bool started = RunCommand(GsettingsCommand, output);
    Append(kSeparator);
    Append("Systray-Whitelist von Unity: \n" + JoinLines(output));
    if (!started)
        Append(CommandNotStartedLine(GsettingsCommand));
}
