#pragma once

// The program's boxes as a test answers them: each box is recorded, and one
// that waits stays "open" in a nested event loop, as a real box does, until
// the test answers it by a call or from its script. Sockets, timers and other
// calls go on being served while a box is open.

#include "ui/boxes.h"

#include <QEventLoop>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

// One box the program showed, as it asked for it.
struct ScriptedBox {
    enum Kind { Message, MessageOnce, MessageLater, Confirmation, TextInput, DataEntry };
    Kind kind = Message;
    QString text;         // the message, the question, or the input box's prompt
    QString caption;      // the input box's caption
    QString value;        // the text the input box offered to edit
    unsigned buttons = 0; // the confirmation's buttons (MessageButton)
    BoxPlacement place;   // where the box goes; empty: centred
    QString accessibleName; // what a screen reader reads for the box; empty: the program's own message
    QList<AskItem> items; // the data-entry dialog's items as they came

    // The items as "prompt|name|value", one each, for comparing.
    QStringList itemTexts() const {
        QStringList all;
        for (const AskItem& item : items)
            all << QString::fromUtf8(item.prompt + '|' + item.name + '|' + item.value);
        return all;
    }
};

// How the test answers a box. result: the button of a confirmation
// (ResultYes, ResultCancel, ResultYesToAll; ResultNone closes it without one),
// ResultOk or ResultCancel for the input box. text: what the input box then
// holds (nothing: what it offered). values: what the data-entry dialog's
// fields then hold, item by item (fewer: the rest as they came).
struct BoxAnswer {
    BoxAnswer(int result = ResultOk) : result(result) {}
    BoxAnswer(int result, const QString& text) : result(result), text(text) {}
    explicit BoxAnswer(const QList<QByteArray>& values) : values(values) {}

    int result = ResultOk;
    std::optional<QString> text;
    QList<QByteArray> values;
};

class ScriptedBoxes final : public QObject, public Boxes {
public:
    // Every box shown, in the order they opened.
    QList<ScriptedBox> shown;
    // Called when a box opens, with its index in shown; a box that waits can
    // be answered from here.
    std::function<void(int index)> onOpened;
    // How often a box of showMessageOnce was brought to the front instead of opened again.
    int broughtToFront = 0;

    // Answers the next box that waits: once it is open and the loop runs,
    // whileOpen (if given) runs first, then the box gets the answer. Boxes
    // take the script's answers in the order they open.
    void next(const BoxAnswer& answer, std::function<void(const ScriptedBox&)> whileOpen = {}) {
        m_script.append(Scripted{answer, std::move(whileOpen)});
    }
    // Answers the innermost open box now; false when none is open.
    bool answer(const BoxAnswer& answer) {
        return !m_open.isEmpty() && answerBox(m_open.last()->index, answer);
    }
    // Boxes open now, waiting for an answer.
    int openCount() const { return static_cast<int>(m_open.size()); }
    // Script entries no box has taken yet.
    int scriptLeft() const { return static_cast<int>(m_script.size()); }
    // The texts of the boxes shown, in order.
    QStringList texts() const {
        QStringList all;
        for (const ScriptedBox& box : shown)
            all << box.text;
        return all;
    }

