#include "ui/desktopcallhandler.h"

#include "core/settings.h"
#include "platform/messageboxes.h"
#include "ui/dataentrydialog.h"
#include "ui/infowindow.h"

DesktopCallHandler::DesktopCallHandler(const Settings& settings, InfoWindow& infoWindow,
                                       DataEntryDialog& dataEntryDialog)
    : m_settings(settings), m_infoWindow(infoWindow), m_dataEntryDialog(dataEntryDialog) {
    const QSize desktop = desktopSize();
    m_messageBoxPosition = QPoint(desktop.width() / 2 - 150, desktop.height() / 2 - 50);
}

void DesktopCallHandler::prepareForMessage(const QByteArray&) {
    m_infoWindow.bringInForMessage();
}

void DesktopCallHandler::showMessage(const QByteArray& text) {
    m_infoWindow.raiseForBox();
    showMessageBoxAt(QString::fromUtf8(text), m_messageBoxPosition.x(), m_messageBoxPosition.y());
    m_infoWindow.restoreAfterBox();
}

CostConfirmation DesktopCallHandler::confirmCost(const QByteArray& text) {
    m_infoWindow.raiseForBox();
    const unsigned buttons =
        YesButton | CancelButton | (m_settings.offerYesToAll ? unsigned(YesToAllButton) : 0u);
    const int result = askConfirmationAt(QString::fromUtf8(text), buttons, m_messageBoxPosition.x(),
                                         m_messageBoxPosition.y());
    m_infoWindow.restoreAfterBox();
    switch (result) {
    case ResultYes:
        return CostConfirmation::Yes;
    case ResultYesToAll:
        return CostConfirmation::YesToAll;
    case ResultCancel:
        return CostConfirmation::Cancel;
    default:
        return CostConfirmation::None;
    }
}

void DesktopCallHandler::askForData(QList<AskItem>& items) {
    m_dataEntryDialog.askFor(items);
}

void DesktopCallHandler::showSocketError(const QString& text) {
    showMessageBox(text);
}

void DesktopCallHandler::quitApplication() {
    closeModalWidgets();
    m_infoWindow.endProgram();
}
