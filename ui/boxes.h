#pragma once

#include "platform/boxoptions.h"
#include "wire/askitem.h"

#include <QList>
#include <QString>

// The boxes through which the program tells the user something or asks for an
// answer: messages, the cost confirmation, the input box and the data-entry
// dialog. A box that waits returns once it is answered; meanwhile the event
// loop goes on, so connections, timers and other calls are served while it
// is open. Every text is shown as the characters it holds, never as markup.
// DesktopBoxes shows them as the desktop's widgets; the objects that show
// boxes know only this face.
class Boxes {
public:
    virtual ~Boxes() = default;
    // A message with one OK button, centred on the screen.
    virtual void showMessage(const QString& text) = 0;
    // A message with one OK button, where the placement puts it. A box that
    // shows someone else's words has the name a screen reader reads for it
    // (accessibleName) besides its title.
    virtual void showPlacedMessage(const QString& text, const BoxPlacement& place,
                                   const QString& accessibleName) = 0;
    // A message with one OK button, centred, of which one is open at a time:
    // while it is open, another call brings it to the front and returns at
    // once instead of opening a second one.
    virtual void showMessageOnce(const QString& text, const QString& accessibleName) = 0;
    // A message that does not wait: the caller goes on at once.
    virtual void showMessageLater(const QString& text) = 0;
    // The confirmation box with the given buttons (MessageButton), where the
    // placement puts it; returns ResultYes, ResultCancel or ResultYesToAll,
    // or ResultNone when it was closed without one of them.
    virtual int askConfirmation(const QString& text, unsigned buttons, const BoxPlacement& place,
                                const QString& accessibleName) = 0;
    // The input box with caption, prompt and a text to edit; false when cancelled.
    virtual bool askForText(const QString& caption, const QString& prompt, QString& value) = 0;
    // The data-entry dialog for the items; what stands in the fields is written
    // back into their values, whichever way the dialog is closed.
    virtual void askForData(QList<AskItem>& items) = 0;
    // Closes every open box and dialog: the calls that wait for them return.
    virtual void closeAll() = 0;
};
