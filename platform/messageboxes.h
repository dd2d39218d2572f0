#pragma once

#include "platform/boxoptions.h"

#include <QPointer>
#include <QSize>
#include <QString>

class QLabel;
class QWidget;
class QLineEdit;

// What the program needs of the widget toolkit's boxes: message boxes, the
// confirmation box, the input box, labels and masked fields, and the size of
// the desktop. Every text they show is plain text: what comes from the print
// server, a file or the configuration is shown as the characters it holds,
// never as markup.

// Every box has a name for screen readers besides its title (which says
// "Bolvander" only): the program's own messages are "Meldung von Bolvander";
// the boxes that show someone else's words take the name the caller gives
// (accessibleName). The buttons of a confirmation tell what they do.

// Message box with one OK button, centred on the screen.
void showMessageBox(const QString& text);
// Message box with one OK button, centred, of which one is open at a time:
// while the box that openBox points to is open, another call brings that box
// to the front and returns at once instead of opening a second one.
void showMessageBoxOnce(QPointer<QWidget>& openBox, const QString& text, const QString& accessibleName);
// Message box with one OK button and its top-left corner at (x, y), moved
// just as far as needed to lie on the primary screen.
void showMessageBoxAt(const QString& text, int x, int y);
// Message box with one OK button, where the placement puts it.
void showMessageBoxPlaced(const QString& text, const BoxPlacement& place, const QString& accessibleName);
// Message box that does not wait: the caller goes on at once.
void showMessageBoxLater(const QString& text);
// Confirmation box with the given buttons, top-left corner at (x, y) as for
// showMessageBoxAt; returns ResultYes, ResultCancel or ResultYesToAll.
int askConfirmationAt(const QString& text, unsigned buttons, int x, int y);
// Confirmation box as askConfirmationAt, where the placement puts it.
int askConfirmationPlaced(const QString& text, unsigned buttons, const BoxPlacement& place,
                          const QString& accessibleName);
// Input box with caption, prompt and a text to edit; false when cancelled.
bool askForText(const QString& caption, const QString& prompt, QString& value);
// Size of the whole desktop, all screens together.
QSize desktopSize();
// A label that shows its text as the characters it holds: never as markup.
QLabel* createPlainTextLabel(const QString& text, QWidget* parent);
// Masks the field's input with "*" (masked) or shows it as typed.
void setPasswordMasked(QLineEdit* edit, bool masked);
// Closes every open modal box and dialog (their nested loops return).
void closeModalWidgets();
