#include "ui/infowindow.h"

#include "core/credit.h"
#include "core/settings.h"
#include "platform/displayplatform.h"
#include "platform/i3ipcworkarea.h"
#include "platform/layershell.h"
#include "platform/messageboxes.h"
#include "platform/placement.h"
#include "ui/boxes.h"
#include "ui/outlinedlabel.h"
#include "ui/trayimages.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>

namespace {
// A screen reader meets the info window as a window of its own, named by the
// credit it shows, rather than as a nameless filler around two words.
QAccessibleInterface* accessibleInfoWindow(const QString& className, QObject* object) {
    if (className == QLatin1String("InfoWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

// Installed before any info window exists: the toolkit keeps the first
// interface it makes for a widget, and setting the window's title in its
// constructor already makes one while a screen reader listens.
void installAccessibleInfoWindow() {
    QAccessible::installFactory(&accessibleInfoWindow);
}
Q_CONSTRUCTOR_FUNCTION(installAccessibleInfoWindow)
} // namespace

InfoWindow::InfoWindow(const Settings& settings, const Credit& credit, Boxes& boxes, QWidget* parent)
    : QWidget(parent,
              Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus),
      m_settings(settings), m_credit(credit), m_boxes(boxes), m_mode(settings.infoWindowMode) {
    // In a Wayland session the compositor's X11 window manager may place the
    // window by rules of its own: past the manager, it stands where the
    // configuration puts it, above ordinary windows.
    if (isXWaylandSession())
        setWindowFlag(Qt::X11BypassWindowManagerHint);
    // The window never takes the keyboard: neither when it is shown nor when
    // it comes forward with a print server's box. Otherwise the window
    // manager hands it the focus when the box closes, and what the user types
    // next lands in it instead of the window the user was typing in. Its
    // clicks (the double click, the menu) need no focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("MainForm1"));
    setWindowTitle(QStringLiteral("Bolvander"));
    // Its name says the level and the amount (see applyColours); how to reach
    // the amount and the menu without seeing the window:
    setAccessibleDescription(
        tr("Bolvander: Ein Doppelklick zeigt das Druckguthaben, die rechte Maustaste öffnet das Menü."));
    setAutoFillBackground(true);
    // One fixed size (minimum = maximum): tiling compositors float such a
    // window instead of stretching it over the workspace.
    setFixedSize(60, 45);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (m_contextMenu)
            m_contextMenu->popup(mapToGlobal(at));
    });
    const auto makeLabel = [this](const char* name, int top) {
        // The words edged so that they stay readable on every level colour.
        QLabel* label = new OutlinedLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setGeometry(0, top, 60, 18);
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        label->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(label, &QWidget::customContextMenuRequested, this, [this, label](const QPoint& at) {
            if (m_contextMenu)
                m_contextMenu->popup(label->mapToGlobal(at));
        });
        label->installEventFilter(this);
        return label;
    };
    m_firstLineLabel = makeLabel("Label1", 0);
    m_secondLineLabel = makeLabel("Label3", 18);
    m_thirdLineLabel = makeLabel("Label2", 36);
    m_thirdLineLabel->hide();

    setShownInTaskBar(false);
    // On Wayland the compositor places windows; where it offers layer-shell
    // surfaces the window is one, at the configured corner above windows.
    m_onLayerShell = placeOnLayerShell(this, settings.infoWindowX, settings.infoWindowY);
    m_staysInPlace = m_onLayerShell || !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    // i3 and sway tell X clients nothing of their bars; their IPC does.
    if (!m_onLayerShell && QGuiApplication::platformName() == QLatin1String("xcb") &&
        I3IpcWorkArea::isAvailable()) {
        m_barsFreeArea = new I3IpcWorkArea(this);
        connect(m_barsFreeArea, &I3IpcWorkArea::areaChanged, this, &InfoWindow::placeAtConfiguredPlace);
    }
    connect(&credit, &Credit::changed, this, &InfoWindow::followCredit);
}

QPoint InfoWindow::position(qint32 x, qint32 y, const QSize& desktop) {
    const int left = x > 0 ? x : desktop.width() + x - 60;
    const int top = y > 0 ? y : desktop.height() + y - 45;
    return {left, top};
}

QPoint InfoWindow::keptInside(QPoint place, const QRect& area) {
    if (!area.isValid())
        return place;
    return keptInsideArea(place, area, QSize(60, 45));
}

bool InfoWindow::shouldBeVisible() const {
    if (m_boxOpen || m_trayMissing)
        return true;
    if (m_mode == InfoWindowMode::Shown)
        return true;
    return m_keptByBox && qint32(m_mode) > 0 && m_mode != InfoWindowMode::ShownFromFirstMessage;
}

void InfoWindow::updateVisibility() {
    const bool visible = shouldBeVisible();
    if (visible != isVisible())
        setVisible(visible);
}

void InfoWindow::setMode(InfoWindowMode mode) {
    m_mode = mode;
    updateVisibility();
    emit modeChanged(mode);
}

void InfoWindow::showAtStart() {
    if (shouldBeVisible()) {
        show();
        return;
    }
    resetLayout();
    applyColours();
}

void InfoWindow::bringInForMessage() {
    if (m_mode == InfoWindowMode::ShownFromFirstMessage)
        setMode(InfoWindowMode::Shown);
}

void InfoWindow::raiseForBox() {
    // Where the window can be kept neither on top nor in place, showing it
    // for a box only maps a window that the compositor hands the keyboard
    // (and keeps once the box is gone): it stays as it is.
    if (!m_staysInPlace)
        return;
    m_boxOpen = true;
    setShownInTaskBar(true);
    show();
    raise();
}

void InfoWindow::restoreAfterBox() {
    if (!m_staysInPlace)
        return;
    m_boxOpen = false;
    m_keptByBox = true;
    lower();
    setShownInTaskBar(false);
    updateVisibility();
}

void InfoWindow::setTrayMissing(bool missing) {
    if (m_trayMissing == missing)
        return;
    m_trayMissing = missing;
    // A tray that shows the credit again leaves the window to its mode alone.
    if (!missing)
        m_keptByBox = false;
    updateVisibility();
}

void InfoWindow::showEvent(QShowEvent* event) {
    // Before the window is mapped: no window manager hands it the keyboard.
    keepOutOfKeyboardFocus(this);
    QWidget::showEvent(event);
    resetLayout();
    applyColours();
    // A show that comes while the window is not wanted (the flag change of the
    // box steps shows it again) is taken back once the show is done.
    if (!shouldBeVisible())
        QMetaObject::invokeMethod(this, &InfoWindow::updateVisibility, Qt::QueuedConnection);
}

void InfoWindow::resetLayout() {
    m_firstLineLabel->setText(tr("Druck"));
    m_secondLineLabel->setText(tr("Quota"));
    m_thirdLineLabel->hide();
    placeAtConfiguredPlace();
    lower();
    setShownInTaskBar(false);
}

// The configured place, moved just as far as needed to stay clear of panels
// and bars (the screen's available area leaves them out).
void InfoWindow::placeAtConfiguredPlace() {
    const QPoint place = position(m_settings.infoWindowX, m_settings.infoWindowY, desktopSize());
    const QScreen* screen = QGuiApplication::screenAt(place);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect();
    if (m_barsFreeArea) {
        // Asked anew each time: a bar may have come or gone. The answer
        // places the window again when it differs.
        m_barsFreeArea->refresh();
        const QRect barsFree = m_barsFreeArea->areaAt(place);
        if (barsFree.isValid())
            area = area.isValid() ? area.intersected(barsFree) : barsFree;
    }
    move(keptInside(place, area));
}

void InfoWindow::setShownInTaskBar(bool always) {
    // A layer-shell surface is in no task bar, and a new platform window
    // would lose its layer. On Wayland without one the flag changes nothing
    // a task bar shows, but a new platform window is mapped anew, and the
    // compositor hands it the keyboard.
    if (m_onLayerShell || !m_staysInPlace)
        return;
    const bool tool = !always;
    if (bool(windowFlags() & Qt::Tool) == tool)
        return;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::Tool, tool);
    if (wasVisible)
        QWidget::show();
}