    void showMessage(const QString& text) override { wait(box(ScriptedBox::Message, text)); }
    void showPlacedMessage(const QString& text, const BoxPlacement& place, const QString& accessibleName) override {
        ScriptedBox b = box(ScriptedBox::Message, text);
        b.place = place;
        b.accessibleName = accessibleName;
        wait(b);
    }
    void showMessageOnce(const QString& text, const QString& accessibleName) override {
        if (m_onceOpen) {
            ++broughtToFront;
            return;
        }
        m_onceOpen = true;
        ScriptedBox b = box(ScriptedBox::MessageOnce, text);
        b.accessibleName = accessibleName;
        wait(b);
        m_onceOpen = false;
    }
    void showMessageLater(const QString& text) override {
        shown << box(ScriptedBox::MessageLater, text);
        if (onOpened)
            onOpened(static_cast<int>(shown.size()) - 1);
    }
    int askConfirmation(const QString& text, unsigned buttons, const BoxPlacement& place,
                        const QString& accessibleName) override {
        ScriptedBox b = box(ScriptedBox::Confirmation, text);
        b.buttons = buttons;
        b.place = place;
        b.accessibleName = accessibleName;
        const int result = wait(b).result;
        const unsigned button = result == ResultYes        ? unsigned(YesButton)
                                : result == ResultCancel   ? unsigned(CancelButton)
                                : result == ResultYesToAll ? unsigned(YesToAllButton)
                                                           : 0u;
        if (button && !(buttons & button)) {
            qWarning("the confirmation has no button for the answer %d", result);
            return ResultNone;
        }
        return button ? result : ResultNone;
    }
    bool askForText(const QString& caption, const QString& prompt, QString& value) override {
        ScriptedBox b = box(ScriptedBox::TextInput, prompt);
        b.caption = caption;
        b.value = value;
        const BoxAnswer a = wait(b);
        if (a.result != ResultOk)
            return false;
        if (a.text)
            value = *a.text;
        return true;
    }
    void askForData(QList<AskItem>& items) override {
        ScriptedBox b = box(ScriptedBox::DataEntry, QString());
        b.items = items;
        const BoxAnswer a = wait(b);
        for (qsizetype i = 0; i < a.values.size() && i < items.size(); ++i)
            items[i].value = a.values[i];
    }
    void closeAll() override {
        for (Open* open : std::as_const(m_open))
            answerBox(open->index, BoxAnswer(ResultNone));
    }

private:
    struct Scripted {
        BoxAnswer answer;
        std::function<void(const ScriptedBox&)> whileOpen;
    };
    struct Open {
        int index;
        bool answered = false;
        BoxAnswer answer;
        QEventLoop loop;
    };

    static ScriptedBox box(ScriptedBox::Kind kind, const QString& text) {
        ScriptedBox b;
        b.kind = kind;
        b.text = text;
        return b;
    }

    // Shows the box and runs a nested loop until it is answered. A box that
    // neither the script nor onOpened can answer would wait for ever: it is
    // closed at once without an answer, and the test is told.
    BoxAnswer wait(const ScriptedBox& b) {
        Open open;
        open.index = static_cast<int>(shown.size());
        shown << b;
        if (m_script.isEmpty() && !onOpened) {
            qWarning("a box the test does not answer: %s", qPrintable(b.text.left(200)));
            return BoxAnswer(ResultNone);
        }
        m_open.append(&open);
        if (!m_script.isEmpty()) {
            const Scripted scripted = m_script.takeFirst();
            QMetaObject::invokeMethod(
                this,
                [this, scripted, index = open.index] {
                    if (!isOpen(index))
                        return; // closed meanwhile (closeAll)
                    if (scripted.whileOpen)
                        scripted.whileOpen(ScriptedBox(shown[index]));
                    answerBox(index, scripted.answer);
                },
                Qt::QueuedConnection);
        }
        if (onOpened)
            onOpened(open.index);
        if (!open.answered)
            open.loop.exec();
        m_open.removeOne(&open);
        return open.answer;
    }

    bool isOpen(int index) const {
        for (const Open* open : m_open)
            if (open->index == index && !open->answered)
                return true;
        return false;
    }

    bool answerBox(int index, const BoxAnswer& answer) {
        for (Open* open : std::as_const(m_open)) {
            if (open->index == index && !open->answered) {
                open->answered = true;
                open->answer = answer;
                open->loop.quit();
                return true;
            }
        }
        return false;
    }

    QList<Scripted> m_script;
    QList<Open*> m_open; // innermost last
    bool m_onceOpen = false;
};
