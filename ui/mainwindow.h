#pragma once

#include "rpc/rpcendpoint.h"

#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class DataEntryDialog;
class DebugWindow;
class TcpListener;

// The main form: the tiny always-on-top desktop info window, the tray icons and
// their menu, the start-up timer, and the desktop side of the print server's calls.
class MainWindow : public QWidget, public CallHandler {
    Q_OBJECT
public:
    // programDir: where bolvander.cfg and the icon files lie; empty means the
    // executable's own directory.
    explicit MainWindow(const QString& programDir = QString(), QWidget* parent = nullptr);
    ~MainWindow() override;

    // The other two forms, created after the main form.
    void SetForms(DataEntryDialog* askForm, DebugWindow* debugForm);
    // The show that the event loop gives the main form once at start.
    void ShowAtStart();

    // Quota display.
    void UpdateTrayIcon();
    void ShowYellowIcon();
    void ApplyColours();
    void RefreshInfoWindow();
    void Timer1Timer();
    void TrayIconDblClick();
    QString QuotaText() const;
    void MenuItemInfoClick();
    void MenuItemAboutClick();
    void MenuItemDebugClick();
    void MenuItemBeendenClick();
    static QString AboutText();
    void ShowAbout();
    // Reads credit and cost from the call's message text; returns the cost.
    qint32 AnalyseMessage(RpcCall& call);
    void BeforeMessageBox();
    void AfterMessageBox();

    // CallHandler
    qint32 PrepareShowDialog(RpcCall& call) override;
    void ShowMessageBox(const QByteArray& text) override;
    int ShowConfirmation(const QByteArray& text) override;
    void CostConfirmed(qint32 cost) override;
    void ShowAskForm(RpcCall& call) override;
    void ShowSocketErrorBox(const QString& text) override;
    void QuitApplication() override;

    // The window's place by XPos and YPos on a desktop of the given size.
    static QPoint InfoWindowPosition(const QSize& desktop);

    TcpListener* LTCPComponent1;
    RpcEndpoint* Endpoint = nullptr;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QMenu* PopupMenu1;
    QAction* MenuItemAbout;
    QAction* MenuItemInfo;
    QAction* MenuItemDebug;
    QAction* MenuItemBeenden;
    QSystemTrayIcon* TrayIconGruen;
    QSystemTrayIcon* TrayIconGelb;
    QSystemTrayIcon* TrayIconRot;
    QTimer* Timer1;
    DataEntryDialog* AskForm = nullptr;
    DebugWindow* DebugForm = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void SetShowInTaskBar(bool always);
    void ShowTrayIcon(QSystemTrayIcon* visible);

    QString programDir_;
    bool closed_ = false;
};
