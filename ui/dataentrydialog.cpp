#include "ui/dataentrydialog.h"

#include "core/logger.h"
#include "platform/messageboxes.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {
// The design's measures, kept at the usual font size; a larger font makes
// the fields, the OK button and the rows as large as their text needs.
constexpr int kDesignedWidth = 272;
constexpr QSize kDesignedButtonSize{75, 25};
constexpr int kButtonTop = 8;
constexpr int kButtonRightMargin = 5;
constexpr int kRowsLeft = 10;
constexpr int kRowsTop = 8;
constexpr int kFieldGap = 12;   // between a field and the OK button
constexpr int kLabelGap = 6;    // between a prompt and its field
constexpr int kFieldLeft = 100; // where the fields start when every prompt is short
constexpr QSize kDesignedFieldSize{80, 23};
constexpr int kRowSpacing = 2; // rows 25 pixels apart at the designed field height
// Below the last row: the rows' height is 25 for each row and 25 more.
constexpr int kRowsBottom = 19;
constexpr int kEmptyHeight = 25; // no rows
// The longest prompt a screen reader is given as a field's name: what the
// print server sends is cut there, on one line.
constexpr qsizetype kSpokenPromptMax = 200;

QString spokenPrompt(const QString& prompt) {
    const QString line = prompt.simplified();
    return line.size() > kSpokenPromptMax ? line.left(kSpokenPromptMax) + QChar(0x2026) : line;
}
} // namespace

DataEntryDialog::DataEntryDialog(Logger& log, QWidget* parent) : QDialog(parent), m_log(log) {
    setObjectName(QStringLiteral("AskForm"));
    setWindowTitle(tr("Bitte Daten eingeben"));
    setAccessibleDescription(tr("Der Druckserver bittet um diese Angaben. Die Eingabetaste "
                                "oder OK sendet sie, so wie sie in den Feldern stehen."));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    move(730, 164);
    resize(kDesignedWidth, 240);
    // The rows lie in a frameless area left of the OK button; it scrolls only
    // when the rows are larger than the screen allows.
    m_rowsArea = new QScrollArea(this);
    m_rowsArea->setObjectName(QStringLiteral("AskRows"));
    m_rowsArea->setFrameShape(QFrame::NoFrame);
    m_rowsArea->setFocusPolicy(Qt::NoFocus); // Tab goes from OK to the fields, as designed
    m_rowsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_rowsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_rowsWidget = new QWidget;
    m_rowsWidget->setObjectName(QStringLiteral("AskRowsWidget"));
    // Each prompt takes the width its text needs, and its field starts to
    // its right: a long prompt or a large font moves the fields, never under
    // them.
    m_rowsLayout = new QFormLayout(m_rowsWidget);
    m_rowsLayout->setContentsMargins(kRowsLeft, kRowsTop, kFieldGap, kRowsBottom);
    m_rowsLayout->setHorizontalSpacing(kLabelGap);
    m_rowsLayout->setVerticalSpacing(kRowSpacing);
    m_rowsLayout->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_rowsLayout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_rowsLayout->setRowWrapPolicy(QFormLayout::DontWrapRows);
    m_rowsLayout->setSizeConstraint(QLayout::SetNoConstraint);
    m_rowsArea->setWidget(m_rowsWidget);
    m_rowsArea->setWidgetResizable(false);
    // A field reached by Tab, by a click or by the program comes into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && m_rowsWidget->isAncestorOf(now))
            m_rowsArea->ensureWidgetVisible(now);
    });
    m_okButton = new QPushButton(tr("OK"), this);
    m_okButton->setObjectName(QStringLiteral("Button1"));
    m_okButton->setAccessibleDescription(tr("Die Angaben an den Druckserver senden"));
    m_okButton->resize(kDesignedButtonSize);
    // Return in any field, or on the button itself, answers with OK.
    m_okButton->setAutoDefault(false);
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    placeButtonAndRows();
}

int DataEntryDialog::askFor(QList<AskItem>& items) {
    m_items = &items;
    const int result = exec();
    m_items = nullptr;
    return result;
}

void DataEntryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_rowsBuilt)
        buildRows();
}

void DataEntryDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeButtonAndRows();
}

// The OK button at the top right; the rows fill the rest, left of it.
void DataEntryDialog::placeButtonAndRows() {
    const QFontMetrics metrics(m_okButton->font());
    const QSize button(
        std::max(kDesignedButtonSize.width(), metrics.horizontalAdvance(m_okButton->text()) + 24),
        std::max(kDesignedButtonSize.height(), metrics.height() + 8));
    m_okButton->setGeometry(width() - kButtonRightMargin - button.width(), kButtonTop, button.width(),
                            button.height());
    m_rowsArea->setGeometry(0, 0, std::max(0, m_okButton->x()), height());
}

