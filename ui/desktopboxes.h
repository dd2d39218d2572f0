#pragma once

#include "ui/boxes.h"
#include "ui/dataentrydialog.h"

#include <QPointer>

class Logger;
class QWidget;

// The program's boxes as the desktop's widgets (platform/messageboxes.h) and
// its data-entry dialog. Each box that waits runs the toolkit's nested loop,
// in which sockets and timers go on being served.
class DesktopBoxes final : public Boxes {
public:
    // log: the data-entry dialog's trace lines.
    explicit DesktopBoxes(Logger& log);

    void showMessage(const QString& text) override;
    void showPlacedMessage(const QString& text, const BoxPlacement& place, const QString& accessibleName) override;
    void showMessageOnce(const QString& text, const QString& accessibleName) override;
    void showMessageLater(const QString& text) override;
    int askConfirmation(const QString& text, unsigned buttons, const BoxPlacement& place,
                        const QString& accessibleName) override;
    bool askForText(const QString& caption, const QString& prompt, QString& value) override;
    void askForData(QList<AskItem>& items) override;
    void closeAll() override;

    DataEntryDialog& dataEntryDialog() { return m_dataEntryDialog; }

private:
    DataEntryDialog m_dataEntryDialog;
    QPointer<QWidget> m_onceBox; // the open box of showMessageOnce, if one is open
};