void InfoWindow::applyColours() {
    const quint32 backgrounds[] = {m_settings.okBackgroundBgr, m_settings.lowBackgroundBgr,
                                   m_settings.usedUpBackgroundBgr};
    const quint32 background = backgrounds[int(m_credit.infoWindowLevel())];
    const QColor text = colourFromBgr(m_settings.textColourBgr);
    const QColor back = colourFromBgr(background);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, text);
    setPalette(pal);
    for (QLabel* label : {m_firstLineLabel, m_thirdLineLabel, m_secondLineLabel})
        label->setPalette(pal);
    // What the colour shows, in words for a screen reader; setting a new name
    // tells the reader of the change.
    const QString spoken = m_credit.spokenInfoWindowText();
    if (accessibleName() != spoken)
        setAccessibleName(spoken);
}

void InfoWindow::followCredit() {
    applyColours();
    lower();
}

void InfoWindow::showCreditBox() {
    m_boxes.showMessageOnce(m_credit.boxText(), tr("Druckguthaben"));
}

bool InfoWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == m_firstLineLabel || watched == m_thirdLineLabel || watched == m_secondLineLabel)) {
        showCreditBox();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void InfoWindow::mouseDoubleClickEvent(QMouseEvent*) {
    showCreditBox();
}

void InfoWindow::endProgram() {
    m_ending = true;
    close();
}

void InfoWindow::closeEvent(QCloseEvent* event) {
    // The window manager's close (Alt+F4 after a box brought the window to the
    // front) must not end the program: without debug mode the user has no way
    // to start it again on purpose, and the print server's next confirmation
    // would reach no one. Only endProgram ends it.
    if (!m_ending) {
        event->ignore();
        return;
    }
    if (!m_closed) {
        m_closed = true;
        emit closing();
    }
    event->accept();
    QCoreApplication::exit(0);
}
