/*
 * Drives the toolkit's message boxes, input box and uncaught-error prompt through a running event
 * loop. A test queues its answers with BoxAnswerer::Next before the call that opens a box, because
 * a modal call returns only once the box is closed. Afterwards it checks the result against what
 * the answerer or a callback recorded. The program has its own main because the tests need a
 * TApplication, which the QTest main macros do not create.
 */
#include "boxes.h"
#include "platform/toolkit.h"

#include <QInputDialog>
#include <QTest>

#include <stdexcept>

// An object whose event handler fails with an error it does not catch.
class Failing : public QObject {
public:
    int handled = 0;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw std::runtime_error("Datei fehlt");
        // Counted separately from the throwing event, so a count of 1 shows that the loop still
        // delivers events after the error.
        if (e->type() == QEvent::User + 1)
            ++handled;
        return QObject::event(e);
    }
};

class TestToolkit : public QObject {
    Q_OBJECT
private slots:
    void uncaughtErrorGoesBackToTheLoop() {
        QCOMPARE(UncaughtErrorText("Datei fehlt"), QString("Datei fehlt.\n\nPress OK to ignore and risk data "
                                                           "corruption.\nPress Cancel to kill the program."));
        // A message that already ends in a full stop gets no second one, while "Datei fehlt" above
        // gains one.
        QCOMPARE(UncaughtErrorText("Schluss."),
                 QString("Schluss.\n\nPress OK to ignore and risk data corruption.\n"
                         "Press Cancel to kill the program."));
        Failing failing;
        BoxAnswerer boxes;
        boxes.Next("ok");
        // Posting only queues the events, so the throw happens inside the loop that QTRY_COMPARE
        // runs. Equal priority keeps them in order: the failing event arrives first, the counted
        // one after it.
        QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&failing, new QEvent(QEvent::Type(QEvent::User + 1)));
        QTRY_COMPARE(failing.handled, 1); // the loop went on after OK
        QCOMPARE(boxes.texts, QStringList{UncaughtErrorText("Datei fehlt")});
    }

    void confirmationResults_data() {
        QTest::addColumn<unsigned>("buttons");
        QTest::addColumn<QString>("click");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("offered");
        QTest::newRow("yes") << unsigned(mbYes | mbCancel) << "ButtonYes" << 6 << "ButtonCancel,ButtonYes";
        QTest::newRow("cancel") << unsigned(mbYes | mbCancel) << "ButtonCancel" << 2
                                << "ButtonCancel,ButtonYes";
        // Closing the box without a button must give 2, the same result as Cancel, so a dismissed
        // confirmation never reads as a yes.
        QTest::newRow("close box") << unsigned(mbYes | mbCancel) << "close" << 2 << "ButtonCancel,ButtonYes";
        QTest::newRow("yes to all") << unsigned(mbYes | mbCancel | mbYesToAll) << "ButtonYesToAll" << 10
                                    << "ButtonCancel,ButtonYes,ButtonYesToAll";
    }
    void confirmationResults() {
        QFETCH(unsigned, buttons);
        QFETCH(QString, click);
        QFETCH(int, result);
        QFETCH(QString, offered);
        BoxAnswerer boxes;
        QPoint at;
        // The position is read in the callback, while the box is still open; the caller gets only
        // the result.
        boxes.Next(click, [&](QWidget* box) { at = box->pos(); });
        QCOMPARE(MessageDlgPos("Kosten?", TMsgDlgType::mtConfirmation, buttons, 0, 120, 80), result);
        QCOMPARE(at, QPoint(120, 80));
        QCOMPARE(boxes.buttons, QStringList{offered});
    }

    void messageBoxes() {
        BoxAnswerer boxes;
        QPoint at;
        boxes.Next("ButtonOK", [&](QWidget* box) { at = box->pos(); });
        ShowMessagePos("Hallo", 33, 44);
        QCOMPARE(at, QPoint(33, 44));
        boxes.Next("ButtonOK");
        ShowMessage("Zweite");
        QCOMPARE(boxes.texts, (QStringList{"Hallo", "Zweite"}));
    }

    void inputBox() {
        BoxAnswerer boxes;
        boxes.Next("", [](QWidget* w) {
            auto* input = qobject_cast<QInputDialog*>(w);
            input->setTextValue("neu");
            input->accept();
        });
        QString value = "alt";
        QVERIFY(InputQuery("Titel", "Frage:", value));
        QCOMPARE(value, QString("neu"));
        boxes.Next("close");
        // A dismissed query returns false and leaves the variable alone, so it still holds "neu"
        // from the accepted query.
        QVERIFY(!InputQuery("Titel", "Frage:", value));
        QCOMPARE(value, QString("neu"));
    }

    void desktopSize() { QVERIFY(DesktopSize().width() > 0 && DesktopSize().height() > 0); }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName("Bolvander");
    TestToolkit test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_toolkit.moc"
