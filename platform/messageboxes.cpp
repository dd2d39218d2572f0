#include "platform/messageboxes.h"

#include "platform/placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

static QString boxTitle() {
    const QString title = QCoreApplication::applicationName();
    return title.isEmpty() ? QStringLiteral("Bolvander") : title;
}

namespace {

// A box's text is plain text at every length. Up to this many characters, and
// as long as it fits the screen, it stands in an ordinary message box; a longer
// text scrolls inside a box of bounded size, so the buttons stay in reach and
// the box opens at once even for a text of a megabyte.
constexpr qsizetype kLabelTextMax = 2000;
// The width at which a message box wraps its text.
constexpr int kLabelWrapWidth = 500;

QRect availableArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool fitsInLabel(const QString& text) {
    if (text.size() > kLabelTextMax)
        return false;
    const QRect area = availableArea();
    const QFontMetrics metrics(QApplication::font("QMessageBoxLabel"));
    const QRect needed = metrics.boundingRect(QRect(0, 0, kLabelWrapWidth, 1 << 20),
                                              Qt::TextWordWrap | Qt::TextExpandTabs, text);
    return needed.height() <= area.height() * 2 / 3 && needed.width() <= area.width() * 3 / 4;
}

// Keeps a box of the given size with its top-left corner at the point, moved
// just as far as needed to lie inside the screen.
QPoint placeInside(QPoint corner, QSize size) {
    return keptInsideArea(corner, availableArea(), size);
}

struct BoxButton {
    QMessageBox::StandardButton role;
    QString caption;
    QString objectName;
    QString description = {}; // what the button does, for a screen reader
};

// What a screen reader says of a box: its name (the title only says
// "Bolvander") and, where the buttons need it, what they do.
struct BoxSpeech {
    QString name;
    QString description = {};
};

// The program's own boxes (the about box, errors) are named as such.
QString programMessageName() {
    return QCoreApplication::translate("MessageBoxes", "Meldung von Bolvander");
}

// The box for a text that does not fit a message box: the text in a read-only
// view that scrolls, the buttons below it. It offers the same buttons and
// object names as the message box it stands in for.
class ScrollingTextBox : public QDialog {
public:
    static constexpr QSize kButtonSize{96, 28};
    static constexpr int kMargin = 12;
    static constexpr int kButtonSpacing = 6;

    ScrollingTextBox(QMessageBox::Icon icon, const QString& text, const QList<BoxButton>& buttons) {
        setWindowTitle(boxTitle());
        setProperty("text", text); // read like a message box's text
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
        layout->setSpacing(kMargin);
        auto* row = new QHBoxLayout;
        const QStyle::StandardPixmap pixmap = icon == QMessageBox::Question  ? QStyle::SP_MessageBoxQuestion
                                              : icon == QMessageBox::Warning ? QStyle::SP_MessageBoxWarning
                                                                             : QStyle::SP_CustomBase;
        if (pixmap != QStyle::SP_CustomBase) {
            const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            auto* iconLabel = new QLabel(this);
            iconLabel->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(extent, extent));
            row->addWidget(iconLabel, 0, Qt::AlignTop);
        }
        view_ = new QPlainTextEdit(this);
        view_->setObjectName(QStringLiteral("BoxText"));
        view_->setReadOnly(true);
        // Read with the keyboard, line by line, as a screen reader user does.
        view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        view_->setAccessibleName(QCoreApplication::translate("MessageBoxes", "Text der Meldung"));
        view_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        view_->setPlainText(text);
        row->addWidget(view_, 1);
        layout->addLayout(row, 1);
        // The buttons in the order given, at the right, each of one fixed size.
        auto* buttonRow = new QHBoxLayout;
        buttonRow->setSpacing(kButtonSpacing);
        buttonRow->addStretch(1);
        for (const BoxButton& b : buttons) {
            auto* button = new QPushButton(b.caption, this);
            button->setObjectName(b.objectName);
            button->setFixedSize(kButtonSize);
            button->setAccessibleDescription(b.description);
            connect(button, &QPushButton::clicked, this, [this, button] {
                clicked_ = button;
                accept();
            });
            buttonRow->addWidget(button);
            buttons_ << button;
        }
        layout->addLayout(buttonRow);
        const QRect area = availableArea();
        resize(std::min(640, area.width() * 9 / 10), std::min(480, area.height() * 8 / 10));
        // A tiling Wayland compositor would stretch a resizable box over the
        // workspace; one of fixed size floats, as a message box does.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            setFixedSize(size());
    }
    QList<QPushButton*> buttons_;
    QAbstractButton* clicked_ = nullptr;
    BoxPlacement place_; // where the box goes, by its size

protected:
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        move(place_(frameGeometry().size()));
        for (QPushButton* button : buttons_) {
            if (button->isDefault())
                button->setFocus(); // Enter answers with the default button, as in a message box
        }
    }

