#pragma once

// Answers the desktop's own modal boxes and dialogs as a person would: hears
// of each as it is shown, notes its text and buttons, and clicks one of its
// buttons once the box's own loop runs. For the tests of the widgets
// themselves; the program's boxes are answered through ScriptedBoxes.

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <functional>

// The characters a box shows for its text, read from the widget that shows it;
// "(markup)" when that widget would interpret markup.
inline QString ShownText(QWidget* box) {
    if (auto* view = box->findChild<QPlainTextEdit*>(QStringLiteral("BoxText")))
        return view->toPlainText();
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->objectName() == QLatin1String("qt_msgbox_label") || qobject_cast<QInputDialog*>(box))
            return label->textFormat() == Qt::PlainText ? label->text() : QStringLiteral("(markup)");
    }
    return {};
}

class BoxAnswerer : public QObject {
public:
    QStringList texts;   // the text of every box answered
    QStringList buttons; // the buttons each box offered, by object name

    BoxAnswerer() { qApp->installEventFilter(this); }

    // Clicks the button with this object name on the next modal box shown;
    // "close" closes the box by its window's close box instead; "" leaves the
    // answer to the callback, which runs first.
    void Next(const QString& button, std::function<void(QWidget*)> before = {}) {
        m_pending << Pending{button, std::move(before)};
    }
    int Waiting() const { return static_cast<int>(m_pending.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || event->spontaneous() || m_pending.isEmpty())
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow() || !widget->isModal())
            return false;
        // The box is being shown; its loop runs once the show is done.
        QMetaObject::invokeMethod(
            this, [this, box = QPointer<QWidget>(widget), p = m_pending.takeFirst()] { Answer(box, p); },
            Qt::QueuedConnection);
        return false;
    }

private:
    struct Pending {
        QString button;
        std::function<void(QWidget*)> before;
    };
    void Answer(QWidget* modal, const Pending& p) {
        if (!modal || !modal->isVisible()) {
            qWarning("the box closed before it was answered");
            return;
        }
        const QVariant text = modal->property("text"); // a message box's text, whatever its length
        texts << (text.isValid() ? text.toString() : modal->windowTitle());
        QStringList names;
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
            if (!b->objectName().isEmpty() && b->objectName() != QLatin1String("qt_msgbox_buttonbox"))
                names << b->objectName();
        names.sort();
        buttons << names.join(QLatin1Char(','));
        if (p.before)
            p.before(modal);
        if (p.button.isEmpty()) {
            // the callback answered the box itself
        } else if (p.button == QLatin1String("close")) {
            modal->close();
        } else if (auto* b = modal->findChild<QAbstractButton*>(p.button)) {
            QTest::mouseClick(b, Qt::LeftButton);
        } else {
            qWarning("no button %s on the box", qPrintable(p.button));
            modal->close();
        }
    }
    QList<Pending> m_pending;
};
