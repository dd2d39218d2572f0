#pragma once

#include "core/creditlevel.h"
#include "core/settings.h"
#include "rpc/callhandler.h"
#include "ui/debugcontrols.h"

#include <QIcon>
#include <QList>
#include <QPoint>
#include <QWidget>

#include <array>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class DataEntryDialog;
class Logger;
class RpcEndpoint;
class TrayIcon;

// The main form: the tiny always-on-top desktop info window, the tray icons and
// their menu, the start-up timer, and the desktop side of the print server's
// calls. It reads no configuration and starts nothing by itself: main hands it
// the settings and calls the start-up steps in their order.
class MainWindow final : public QWidget, public CallHandler, public DebugControls {
    Q_OBJECT
public:
    MainWindow(const Settings& settings, Logger& log, RpcEndpoint& endpoint, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The dialog that askDatas calls are shown in.
    void setDataEntryDialog(DataEntryDialog* dialog) { m_dataEntryDialog = dialog; }

    // Start-up steps, in the order main calls them.
    // Keeps a text back for the log until the start-up timer's tick.
    void holdBackForStartupTick(const QByteArray& text);
    // Loads the tray images that the configuration names in place of the built-in ones.
    void loadTrayIconFiles();
    // Notes whether listening succeeded (a held-back line with debug on).
    void noteListenResult(bool listening);
    // Reads the credit from the balance file; warns by box and log when it cannot.
    void loadBalanceFile();
    // Colours the info window and arms the start-up timer.
    void startStartupTimer();
    // The show that the event loop gives the main form once at start.
    void showAtStart();

    // Quota display.
    void updateTrayIcon();
    void showLowCreditIcon();
    void refreshInfoWindow();
    // The start-up timer's tick: the first tray icon and the held-back texts.
    void finishStartup();
    void showCreditMessage();
    QString creditText() const;
    static QString aboutText();
    // Reads credit and cost from the call's message text; returns the cost.
    qint32 applyMessageAnalysis(RpcCall& call);

    // The window's place by its configured x and y on a desktop of the given
    // size: 0 or negative counts from the right or bottom edge.
    static QPoint infoWindowPosition(qint32 x, qint32 y, const QSize& desktop);

    // CallHandler
    qint32 prepareMessage(RpcCall& call) override;
    void showPrintServerMessage(const QByteArray& text) override;
    CostConfirmation confirmCost(const QByteArray& text) override;
    void deductCost(qint32 cost) override;
    void askForData(RpcCall& call) override;
    void showSocketError(const QString& text) override;
    void quitApplication() override;

    // DebugControls
    void forceTrayIcon(std::optional<CreditLevel> level) override;
    qint32 credit() const override { return m_creditHundredths; }
    void setCredit(qint32 hundredths) override { m_creditHundredths = hundredths; }
    InfoWindowMode infoWindowMode() const override { return m_infoWindowMode; }
    QString allowedPeerAddress() const override;
    void setAllowedPeerAddress(const QString& address) override;
    void showAbout() override;

signals:
    // The menu entry "Debug Window" was chosen.
    void debugWindowRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void prepareMenu();
    void toggleInfoWindow();
    void placeInfoWindow();
    void applyColours();
    void shutDown();
    void setShownInTaskBar(bool always);
    void checkTrayHost();
    void onTrayHostChanged(bool available);
    void raiseForMessageBox();
    void restoreAfterMessageBox();

    const Settings& m_settings;
    Logger& m_log;
    RpcEndpoint& m_endpoint;
    DataEntryDialog* m_dataEntryDialog = nullptr;

    QLabel* m_firstLineLabel;
    QLabel* m_secondLineLabel;
    QLabel* m_thirdLineLabel;
    QMenu* m_contextMenu;
    QAction* m_aboutAction;
    QAction* m_infoWindowAction;
    QAction* m_debugWindowAction;
    QAction* m_quitAction;
    TrayIcon* m_trayIcon;
    // The tray images of the levels, indexed by CreditLevel.
    std::array<QIcon, 3> m_levelIcons;
    std::optional<CreditLevel> m_shownTrayLevel;
    QTimer* m_startupTimer;
    // How long after the start-up tick a tray must have appeared.
    static constexpr int kTrayHostWaitMs = 5000;
    QTimer* m_trayHostTimer;
    // The info window shows the credit because the desktop has no tray.
    bool m_showingInfoWindowForMissingTray = false;

    bool m_closed = false;
    bool m_startupFinished = false; // the start-up tick has come
    qint32 m_creditHundredths = kUnknownCredit;
    bool m_infoWindowWanted = false; // the info window is to be visible
    InfoWindowMode m_infoWindowMode = InfoWindowMode::Hidden;
    QPoint m_messageBoxPosition; // top-left corner of the print server's boxes
    // Start-up texts held back until the start-up timer's tick, in order.
    QList<QByteArray> m_deferredStartupMessages;
};
