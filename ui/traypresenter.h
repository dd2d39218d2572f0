#pragma once

#include "core/creditlevel.h"

#include <QIcon>
#include <QObject>

#include <array>
#include <optional>

class Boxes;
class Credit;
class InfoWindow;
class Logger;
class QAction;
class QMenu;
class QTimer;
class TrayIcon;
struct Settings;
struct Timings;

// The tray item and its menu: the item shows the credit's level by its image
// and hint and follows the credit; the menu (also the info window's) offers
// the about box, the info window, the debug window and quitting. When no tray
// shows the item some seconds after start-up, the info window shows the credit
// until a tray appears.
class TrayPresenter final : public QObject {
    Q_OBJECT
public:
    TrayPresenter(const Settings& settings, Logger& log, const Credit& credit, InfoWindow& infoWindow,
                  Boxes& boxes, QObject* parent = nullptr);
    ~TrayPresenter() override;
    // A tray has trayWaitMs from the start-up tick to show the item.
    void setTimings(const Timings& timings);

    // Loads the tray images that the configuration names in place of the built-in ones.
    void loadIconFiles();
    // The tray image of a level, built in or from the configuration.
    QIcon levelIcon(CreditLevel level) const { return m_levelIcons[int(level)]; }
    // Shows the credit's level in the tray.
    void showCreditLevel();
    // Shows the image of the level, or hides the item (nullopt), whatever the
    // credit says; the same level shown again tells the host nothing.
    void showTrayLevel(std::optional<CreditLevel> level);
    // From the start-up tick on: a tray must show the item within the tray wait.
    void startWatchingHost();

    // The about box and its text.
    void showAbout();
    static QString aboutText();

signals:
    // The menu entry "Debug Window" was chosen.
    void debugWindowRequested();

private:
    void checkTrayHost();
    void onTrayHostChanged(bool available);

    const Settings& m_settings;
    Logger& m_log;
    const Credit& m_credit;
    InfoWindow& m_infoWindow;
    Boxes& m_boxes;

    QMenu* m_contextMenu; // owned by the info window, which outlives the presenter
    QAction* m_aboutAction;
    QAction* m_infoWindowAction;
    QAction* m_debugWindowAction;
    QAction* m_quitAction;
    TrayIcon* m_trayIcon;
    // The tray images of the levels, indexed by CreditLevel.
    std::array<QIcon, 3> m_levelIcons;
    std::optional<CreditLevel> m_shownLevel;
    // How long after the start-up tick a tray must have appeared.
    QTimer* m_trayHostTimer;
    bool m_watchingHost = false;
};