private:
    QPlainTextEdit* view_;
};

// A message box that goes where its placement says once it knows its size:
// the message box settles its size only as it is shown.
class PlacedMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    BoxPlacement place_; // empty: where the toolkit puts it

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (place_)
            move(place_(frameGeometry().size()));
    }
};

// Shows a modal box with the text as plain text and the buttons, where the
// placement puts it or centred. Returns the index of the clicked button; Escape
// and the close box count as the escape button, when there is one; else -1.
// When opened is given, it points to the box while the box is open.
int runBox(QMessageBox::Icon icon, const QString& objectName, const QString& text,
           const QList<BoxButton>& buttons, int defaultIndex, int escapeIndex, const BoxPlacement& place,
           const BoxSpeech& speech, QPointer<QWidget>* opened = nullptr) {
    if (fitsInLabel(text)) {
        PlacedMessageBox box(icon, boxTitle(), text, QMessageBox::NoButton);
        if (opened)
            *opened = &box;
        box.setTextFormat(Qt::PlainText);
        box.setObjectName(objectName);
        box.setAccessibleName(speech.name);
        box.setAccessibleDescription(speech.description);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        QList<QAbstractButton*> added;
        for (const BoxButton& b : buttons) {
            QPushButton* button = box.addButton(b.role);
            button->setText(b.caption);
            button->setObjectName(b.objectName);
            button->setAccessibleDescription(b.description);
            added << button;
        }
        if (defaultIndex >= 0)
            box.setDefaultButton(static_cast<QPushButton*>(added[defaultIndex]));
        if (escapeIndex >= 0)
            box.setEscapeButton(added[escapeIndex]);
        box.place_ = place;
        box.exec();
        const int index = static_cast<int>(added.indexOf(box.clickedButton()));
        return index >= 0 ? index : escapeIndex;
    }
    ScrollingTextBox box(icon, text, buttons);
    if (opened)
        *opened = &box;
    box.setObjectName(objectName);
    box.setAccessibleName(speech.name);
    box.setAccessibleDescription(speech.description);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (defaultIndex >= 0)
        box.buttons_[defaultIndex]->setDefault(true);
    box.place_ = place ? place : [](QSize size) {
        return placeInside(availableArea().center() - QPoint(size.width() / 2, size.height() / 2), size);
    };
    box.exec();
    const int index = static_cast<int>(box.buttons_.indexOf(box.clicked_));
    return index >= 0 ? index : escapeIndex;
}

BoxButton okButton() {
    return BoxButton{QMessageBox::Ok, QCoreApplication::translate("MessageBoxes", "OK"),
                     QStringLiteral("ButtonOK")};
}

// The corner, moved just as far as needed for the box to lie on the primary screen.
BoxPlacement cornerInside(int x, int y) {
    return [corner = QPoint(x, y)](QSize size) { return placeInside(corner, size); };
}

} // namespace

void showMessageBox(const QString& text) {
    runBox(QMessageBox::NoIcon, QStringLiteral("MessageBox"), text, {okButton()}, 0, 0, {},
           BoxSpeech{programMessageName()});
}

void showMessageBoxOnce(QPointer<QWidget>& openBox, const QString& text, const QString& accessibleName) {
    if (openBox) {
        // A second click on the tray while the box is open: the box comes to
        // the front, and its nested loop goes on answering it.
        openBox->raise();
        openBox->activateWindow();
        return;
    }
    runBox(QMessageBox::NoIcon, QStringLiteral("MessageBox"), text, {okButton()}, 0, 0, {},
           BoxSpeech{accessibleName}, &openBox);
}

void showMessageBoxAt(const QString& text, int x, int y) {
    showMessageBoxPlaced(text, cornerInside(x, y), programMessageName());
}

