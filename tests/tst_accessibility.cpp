#include "boxes.h"
#include "program.h"
#include "ui/outlinedlabel.h"

#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <cmath>
#include <optional>

namespace {

// What a screen reader is told of a widget: its role, name and description.
struct Spoken {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    bool passwordField = false;
};

Spoken spokenOf(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face)
        return {};
    return {face->role(), face->text(QAccessible::Name), face->text(QAccessible::Description),
            bool(face->state().passwordEdit)};
}

// WCAG 2's relative luminance and contrast ratio, computed here from the
// pixels on their own, not with the program's helper.
double luminance(QRgb pixel) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int channelDistance(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

QRgb mostFrequent(const QList<QRgb>& pixels) {
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = 0;
    for (QRgb p : pixels) {
        if (++counts[p] > bestCount) {
            bestCount = counts[p];
            best = p;
        }
    }
    return best;
}

// The words of a rendered window against what lies directly behind them.
// The letters are the pixels of the text's own colour (in strokes); what is behind them
// is the colour met most often within two pixels around the letters (an
// outline where one is drawn, the window's ground where not).
struct WordsOnGround {
    int letterPixels = 0;
    QRgb letters = 0;
    QRgb behind = 0;
    double ratio = 0;
};

WordsOnGround measureWords(const QImage& image, QRgb textColour) {
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const auto ofText = [&](int x, int y) {
        return img.rect().contains(x, y) && channelDistance(img.pixel(x, y), textColour) <= 8;
    };
    // A letter's stroke is wider than a pixel; a lone pixel of the text's
    // colour is a blend at some other edge (an outline's rim on the ground).
    const auto isLetter = [&](int x, int y) {
        return ofText(x, y) && (ofText(x - 1, y) || ofText(x + 1, y) || ofText(x, y - 1) || ofText(x, y + 1));
    };
    QList<QRgb> letterPixels, around;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (isLetter(x, y)) {
                letterPixels << img.pixel(x, y);
                continue;
            }
            bool nearLetter = false;
            for (int dy = -2; dy <= 2 && !nearLetter; ++dy)
                for (int dx = -2; dx <= 2 && !nearLetter; ++dx)
                    nearLetter = isLetter(x + dx, y + dy);
            if (nearLetter)
                around << img.pixel(x, y);
        }
    }
    WordsOnGround m;
    m.letterPixels = int(letterPixels.size());
    if (letterPixels.isEmpty() || around.isEmpty())
        return m;
    m.letters = mostFrequent(letterPixels);
    m.behind = mostFrequent(around);
    m.ratio = contrast(m.letters, m.behind);
    return m;
}

QByteArray bgr(QRgb rgb) {
    return "$" +
           QByteArray::number((qBlue(rgb) << 16) | (qGreen(rgb) << 8) | qRed(rgb), 16).rightJustified(6, '0');
}

} // namespace

