#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class Boxes;
class Credit;
class InfoWindow;
class Logger;
class QTimer;
class RpcEndpoint;
class TrayPresenter;
struct Settings;
struct Timings;

// The program's start-up steps, in the order main calls them, the start-up
// timer's tick that ends them, and the end step when the info window closes.
// It reads no configuration and starts nothing by itself.
class ProgramSteps final : public QObject {
    Q_OBJECT
public:
    ProgramSteps(const Settings& settings, Logger& log, Credit& credit, TrayPresenter& tray,
                 InfoWindow& infoWindow, RpcEndpoint& endpoint, Boxes& boxes, QObject* parent = nullptr);

    // The start-up tick comes startupTickMs after startStartupTimer.
    void setTimings(const Timings& timings);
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
    // The show that the event loop gives the info window once at start.
    void showAtStart();
    // The start-up timer's tick: the first tray icon, the wait for a tray and the held-back texts.
    void finishStartup();
    // The end step: the info window closed, the program ends by the user.
    void shutDown();

signals:
    // The start-up tick has run: the tray shows the credit, the held-back texts are in the log.
    void startupFinished();

private:
    const Settings& m_settings;
    Logger& m_log;
    Credit& m_credit;
    TrayPresenter& m_tray;
    InfoWindow& m_infoWindow;
    RpcEndpoint& m_endpoint;
    Boxes& m_boxes;
    QTimer* m_startupTimer;
    bool m_shutDown = false;
    // Start-up texts held back until the start-up timer's tick, in order.
    QList<QByteArray> m_deferredStartupMessages;
};