void showMessageBoxPlaced(const QString& text, const BoxPlacement& place, const QString& accessibleName) {
    runBox(QMessageBox::NoIcon, QStringLiteral("MessageBox"), text, {okButton()}, 0, 0, place,
           BoxSpeech{accessibleName});
}

void showMessageBoxLater(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, boxTitle(), text, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(QStringLiteral("MessageBox"));
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    const BoxButton ok = okButton();
    box->button(QMessageBox::Ok)->setObjectName(ok.objectName);
    box->button(QMessageBox::Ok)->setText(ok.caption);
    box->setAccessibleName(programMessageName());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // A box nobody closed goes with the program.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, [box] { delete box; });
    box->show();
}

int askConfirmationAt(const QString& text, unsigned buttons, int x, int y) {
    return askConfirmationPlaced(text, buttons, cornerInside(x, y),
                                 QCoreApplication::translate("MessageBoxes", "Rückfrage von Bolvander"));
}

int askConfirmationPlaced(const QString& text, unsigned buttons, const BoxPlacement& place,
                          const QString& accessibleName) {
    QList<BoxButton> offered;
    QList<int> results;
    QStringList told; // what the buttons do, in the box's description
    if (buttons & YesButton) {
        offered << BoxButton{QMessageBox::Yes, QCoreApplication::translate("MessageBoxes", "&Ja"),
                             QStringLiteral("ButtonYes"),
                             QCoreApplication::translate("MessageBoxes", "Den Auftrag drucken")};
        results << ResultYes;
        told << QCoreApplication::translate("MessageBoxes", "Ja druckt den Auftrag");
    }
    if (buttons & CancelButton) {
        offered << BoxButton{QMessageBox::Cancel, QCoreApplication::translate("MessageBoxes", "&Abbrechen"),
                             QStringLiteral("ButtonCancel"),
                             QCoreApplication::translate("MessageBoxes", "Den Auftrag nicht drucken")};
        results << ResultCancel;
        told << QCoreApplication::translate("MessageBoxes", "Abbrechen druckt ihn nicht");
    }
    if (buttons & YesToAllButton) {
        offered << BoxButton{QMessageBox::YesToAll, QCoreApplication::translate("MessageBoxes", "Ja, &alle"),
                             QStringLiteral("ButtonYesToAll"),
                             QCoreApplication::translate("MessageBoxes",
                                                         "Diesen und alle weiteren Aufträge ohne Rückfrage "
                                                         "drucken, bis Bolvander endet")};
        results << ResultYesToAll;
        told << QCoreApplication::translate("MessageBoxes",
                                            "Ja, alle druckt auch alle weiteren Aufträge ohne Rückfrage");
    }
    const BoxSpeech speech{accessibleName, told.join(QStringLiteral(", ")) + QLatin1Char('.')};
    const int index = runBox(QMessageBox::Question, QStringLiteral("ConfirmationBox"), text, offered,
                             (buttons & YesButton) ? 0 : -1, static_cast<int>(results.indexOf(ResultCancel)),
                             place, speech);
    return index >= 0 ? results[index] : ResultNone;
}

QLabel* createPlainTextLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

namespace {
// Masks password fields with "*", whatever the style would draw.
class PasswordCharStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
} // namespace

void setPasswordMasked(QLineEdit* edit, bool masked) {
    if (!masked) {
        edit->setEchoMode(QLineEdit::Normal);
        return;
    }
    // One style serves every masked field; it lives as long as the application.
    const QString name = QStringLiteral("passwordCharStyle");
    QStyle* style = qApp->findChild<QProxyStyle*>(name, Qt::FindDirectChildrenOnly);
    if (!style) {
        style = new PasswordCharStyle;
        style->setObjectName(name);
        style->setParent(qApp);
    }
    edit->setStyle(style);
    edit->setEchoMode(QLineEdit::Password);
}

bool askForText(const QString& caption, const QString& prompt, QString& value) {
    QInputDialog dialog;
    dialog.setObjectName(QStringLiteral("InputBox"));
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // The field is named by its prompt, for a screen reader.
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
        edit->setAccessibleName(prompt);
    dialog.setTextValue(value);
    dialog.setOkButtonText(QCoreApplication::translate("MessageBoxes", "OK"));
    dialog.setCancelButtonText(QCoreApplication::translate("MessageBoxes", "Abbrechen"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = dialog.textValue();
    return true;
}

QSize desktopSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualSize() : QSize(0, 0);
}

void closeModalWidgets() {
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
}