void DataEntryDialog::setVisible(bool visible) {
    QDialog::setVisible(visible);
    // A dialog shown before its window is active gives its first field a Tab
    // focus, which selects the default text; what the user types goes after
    // the default instead.
    if (visible && !m_valueEdits.isEmpty())
        m_valueEdits.first()->deselect();
}

void DataEntryDialog::done(int result) {
    // Every way of closing comes here: OK, Return, Escape and the close box.
    if (m_rowsBuilt)
        takeValuesAndRemoveRows();
    QDialog::done(result);
}

void DataEntryDialog::buildRows() {
    const QList<AskItem> items = m_items ? *m_items : QList<AskItem>();
    const int count = static_cast<int>(items.size());
    m_log.trace("... Starte AskForm.FormShow  mit   RPC.AskAnz = " + QByteArray::number(count));
    // The fields' size: the design's, or as large as the font needs.
    const QFontMetrics metrics(m_rowsWidget->font());
    const int fieldWidth = std::max(kDesignedFieldSize.width(), metrics.averageCharWidth() * 10);
    for (int r = 0; r < count; ++r) {
        const AskItem& item = items[r];
        QLabel* label = createPlainTextLabel(QString::fromUtf8(item.prompt), m_rowsWidget);
        label->setObjectName(QStringLiteral("Label%1").arg(r + 1));
        // Short prompts leave the fields where the design has them.
        label->setMinimumWidth(kFieldLeft - kRowsLeft - kLabelGap);
        m_promptLabels.append(label);
        auto* edit = new QLineEdit(QString::fromUtf8(item.value), m_rowsWidget);
        edit->setObjectName(QStringLiteral("Edit%1").arg(r + 1));
        // A screen reader names each field by its prompt.
        edit->setAccessibleName(spokenPrompt(label->text()));
        setPasswordMasked(edit, item.name == "password");
        edit->setFixedSize(fieldWidth, std::max(kDesignedFieldSize.height(), edit->sizeHint().height()));
        m_valueEdits.append(edit);
        m_rowsLayout->addRow(label, edit);
        label->show();
        edit->show();
    }
    m_rowsBuilt = true;
    m_rowsLayout->activate();
    const QSize rows = count > 0 ? m_rowsLayout->sizeHint() : QSize(0, kEmptyHeight);
    fitToScreen(
        QSize(std::max(rows.width(), kFieldLeft + kDesignedFieldSize.width() + kFieldGap), rows.height()));
    if (count > 0)
        m_valueEdits.first()->setFocus();
    activateWindow();
    raise();
    m_log.trace("... Beende AskForm.FormShow");
}

// Gives the dialog the rows' size and the OK button's column, or as much of
// it as the screen's available area takes with the window's frame; then the
// rows scroll, and the dialog grows by the scroll bar so that the bar covers
// no field. The dialog moves no further than needed to lie on the screen.
void DataEntryDialog::fitToScreen(QSize rows) {
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = shown ? shown->availableGeometry() : QRect(0, 0, 1024, 768);
    const int frameWidth = std::max(0, frameGeometry().width() - width());
    const int frameHeight = std::max(frameGeometry().height() - height(),
                                     style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    const int maxHeight = std::max(kEmptyHeight, area.height() - frameHeight);
    const int maxWidth = std::max(kDesignedWidth, area.width() - frameWidth);
    const bool scrolls = rows.height() > maxHeight;
    const int scrollBarWidth = scrolls ? m_rowsArea->verticalScrollBar()->sizeHint().width() : 0;
    m_rowsWidget->resize(rows);
    m_rowsArea->verticalScrollBar()->setValue(0);
    m_rowsArea->horizontalScrollBar()->setValue(0);
    const int buttonColumn = width() - m_okButton->x();
    const QSize size(
        std::min(maxWidth, std::max(kDesignedWidth, rows.width() + scrollBarWidth + buttonColumn)),
        std::min(rows.height(), maxHeight));
    setFixedHeight(size.height());
    resize(size);
    placeButtonAndRows();
    const int left =
        std::clamp(x(), area.left(), std::max(area.left(), area.right() + 1 - size.width() - frameWidth));
    const int top =
        std::clamp(y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height() - frameHeight));
    if (QPoint(left, top) != pos())
        move(left, top);
}

void DataEntryDialog::takeValuesAndRemoveRows() {
    m_log.trace("... Starte AskForm.FormClose");
    for (qsizetype r = 0; r < m_valueEdits.size(); ++r) {
        if (m_items && r < m_items->size())
            (*m_items)[r].value = m_valueEdits[r]->text().toUtf8();
    }
    // Removing the rows deletes their prompts and fields.
    while (m_rowsLayout->rowCount() > 0)
        m_rowsLayout->removeRow(0);
    m_promptLabels.clear();
    m_valueEdits.clear();
    m_rowsBuilt = false;
    m_log.trace("... Beende AskForm.FormClose");
}
