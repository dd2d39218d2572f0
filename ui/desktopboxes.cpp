/*
 * Forwards the calls of the Boxes interface to the desktop's message box functions, and askForData
 * to the data-entry dialog held here. The one other state is m_onceBox, handed to each
 * showMessageOnce call; as a QPointer it turns null by itself when the box is destroyed.
 */
#include "ui/desktopboxes.h"

#include "platform/messageboxes.h"

#include <QWidget>

DesktopBoxes::DesktopBoxes(Logger& log) : m_dataEntryDialog(log) {}

void DesktopBoxes::showMessage(const QString& text) {
    showMessageBox(text);
}

void DesktopBoxes::showPlacedMessage(const QString& text, const BoxPlacement& place,
                                     const QString& accessibleName) {
    showMessageBoxPlaced(text, place, accessibleName);
}

void DesktopBoxes::showMessageOnce(const QString& text, const QString& accessibleName) {
    showMessageBoxOnce(m_onceBox, text, accessibleName);
}

void DesktopBoxes::showMessageLater(const QString& text) {
    showMessageBoxLater(text);
}

int DesktopBoxes::askConfirmation(const QString& text, unsigned buttons, const BoxPlacement& place,
                                  const QString& accessibleName) {
    return askConfirmationPlaced(text, buttons, place, accessibleName);
}

bool DesktopBoxes::askForText(const QString& caption, const QString& prompt, QString& value) {
    // The leading :: picks the free function; without it the name would find this method, which
    // would call itself without end.
    return ::askForText(caption, prompt, value);
}

void DesktopBoxes::askForData(QList<AskItem>& items) {
    m_dataEntryDialog.askFor(items);
}

void DesktopBoxes::closeAll() {
    closeModalWidgets();
}
