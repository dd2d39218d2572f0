#pragma once

// Answers modal boxes as a person would: waits for the active modal widget,
// notes its text, and clicks one of its buttons.

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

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

class BoxAnswerer {
public:
    QStringList texts;   // the text of every box answered
    QStringList buttons; // the buttons each box offered, by object name

    // Clicks the button with this object name on the next modal box; "close"
    // closes the box by its window's close box instead; "" leaves the answer to
    // the callback.
    void Next(const QString& button, std::function<void(QWidget*)> before = {}) {
        m_pendingHeader << Pending{button, std::move(before)};
        Arm();
    }
    int Waiting() const { return static_cast<int>(m_pendingHeader.size()); }

private:
    struct Pending {
        QString button;
        std::function<void(QWidget*)> before;
    };
    void Arm() {
        QTimer::singleShot(20, &context_, [this] { Poll(); }); // no poll outlives the answerer
    }
    void Poll() {
        if (m_pendingHeader.isEmpty())
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == lastAnswered_ || !modal->isVisible()) {
            Arm();
            return;
        }
        const Pending p = m_pendingHeader.takeFirst();
        lastAnswered_ = modal;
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
        if (!m_pendingHeader.isEmpty())
            Arm();
    }
    QList<Pending> m_pendingHeader;
    QPointer<QWidget> lastAnswered_;
    QObject context_;
};
