#pragma once

#include "rpc/callhandler.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class Boxes;
class InfoWindow;
struct Settings;

// Where a print server's box of the given size goes on screens with these
// rectangles (desktop coordinates): the configured point, half the whole
// desktop's width less 150 and half its height less 50, while the box lies
// there wholly on one screen; otherwise centred on the primary screen, its
// top-left corner kept on that screen when the box is larger.
QPoint printServerBoxPosition(const QList<QRect>& screens, const QRect& primary, QSize boxSize);

// The desktop side of the print server's calls: its messages and cost
// confirmations as boxes placed by printServerBoxPosition on the screens as
// they are when each box is shown (a laptop may be docked), with the info window raised
// around them; askDatas in the data-entry dialog; the socket error box; and
// the end of the program when the print server asks for it, which closes the
// boxes still open.
class DesktopCallHandler final : public CallHandler {
public:
    DesktopCallHandler(const Settings& settings, InfoWindow& infoWindow, Boxes& boxes);

    void prepareForMessage(const QByteArray& text) override;
    void showMessage(const QByteArray& text) override;
    CostConfirmation confirmCost(const QByteArray& text) override;
    void askForData(QList<AskItem>& items) override;
    void showSocketError(const QString& text) override;
    void quitApplication() override;

private:
    const Settings& m_settings;
    InfoWindow& m_infoWindow;
    Boxes& m_boxes;
};
