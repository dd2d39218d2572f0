#pragma once

#include "rpc/callhandler.h"

#include <QPoint>

class DataEntryDialog;
class InfoWindow;
struct Settings;

// The desktop side of the print server's calls: its messages and cost
// confirmations as boxes at their fixed place, with the info window raised
// around them; askDatas in the data-entry dialog; the socket error box; and
// the end of the program when the print server asks for it.
class DesktopCallHandler final : public CallHandler {
public:
    DesktopCallHandler(const Settings& settings, InfoWindow& infoWindow, DataEntryDialog& dataEntryDialog);

    void prepareForMessage(const QByteArray& text) override;
    void showMessage(const QByteArray& text) override;
    CostConfirmation confirmCost(const QByteArray& text) override;
    void askForData(QList<AskItem>& items) override;
    void showSocketError(const QString& text) override;
    void quitApplication() override;

private:
    const Settings& m_settings;
    InfoWindow& m_infoWindow;
    DataEntryDialog& m_dataEntryDialog;
    QPoint m_messageBoxPosition; // top-left corner of the print server's boxes
};