// What a screen reader reads of the program's windows, and whether the info
// window's words can be read on their ground.
class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    // The info window's words against what is directly behind them, at the
    // default colours and at configured ones, read from the rendered pixels.
    void infoWindowWordsStandOut_data() {
        QTest::addColumn<QRgb>("ground");
        QTest::addColumn<QRgb>("text");
        QTest::addColumn<qint32>("credit"); // in hundredths; picks the level and so the ground
        const QRgb white = qRgb(255, 255, 255);
        QTest::newRow("default green") << qRgb(0, 128, 0) << white << 1250;
        QTest::newRow("default yellow") << qRgb(255, 255, 0) << white << 150;
        QTest::newRow("default red") << qRgb(255, 0, 0) << white << 0;
        QTest::newRow("black on dark blue") << qRgb(0, 0, 96) << qRgb(0, 0, 0) << 150;
        QTest::newRow("light grey on white") << white << qRgb(221, 221, 221) << 150;
        QTest::newRow("mid grey on grey") << qRgb(119, 119, 119) << qRgb(128, 128, 128) << 150;
        QTest::newRow("blue on red") << qRgb(255, 0, 0) << qRgb(0, 0, 255) << 0;
    }
    void infoWindowWordsStandOut() {
        QFETCH(QRgb, ground);
        QFETCH(QRgb, text);
        QFETCH(qint32, credit);
        // Every level gets the ground of the row, so the level picks nothing but the words' place.
        const QByteArray g = bgr(ground);
        Program p(
            Config("", "Info=1\ngruen=" + g + "\ngelb=" + g + "\nrot=" + g + "\nFontFarbe=" + bgr(text)));
        p.Start();
        p.credit->setAmount(credit);
        QVERIFY(QTest::qWaitForWindowExposed(p.info));
        const QImage image = p.info->grab().toImage();
        const WordsOnGround words = measureWords(image, text);
        qInfo("%s: %d letter pixels %s on %s, contrast %.2f:1 (ground alone: %.2f:1)",
              QTest::currentDataTag(), words.letterPixels, qPrintable(QColor(words.letters).name()),
              qPrintable(QColor(words.behind).name()), words.ratio, contrast(text, ground));
        QVERIFY2(words.letterPixels >= 30, "the words are drawn in their configured colour");
        QCOMPARE(channelDistance(words.letters, text) <= 8, true);
        QVERIFY2(words.ratio >= 4.5, qPrintable(QString::number(words.ratio)));
        // The window's ground keeps its configured colour around the words.
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (const QPoint corner : {QPoint(0, 0), QPoint(rgb.width() - 1, rgb.height() - 1)})
            QCOMPARE(QColor(rgb.pixel(corner)), QColor(ground));
    }

    // The outline takes black or white, whichever stands out more against the
    // text's colour; for any colour that is at least 4.5:1.
    void outlineStandsOutAgainstAnyTextColour() {
        double weakest = 21;
        for (int r = 0; r < 256; r += 15)
            for (int g = 0; g < 256; g += 15)
                for (int b = 0; b < 256; b += 15) {
                    const QColor colour(r, g, b);
                    weakest =
                        std::min(weakest, contrast(colour.rgb(), OutlinedLabel::outlineColour(colour).rgb()));
                }
        qInfo("weakest contrast of text and outline: %.2f:1", weakest);
        QVERIFY(weakest >= 4.5);
    }

    // The info window is a window named by its level and amount, in the
    // configured unit, whatever changes the credit.
    void infoWindowNameFollowsTheCredit() {
        Program p(Config("GHE-String=Euro", "Info=1"));
        p.Start();
        const Spoken at = spokenOf(p.info);
        QCOMPARE(at.role, QAccessible::Window);
        QCOMPARE(at.name, QString("Druckguthaben: keine Information verfügbar"));
        QVERIFY(at.description.contains("Doppelklick"));

        const struct {
            qint32 credit;
            const char* spoken;
        } steps[] = {
            {1250, "Druckguthaben ausreichend: 12.50 Euro"}, {150, "Druckguthaben gering: 1.50 Euro"},
            {0, "Druckguthaben ausgeschöpft: 0.00 Euro"},    {-50, "Druckguthaben gering: -0.50 Euro"},
            {200, "Druckguthaben ausreichend: 2.00 Euro"}, // at the threshold the window's colour is ok
        };
        for (const auto& step : steps) {
            p.credit->setAmount(step.credit);
            QCOMPARE(spokenOf(p.info).name, QString::fromUtf8(step.spoken));
        }
        // A confirmed cost changes it too.
        p.credit->deduct(75);
        QCOMPARE(spokenOf(p.info).name, QString("Druckguthaben gering: 1.25 Euro"));
    }

    // Each box is named by what it is, beside its title "Bolvander", and
    // carries the program's icon; a cost confirmation's buttons tell what
    // they do.
    void boxesAreNamedAndCarryTheIcon() {
        Program p(Config("AlleErlauben=1"));
        p.desktopBoxes = true; // the desktop's own widgets are read
        p.Start();
        QVERIFY(!QApplication::windowIcon().isNull());
        struct Seen {
            Spoken box;
            QHash<QString, Spoken> buttons;
            qint64 icon = 0;
        };
        QList<Seen> seen;
        const auto note = [&seen](QWidget* box) {
            Seen s{spokenOf(box), {}, box->windowIcon().cacheKey()};
            for (QPushButton* b : box->findChildren<QPushButton*>())
                s.buttons[b->objectName()] = spokenOf(b);
            seen << s;
        };
        BoxAnswerer boxes;
        boxes.Next("ButtonOK", note);
        p.handler->showMessage("Der Drucker im Raum 1 ist außer Betrieb.");
        boxes.Next("ButtonCancel", note);
        p.handler->confirmCost("Ihr Auftrag wird 0,40 Guthabeneinheiten kosten. Soll er gedruckt werden?");
        boxes.Next("ButtonOK", note);
        p.credit->setAmount(150);
        p.info->showCreditBox();
        boxes.Next("ButtonOK", note);
        p.tray->showAbout();
        QCOMPARE(seen.size(), 4);

        QCOMPARE(seen[0].box.name, QString("Nachricht des Druckservers"));
        QCOMPARE(seen[1].box.name, QString("Druckkosten bestätigen"));
        QCOMPARE(seen[2].box.name, QString("Druckguthaben"));
        QCOMPARE(seen[3].box.name, QString("Meldung von Bolvander"));
        for (const Seen& s : seen) {
            QCOMPARE(s.box.role, QAccessible::AlertMessage);
            QCOMPARE(s.icon, QApplication::windowIcon().cacheKey());
        }
        QCOMPARE(seen[0].buttons.value("ButtonOK").name, QString("OK"));
        const QHash<QString, Spoken>& confirm = seen[1].buttons;
        QCOMPARE(confirm.value("ButtonYes").name, QString("Ja"));
        QCOMPARE(confirm.value("ButtonYes").description, QString("Den Auftrag drucken"));
        QCOMPARE(confirm.value("ButtonCancel").name, QString("Abbrechen"));
        QCOMPARE(confirm.value("ButtonCancel").description, QString("Den Auftrag nicht drucken"));
        QCOMPARE(confirm.value("ButtonYesToAll").name, QString("Ja, alle"));
        QVERIFY(confirm.value("ButtonYesToAll").description.contains("alle weiteren Aufträge"));
        QVERIFY(seen[1].box.description.startsWith("Ja druckt den Auftrag"));
    }

    // A text too long for a message box scrolls in a view that a screen reader
    // names and a keyboard user can read line by line.
    void longMessageIsReadInANamedView() {
        Program p(Config(""));
        p.desktopBoxes = true; // the desktop's own widgets are read
        p.Start();
        Spoken view, box;
        Qt::TextInteractionFlags flags;
        BoxAnswerer boxes;
        boxes.Next("ButtonOK", [&](QWidget* b) {
            box = spokenOf(b);
            auto* text = b->findChild<QPlainTextEdit*>("BoxText");
            view = spokenOf(text);
            flags = text->textInteractionFlags();
        });
        p.handler->showMessage(QByteArray("Zeile\n").repeated(5000));
        QCOMPARE(box.name, QString("Nachricht des Druckservers"));
        QCOMPARE(view.name, QString("Text der Meldung"));
        QVERIFY(flags & Qt::TextSelectableByKeyboard);
    }

    // The data-entry dialog's fields are named by their prompts; a masked one
    // is a password field; a prompt of any length gives a name of one line.
    void dataEntryFieldsAreNamedByTheirPrompts() {
        Program p(Config(""));
        p.desktopBoxes = true; // the desktop's own widgets are read
        p.Start();
        const QByteArray longPrompt = QByteArray("Sehr lange Frage\n").repeated(100);
        QList<AskItem> items{
            {"Benutzername:", "login", "anna"}, {"Kennwort:", "password", ""}, {longPrompt, "note", ""}};
        QList<Spoken> fields;
        Spoken dialog, ok;
        BoxAnswerer boxes;
        boxes.Next("Button1", [&](QWidget* d) {
            dialog = spokenOf(d);
            ok = spokenOf(d->findChild<QPushButton*>("Button1"));
            for (const char* name : {"Edit1", "Edit2", "Edit3"})
                fields << spokenOf(d->findChild<QLineEdit*>(name));
        });
        p.handler->askForData(items);
        QCOMPARE(dialog.role, QAccessible::Dialog);
        QCOMPARE(dialog.name, QString("Bitte Daten eingeben"));
        QVERIFY(dialog.description.contains("Druckserver"));
        QCOMPARE(ok.name, QString("OK"));
        QCOMPARE(ok.description, QString("Die Angaben an den Druckserver senden"));
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[0].name, QString("Benutzername:"));
        QCOMPARE(fields[0].role, QAccessible::EditableText);
        QVERIFY(!fields[0].passwordField);
        QCOMPARE(fields[1].name, QString("Kennwort:"));
        QVERIFY(fields[1].passwordField);
        QVERIFY(fields[2].name.startsWith("Sehr lange Frage Sehr lange Frage"));
        QVERIFY(!fields[2].name.contains('\n'));
        QVERIFY(fields[2].name.size() <= 201);
    }

    // Every field of the debug window has a name, and every button a name or
    // a description beyond its caption where the caption is a routine's name.
    void debugWindowControlsAreNamed() {
        Program p(Config("debug=1"));
        p.Start();
        for (QLineEdit* edit : p.debug->findChildren<QLineEdit*>())
            QVERIFY2(!spokenOf(edit).name.isEmpty(), qPrintable(edit->objectName()));
        QCOMPARE(spokenOf(p.InDebug<QPlainTextEdit>("Memo1")).name, QString("Protokoll"));
        for (QPushButton* button : p.debug->findChildren<QPushButton*>())
            QVERIFY2(!spokenOf(button).name.isEmpty(), qPrintable(button->objectName()));
        for (const char* routine : {"Button1", "Button2", "Button6", "Button7", "Button8", "Button9"})
            QVERIFY2(!spokenOf(p.InDebug<QPushButton>(routine)).description.isEmpty(), routine);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
