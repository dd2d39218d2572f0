/*
 * Puts the program's dialogs on top of Qt's own and catches exceptions that escape event handling.
 * The message functions build a box, run it through PrepareBox for its name and window flag, then
 * either block in a nested event loop or, for the later variant, return at once. The object names
 * set on boxes and buttons are fixed strings, independent of the displayed German texts.
 */
#include "platform/toolkit.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <cstdlib>
#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// "Disk full" becomes "Disk full.", then a blank line and the two instructions. The three-argument
// arg() substitutes in one pass, so a "%2" inside the error text stays as it is.
QString UncaughtErrorText(const QString& error) {
    QString message = error;
    if (!message.endsWith(QLatin1Char('.')))
        message += QLatin1Char('.');
    return QStringLiteral(
               "%1%2Press OK to ignore and risk data corruption.%3Press Cancel to kill the program.")
        .arg(message, QStringLiteral("\n\n"), QStringLiteral("\n"));
}

// Qt delivers events through here, so an exception thrown by a handler stops at this point instead
// of unwinding through the event loop.
bool TApplication::notify(QObject* receiver, QEvent* event) {
    QString error;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("Unbekannter Fehler");
    }
    QMessageBox box(QMessageBox::Critical, applicationName(), UncaughtErrorText(error),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setObjectName(QStringLiteral("UncaughtErrorBox"));
    box.button(QMessageBox::Ok)->setObjectName(QStringLiteral("ok"));
    box.button(QMessageBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    // Cancel is also the result of Escape or closing the window. _Exit ends the process without
    // running destructors or atexit handlers.
    if (box.exec() == QMessageBox::Cancel)
        std::_Exit(EXIT_FAILURE);
    return false;
}

static QString BoxTitle() {
    const QString title = QCoreApplication::applicationName();
    return title.isEmpty() ? QStringLiteral("Bolvander") : title;
}

static void PrepareBox(QMessageBox& box) {
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
        ok->setObjectName(QStringLiteral("ButtonOK"));
}

void ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, BoxTitle(), text, QMessageBox::Ok);
    PrepareBox(box);
    box.exec();
}

void ShowMessagePos(const QString& text, int x, int y) {
    QMessageBox box(QMessageBox::NoIcon, BoxTitle(), text, QMessageBox::Ok);
    PrepareBox(box);
    box.move(x, y);
    box.exec();
}

void ShowMessageLater(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, BoxTitle(), text, QMessageBox::Ok);
    PrepareBox(*box);
    // The box lives on the heap because it outlasts this call; closing it deletes it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // A box nobody closed goes with the program.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, [box] { delete box; });
    box->show();
}

// The dialog type and the unnamed int have no effect; buttons is a bit mask of the mb values.
int MessageDlgPos(const QString& text, TMsgDlgType, unsigned buttons, int, int x, int y) {
    QMessageBox box(QMessageBox::Question, BoxTitle(), text, QMessageBox::NoButton);
    box.setObjectName(QStringLiteral("ConfirmationBox"));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QPushButton* yes = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* yesToAll = nullptr;
    if (buttons & mbYes) {
        yes = box.addButton(QMessageBox::Yes);
        yes->setText(QStringLiteral("&Ja"));
        yes->setObjectName(QStringLiteral("ButtonYes"));
    }
    if (buttons & mbCancel) {
        cancel = box.addButton(QMessageBox::Cancel);
        cancel->setText(QStringLiteral("&Abbrechen"));
        cancel->setObjectName(QStringLiteral("ButtonCancel"));
        box.setEscapeButton(cancel);
    }
    if (buttons & mbYesToAll) {
        yesToAll = box.addButton(QMessageBox::YesToAll);
        yesToAll->setText(QStringLiteral("Ja, &alle"));
        yesToAll->setObjectName(QStringLiteral("ButtonYesToAll"));
    }
    if (yes)
        box.setDefaultButton(yes);
    box.move(x, y);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // Buttons not requested stay null, so without the null test a box closed with no button
    // clicked would match one of them.
    if (clicked != nullptr && clicked == yes)
        return mrYes;
    if (clicked != nullptr && clicked == yesToAll)
        return mrYesToAll;
    if (clicked != nullptr && clicked == cancel)
        return mrCancel;
    return mrNone;
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value) {
    QInputDialog dialog;
    dialog.setObjectName(QStringLiteral("InputBox"));
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Abbrechen"));
    // On cancel the caller's value keeps its old content.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = dialog.textValue();
    return true;
}

QSize DesktopSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Covers the whole virtual desktop: two 1920x1080 screens side by side give 3840x1080.
    return screen ? screen->virtualSize() : QSize(0, 0);
}

void CloseModalWidgets() {
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        // A widget that refuses to close would stay active and keep this loop running forever.
        if (QApplication::activeModalWidget() == modal)
            break;
    }
}
