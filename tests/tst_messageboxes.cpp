/*
 * Exercises the program's message, confirmation and input boxes by opening real ones and answering
 * them from within. Each test first queues answers on a BoxAnswerer with Next(), because the box
 * calls block until the box is closed, then compares the results with the texts and button names
 * the answerer recorded. A callback given to Next() receives the open box, the moment at which
 * position, size and content can still be read. Slots ending in _data supply the rows that Qt Test
 * feeds one by one to the slot of the same name.
 */
#include "boxes.h"
#include "platform/application.h"
#include "platform/messageboxes.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QScreen>
#include <QTest>

#include <stdexcept>

// An object whose event handler fails with an error it does not catch.
class Failing : public QObject {
public:
    // Counts only User + 1 events; the throwing User event leaves it at 0.
    int handled = 0;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw std::runtime_error("Datei fehlt");
        if (e->type() == QEvent::User + 1)
            ++handled;
        return QObject::event(e);
    }
};

// Qt Test finds the private slots through the meta-object, so a class with Q_OBJECT defined in a
// .cpp needs the .moc include at the end of the file.
class TestMessageBoxes : public QObject {
    Q_OBJECT
private slots:
    void uncaughtErrorGoesBackToTheLoop() {
        // A full stop is added only where the message lacks one: "Datei fehlt" gains it, while
        // "Schluss." below keeps its single one.
        QCOMPARE(uncaughtErrorText("Datei fehlt"), QString("Datei fehlt.\n\nPress OK to ignore and risk data "
                                                           "corruption.\nPress Cancel to kill the program."));
        QCOMPARE(uncaughtErrorText("Schluss."),
                 QString("Schluss.\n\nPress OK to ignore and risk data corruption.\n"
                         "Press Cancel to kill the program."));
        Failing failing;
        BoxAnswerer boxes;
        boxes.Next("ok");
        // Events of equal priority reach a receiver in posting order, so the throwing one comes
        // first and the counted one arrives only if the loop survives it. postEvent takes
        // ownership, hence the heap allocation.
        QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&failing, new QEvent(QEvent::Type(QEvent::User + 1)));
        QTRY_COMPARE(failing.handled, 1); // the loop went on after OK
        QCOMPARE(boxes.texts, QStringList{uncaughtErrorText("Datei fehlt")});
    }

    void confirmationResults_data() {
        QTest::addColumn<unsigned>("buttons");
        QTest::addColumn<QString>("click");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("offered");
        // The numbers are spelled out rather than taken from the result constants, so renumbering
        // those makes the rows fail.
        QTest::newRow("yes") << unsigned(YesButton | CancelButton) << "ButtonYes" << 6
                             << "ButtonCancel,ButtonYes";
        QTest::newRow("cancel") << unsigned(YesButton | CancelButton) << "ButtonCancel" << 2
                                << "ButtonCancel,ButtonYes";
        // Closing the window counts as cancelling: the same 2 as the Cancel button.
        QTest::newRow("close box") << unsigned(YesButton | CancelButton) << "close" << 2
                                   << "ButtonCancel,ButtonYes";
        QTest::newRow("yes to all") << unsigned(YesButton | CancelButton | YesToAllButton) << "ButtonYesToAll"
                                    << 10 << "ButtonCancel,ButtonYes,ButtonYesToAll";
    }
    void confirmationResults() {
        QFETCH(unsigned, buttons);
        QFETCH(QString, click);
        QFETCH(int, result);
        QFETCH(QString, offered);
        BoxAnswerer boxes;
        QPoint at;
        // The position is copied inside the callback, since the box is already closed when
        // askConfirmationAt returns.
        boxes.Next(click, [&](QWidget* box) { at = box->pos(); });
        QCOMPARE(askConfirmationAt("Kosten?", buttons, 120, 80), result);
        QCOMPARE(at, QPoint(120, 80));
        QCOMPARE(boxes.buttons, QStringList{offered});
    }

    void messageBoxes() {
        BoxAnswerer boxes;
        QPoint at;
        boxes.Next("ButtonOK", [&](QWidget* box) { at = box->pos(); });
        showMessageBoxAt("Hallo", 33, 44);
        QCOMPARE(at, QPoint(33, 44));
        boxes.Next("ButtonOK");
        showMessageBox("Zweite");
        // One answerer collects the texts of all boxes it answered, in the order they opened.
        QCOMPARE(boxes.texts, (QStringList{"Hallo", "Zweite"}));
    }

    // One box of its kind at a time: a call while it is open brings it to the
    // front and returns at once; once it is closed, the next call opens a box.
    void messageBoxOnce() {
        // A QPointer turns null when its widget is destroyed, which is how the check after the
        // block sees that the first box is gone.
        QPointer<QWidget> open;
        bool returnedAtOnce = false;
        {
            BoxAnswerer boxes;
            // The second call is made from inside the first box's callback, while that box is
            // still open. Had it opened a box of its own, the spare answer queued below would
            // close it and "Zweite" would show up in texts, so the test fails instead of hanging.
            boxes.Next("ButtonOK", [&](QWidget*) {
                showMessageBoxOnce(open, "Zweite", "Druckguthaben");
                returnedAtOnce = true;
            });
            boxes.Next("ButtonOK"); // a second box, were one opened
            showMessageBoxOnce(open, "Erste", "Druckguthaben");
            QCOMPARE(boxes.texts, QStringList{"Erste"});
        }
        QVERIFY(returnedAtOnce);
        QVERIFY(!open);
        BoxAnswerer boxes;
        boxes.Next("ButtonOK");
        showMessageBoxOnce(open, "Dritte", "Druckguthaben");
        QCOMPARE(boxes.texts, QStringList{"Dritte"});
    }

    void inputBox() {
        BoxAnswerer boxes;
        // The callback fills in and accepts the dialog itself, as the new text has to be set
        // before it closes.
        boxes.Next("", [](QWidget* w) {
            auto* input = qobject_cast<QInputDialog*>(w);
            input->setTextValue("neu");
            input->accept();
        });
        QString value = "alt";
        QVERIFY(askForText("Titel", "Frage:", value));
        QCOMPARE(value, QString("neu"));
        // Dismissing the dialog returns false and leaves the caller's string alone: it still holds
        // "neu" from the accepted call.
        boxes.Next("close");
        QVERIFY(!askForText("Titel", "Frage:", value));
        QCOMPARE(value, QString("neu"));
    }

    // Texts from the print server, a file or the configuration are shown as the
    // characters they hold, whatever markup they look like, in every kind of box.
    void textsShownAsSent_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("tags and line feed") << "Datei <b>bericht.pdf</b> wurde gedruckt.\nZweite Zeile";
        QTest::newRow("entities") << "<i>Name</i> &amp; mehr:";
        QTest::newRow("image") << "<img src=\"/usr/share/pixmaps/debian-logo.png\"> Bild";
        QTest::newRow("rich text header") << "<!DOCTYPE html><html><body>Seite</body></html>\n2";
        // 12 characters plus 2000 lines of 15 make 30012, with markup at the start, so the
        // scrolling form is checked for literal display too.
        QTest::newRow("long, scrolls") << "<b>fett</b>\n" + QString("Zeile mit Text\n").repeated(2000);
    }
    void textsShownAsSent() {
        QFETCH(QString, text);
        QStringList shown;
        BoxAnswerer boxes;
        const auto note = [&](QWidget* box) { shown << ShownText(box); };
        boxes.Next("ButtonOK", note);
        showMessageBox(text);
        boxes.Next("ButtonOK", note);
        showMessageBoxAt(text, 10, 10);
        boxes.Next("ButtonYes", note);
        QCOMPARE(askConfirmationAt(text, YesButton | CancelButton, 10, 10), int(ResultYes));
        boxes.Next("close", note);
        QString value;
        // The prompt is cut to 200 characters, which shortens only the long row. The recorded text
        // for an input box is its title, hence "Titel" in the last comparison.
        askForText("Titel", text.left(200), value);
        QCOMPARE(shown, (QStringList{text, text, text, text.left(200)}));
        QCOMPARE(boxes.texts, (QStringList{text, text, text, "Titel"}));

        // This call returns while its box is still open, so the test looks for the visible
        // QMessageBox among the top-level widgets and closes it itself.
        showMessageBoxLater(text); // the log-failure box
        QMessageBox* later = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && qobject_cast<QMessageBox*>(w))
                later = static_cast<QMessageBox*>(w);
        QVERIFY(later);
        QCOMPARE(later->textFormat(), Qt::PlainText);
        QCOMPARE(later->text(), text);
        later->close();
    }

    // A text longer than the screen scrolls inside a box that fits the screen,
    // with its buttons in reach; a short one stands in an ordinary message box.
    void longTextsFitTheScreen_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("short") << "Der Auftrag kostet 0,20 Guthabeneinheiten." << false;
        QTest::newRow("20 KB in one line") << QString(20000, QLatin1Char('x')) << true;
        QTest::newRow("400 lines") << QString("Zeile\n").repeated(400) << true;
        // Integer division gives 68266 repeats of 9 characters, 614394 in all, just under 600 KiB.
        QTest::newRow("600 KiB") << QString("Dokument ").repeated(600 * 1024 / 9) << true;
    }
    void longTextsFitTheScreen() {
        QFETCH(QString, text);
        QFETCH(bool, scrolls);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        BoxAnswerer boxes;
        QRect frame, yes;
        bool scrolled = false;
        boxes.Next("ButtonYes", [&](QWidget* box) {
            frame = box->frameGeometry();
            auto* button = box->findChild<QAbstractButton*>("ButtonYes");
            // A button's own position is relative to its parent, so its corner is mapped to global
            // coordinates before being compared with the screen.
            yes = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
            // The presence of the "BoxText" edit tells the scrolling box from the ordinary one.
            scrolled = box->findChild<QPlainTextEdit*>("BoxText") != nullptr;
        });
        // Where the program puts its boxes: near the middle of the screen.
        QCOMPARE(askConfirmationAt(text, YesButton | CancelButton | YesToAllButton, screen.width() / 2 - 150,
                                   screen.height() / 2 - 50),
                 int(ResultYes));
        QCOMPARE(scrolled, scrolls);
        QVERIFY2(
            screen.contains(yes),
            qPrintable(
                QString("button %1,%2 %3x%4").arg(yes.x()).arg(yes.y()).arg(yes.width()).arg(yes.height())));
        // For a short text only the Yes button has to lie on the screen; the whole frame is
        // checked just for scrolling boxes.
        if (scrolls)
            QVERIFY2(screen.contains(frame), qPrintable(QString("box %1,%2 %3x%4")
                                                            .arg(frame.x())
                                                            .arg(frame.y())
                                                            .arg(frame.width())
                                                            .arg(frame.height())));
    }
};

int main(int argc, char** argv) {
    // Widgets need an application object, so it is built before the tests run and outlives them.
    // qExec returns the number of failed tests, making the exit code 0 only when all pass.
    Application app(argc, argv);
    QCoreApplication::setApplicationName("Bolvander");
    TestMessageBoxes test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_messageboxes.moc"
