#pragma once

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

// Modal results of the confirmation box.
enum DialogResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrYesToAll = 10 };

// Buttons of the confirmation box.
enum MessageButton : unsigned { mbYes = 1u << 0, mbCancel = 1u << 1, mbYesToAll = 1u << 2 };

enum class TMsgDlgType { mtConfirmation };

// Message box with one OK button, centred on the screen.
void ShowMessage(const QString& text);
// Message box with one OK button and its top-left corner at (x, y).
void ShowMessagePos(const QString& text, int x, int y);
// Message box that does not wait: the caller goes on at once.
void ShowMessageLater(const QString& text);
// Confirmation box with the given buttons, top-left corner at (x, y); returns
// mrYes, mrCancel or mrYesToAll.
int MessageDlgPos(const QString& text, TMsgDlgType type, unsigned buttons, int helpContext, int x, int y);
// Input box with caption, prompt and a text to edit; false when cancelled.
bool InputQuery(const QString& caption, const QString& prompt, QString& value);
// Size of the whole desktop, all screens together.
QSize DesktopSize();
// A label that shows its text as the characters it holds: never as markup.
QLabel* CreateLabel(const QString& text, QWidget* parent);
// Masks the field's input with "*" (masked) or shows it as typed.
void SetPasswordChar(QLineEdit* edit, bool masked);
// Closes every open modal box and dialog (their nested loops return).
void CloseModalWidgets();
