#pragma once

#include <QApplication>
#include <QString>

// The application object of the program and of the widget tests.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    // Delivers events; an exception that a handler does not catch ends that
    // handler and is reported in a box: OK goes back to the loop, Cancel ends
    // the program at once.
    bool notify(QObject* receiver, QEvent* event) override;
};

// The text of the box for an uncaught error.
QString uncaughtErrorText(const QString& error);
