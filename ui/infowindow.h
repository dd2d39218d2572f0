#pragma once

#include "core/creditlevel.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

class Boxes;
class Credit;
class I3IpcWorkArea;
class QLabel;
class QMenu;
struct Settings;

// The desktop info window: the tiny always-on-top 60x45 window that shows the
// credit's level by its colours. Whether it is visible is one decision,
// shouldBeVisible(), over its mode, a print server's box being open, and the
// desktop having no tray. Closing it ends the program.
class InfoWindow final : public QWidget {
    Q_OBJECT
public:
    InfoWindow(const Settings& settings, const Credit& credit, Boxes& boxes, QWidget* parent = nullptr);

    // The window's place by its configured x and y on a desktop of the given
    // size: 0 or negative counts from the right or bottom edge.
    static QPoint position(qint32 x, qint32 y, const QSize& desktop);
    // The window's place moved just as far as needed to lie inside the area.
    static QPoint keptInside(QPoint place, const QRect& area);

    // The menu a right click on the window opens.
    void setContextMenu(QMenu* menu) { m_contextMenu = menu; }

    // How the window is shown now; the menu entry switches between shown and hidden.
    InfoWindowMode mode() const { return m_mode; }
    void setMode(InfoWindowMode mode);
    // Whether the window is to be visible now: while a print server's box is
    // open, while the desktop has no tray to show the credit, and otherwise
    // as its mode says (any positive mode other than "from the first message
    // on" keeps it once a box has shown it).
    bool shouldBeVisible() const;

    // Lays the window out and shows it at start when its mode says so.
    void showAtStart();
    // A print server's message arrived: "from the first message on" becomes shown.
    void bringInForMessage();
    // Around a print server's box: the window comes to the front with the box
    // and goes back behind ordinary windows after it. It is raised, never
    // activated: the keyboard stays with the box and then with the user's window.
    void raiseForBox();
    void restoreAfterBox();
    // The desktop has no tray (true) or a tray shows the item again (false).
    void setTrayMissing(bool missing);
    // Whether the window stands at its configured place above other windows:
    // on X11 and XWayland, and as a layer-shell surface. Drawn on Wayland
    // without a layer shell, the compositor places and stacks it as it likes.
    bool staysInPlace() const { return m_staysInPlace; }

    // Shows the credit in a box; while that box is open, brings it to the
    // front instead of opening another (a double click on the tray or on the
    // window, or a host's Activate, while the box is open).
    void showCreditBox();

    // Colours the window by the credit's level and puts it behind ordinary windows.
    void followCredit();
    void applyColours();

    // Ends the program: the menu entry "Beenden" and the print server's
    // quitApplication. A close from the window manager is ignored.
    void endProgram();

signals:
    // The mode changed (the menu's check mark follows it).
    void modeChanged(InfoWindowMode mode);
    // The window is closing: the program ends.
    void closing();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Makes the window's visibility what shouldBeVisible() says.
    void updateVisibility();
    // Puts back the two-line caption, the size and the configured place.
    void resetLayout();
    void placeAtConfiguredPlace();
    void setShownInTaskBar(bool always);

    const Settings& m_settings;
    const Credit& m_credit;
    Boxes& m_boxes;
    QMenu* m_contextMenu = nullptr;
    QLabel* m_firstLineLabel;
    QLabel* m_secondLineLabel;
    QLabel* m_thirdLineLabel;

    InfoWindowMode m_mode;
    bool m_boxOpen = false;     // a print server's box is open
    bool m_trayMissing = false; // the desktop has no tray: the window shows the credit
    bool m_keptByBox = false;   // a box has shown the window
    bool m_ending = false;      // endProgram asked for the close
    bool m_closed = false;
    bool m_onLayerShell = false;             // a Wayland layer-shell surface: the compositor places it
    bool m_staysInPlace = true;              // see staysInPlace()
    I3IpcWorkArea* m_barsFreeArea = nullptr; // on i3 and sway under X11 or XWayland
};
