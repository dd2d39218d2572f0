/*
 * Puts a last catch around Qt's event delivery: what a handler throws is turned into text and
 * shown in a modal box, and the answer decides between going on and ending the process.
 */
#include "platform/application.h"

#include <QMessageBox>
#include <QPushButton>

#include <cstdlib>
#include <exception>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

QString uncaughtErrorText(const QString& error) {
    QString message = error;
    if (!message.endsWith(QLatin1Char('.')))
        message += QLatin1Char('.');
    // The arg overload with several strings fills the markers in one pass, so a "%1" inside the
    // error text stays as it is.
    return QStringLiteral(
               "%1%2Press OK to ignore and risk data corruption.%3Press Cancel to kill the program.")
        .arg(message, QStringLiteral("\n\n"), QStringLiteral("\n"));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    QString error;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("Unbekannter Fehler");
    }
    QMessageBox box(QMessageBox::Critical, applicationName(), uncaughtErrorText(error),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setObjectName(QStringLiteral("UncaughtErrorBox"));
    box.button(QMessageBox::Ok)->setObjectName(QStringLiteral("ok"));
    box.button(QMessageBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    // The buttons are named as the text names them, whatever language Qt's
    // own texts are in.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
    // Escape counts as Cancel. _Exit runs no destructors and no atexit handlers, so nothing
    // buffered is flushed and no further code meets the damaged state.
    if (box.exec() == QMessageBox::Cancel)
        std::_Exit(EXIT_FAILURE);
    // The event counts as not handled.
    return false;
}
