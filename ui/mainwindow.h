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
    void setDialogs(DataEntryDialog* askForm, DebugWindow* debugForm);
    // The show that the event loop gives the main form once at start.
    void showAtStart();

    // Quota display.
    void updateTrayIcon();
    void showLowCreditIcon();
    void applyColours();
    void refreshInfoWindow();
    void finishStartup();
    void showCreditMessage();
    QString creditText() const;
    void toggleInfoWindow();
    void onAboutTriggered();
    void showDebugWindow();
    void quitFromMenu();
    static QString aboutText();
    void showAbout();
    // Reads credit and cost from the call's message text; returns the cost.
    qint32 applyMessageAnalysis(RpcCall& call);
    void raiseForMessageBox();
    void restoreAfterMessageBox();

    // CallHandler
    qint32 prepareMessage(RpcCall& call) override;
    void showPrintServerMessage(const QByteArray& text) override;
    int confirmCost(const QByteArray& text) override;
    void deductCost(qint32 cost) override;
    void askForData(RpcCall& call) override;
    void showSocketError(const QString& text) override;
    void quitApplication() override;

    // The window's place by XPos and YPos on a desktop of the given size.
    static QPoint infoWindowPosition(const QSize& desktop);

    TcpListener* m_listener;
    RpcEndpoint* m_endpoint = nullptr;
    QLabel* m_firstLineLabel;
    QLabel* m_thirdLineLabel;
    QLabel* m_secondLineLabel;
    QMenu* m_contextMenu;
    QAction* m_aboutAction;
    QAction* m_infoWindowAction;
    QAction* m_debugWindowAction;
    QAction* m_quitAction;
    QSystemTrayIcon* m_okTrayIcon;
    QSystemTrayIcon* m_lowTrayIcon;
    QSystemTrayIcon* m_usedUpTrayIcon;
    QTimer* m_startupTimer;
    DataEntryDialog* m_dataEntryDialog = nullptr;
    DebugWindow* m_debugWindow = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void initialize();
    void placeInfoWindow();
    void shutDown();
    void setShownInTaskBar(bool always);
    void showOnlyTrayIcon(QSystemTrayIcon* visible);

    QString m_programDir;
    bool m_closed = false;
};
