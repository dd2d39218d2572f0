#pragma once

#include "core/constants.h"
#include "core/settings.h"
#include "rpc/rpcendpoint.h"

#include <QList>
#include <QPoint>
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
    void setDialogs(DataEntryDialog* dataEntryDialog, DebugWindow* debugWindow);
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

    // The window's place by its configured x and y on a desktop of the given
    // size: 0 or negative counts from the right or bottom edge.
    static QPoint infoWindowPosition(qint32 x, qint32 y, const QSize& desktop);

    // The configuration this run started with.
    const Settings& settings() const { return m_settings; }
    // The user's credit in hundredths, kUnknownCredit without information.
    qint32 credit() const { return m_creditHundredths; }
    // Sets the credit without refreshing the display (the debug window's
    // balance reload does so, as the design wants).
    void setCredit(qint32 hundredths) { m_creditHundredths = hundredths; }
    // How the info window is shown now: 0 hidden, 1 shown, 2 shown from the
    // first message on; the menu entry and the first message change it.
    qint32 infoWindowMode() const { return m_infoWindowMode; }
    RpcEndpoint* endpoint() const { return m_endpoint; }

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
    void loadConfiguration();
    void applyTrayIconFiles();
    void prepareMenu();
    void startListening();
    void loadBalanceFile();
    void logStart();
    void placeInfoWindow();
    void shutDown();
    void setShownInTaskBar(bool always);
    void showOnlyTrayIcon(QSystemTrayIcon* visible);

    QString m_programDir;
    bool m_closed = false;
    Settings m_settings;
    qint32 m_creditHundredths = kUnknownCredit;
    bool m_infoWindowWanted = false; // the info window is to be visible
    qint32 m_infoWindowMode = 0;
    QPoint m_messageBoxPosition; // top-left corner of the print server's boxes
    // Start-up texts held back until the start-up timer's tick, in order.
    QList<QByteArray> m_deferredStartupMessages;
};
