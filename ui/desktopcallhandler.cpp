/*
 * Carries the print server's calls to the info window and the boxes. Messages and cost
 * confirmations run between raiseForBox and restoreAfterBox, so the window stays raised while the
 * box waits for the user. Both pass a placement function instead of a point, because the place
 * depends on the box's size and on the screens at that moment.
 */
#include "ui/desktopcallhandler.h"

#include "core/settings.h"
#include "ui/boxes.h"
#include "ui/infowindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

QPoint printServerBoxPosition(const QList<QRect>& screens, const QRect& primary, QSize boxSize) {
    QRect desktop;
    for (const QRect& screen : screens)
        desktop = desktop.united(screen);
    // One 1920x1080 screen gives (810, 490). Two side by side give (1770, 490), where a 300x100
    // box would straddle both, so it goes to (810, 490) on a primary screen at the origin.
    const QPoint configured =
        desktop.topLeft() + QPoint(desktop.width() / 2 - 150, desktop.height() / 2 - 50);
    // The united rectangle can also cover gaps that belong to no screen, so the whole box is
    // tested against each screen.
    const QRect there(configured, boxSize);
    if (std::any_of(screens.begin(), screens.end(),
                    [&](const QRect& screen) { return screen.contains(there); }))
        return configured;
    // For a box larger than the screen the offset would be negative; max keeps it at 0.
    return {primary.left() + std::max(0, (primary.width() - boxSize.width()) / 2),
            primary.top() + std::max(0, (primary.height() - boxSize.height()) / 2)};
}

namespace {
// The placement of a print server's box on the screens as they are now.
BoxPlacement onTheScreensNow() {
    return [](QSize boxSize) {
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens << screen->geometry();
        const QScreen* primary = QGuiApplication::primaryScreen();
        // Without a primary screen the empty rectangle puts the fallback at (0, 0).
        return printServerBoxPosition(screens, primary ? primary->geometry() : QRect(), boxSize);
    };
}
} // namespace

DesktopCallHandler::DesktopCallHandler(const Settings& settings, InfoWindow& infoWindow, Boxes& boxes)
    : m_settings(settings), m_infoWindow(infoWindow), m_boxes(boxes) {}

// Changes something only in the mode ShownFromFirstMessage, which becomes Shown; the text plays no
// part.
void DesktopCallHandler::prepareForMessage(const QByteArray&) {
    m_infoWindow.bringInForMessage();
}

void DesktopCallHandler::showMessage(const QByteArray& text) {
    m_infoWindow.raiseForBox();
    m_boxes.showPlacedMessage(
        QString::fromUtf8(text), onTheScreensNow(),
        QCoreApplication::translate("DesktopCallHandler", "Nachricht des Druckservers"));
    m_infoWindow.restoreAfterBox();
}

CostConfirmation DesktopCallHandler::confirmCost(const QByteArray& text) {
    m_infoWindow.raiseForBox();
    const unsigned buttons =
        YesButton | CancelButton | (m_settings.offerYesToAll ? unsigned(YesToAllButton) : 0u);
    const int result =
        m_boxes.askConfirmation(QString::fromUtf8(text), buttons, onTheScreensNow(),
                                QCoreApplication::translate("DesktopCallHandler", "Druckkosten bestätigen"));
    m_infoWindow.restoreAfterBox();
    switch (result) {
    case ResultYes:
        return CostConfirmation::Yes;
    case ResultYesToAll:
        return CostConfirmation::YesToAll;
    case ResultCancel:
        return CostConfirmation::Cancel;
    // Any result besides the three answers becomes None, so it never passes for a consent.
    default:
        return CostConfirmation::None;
    }
}

void DesktopCallHandler::askForData(QList<AskItem>& items) {
    m_boxes.askForData(items);
}

void DesktopCallHandler::showSocketError(const QString& text) {
    m_boxes.showMessage(text);
}

void DesktopCallHandler::quitApplication() {
    // Open boxes are closed before endProgram, which closes the info window and exits the event
    // loop.
    m_boxes.closeAll();
    m_infoWindow.endProgram();
}
