#include "ui/dataentrydialog.h"

#include "core/logger.h"
#include "platform/messageboxes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {
// The design's width of the dialog.
constexpr int kDesignedWidth = 272;
} // namespace

DataEntryDialog::DataEntryDialog(Logger& log, QWidget* parent) : QDialog(parent), m_log(log) {
    setObjectName(QStringLiteral("AskForm"));
    setWindowTitle(QStringLiteral("Bitte Daten eingeben"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    move(730, 164);
    resize(kDesignedWidth, 240);
    // The rows lie in a frameless area under the OK button; it scrolls only
    // when the rows are taller than the screen allows.
    m_rowsArea = new QScrollArea(this);
    m_rowsArea->setObjectName(QStringLiteral("AskRows"));
    m_rowsArea->setFrameShape(QFrame::NoFrame);
    m_rowsArea->setFocusPolicy(Qt::NoFocus); // Tab goes from OK to the fields, as designed
    m_rowsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_rowsArea->setGeometry(rect());
    m_rowsWidget = new QWidget;
    m_rowsWidget->setObjectName(QStringLiteral("AskRowsWidget"));
    m_rowsArea->setWidget(m_rowsWidget);
    m_rowsArea->setWidgetResizable(false);
    // A field reached by Tab, by a click or by the program comes into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && m_rowsWidget->isAncestorOf(now))
            m_rowsArea->ensureWidgetVisible(now);
    });
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("Button1"));
    m_okButton->setGeometry(192, 8, 75, 25);
    m_okButton->setAutoDefault(false);
    m_okButton->setDefault(false);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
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
    m_rowsArea->setGeometry(rect());
}

void DataEntryDialog::setVisible(bool visible) {
    QDialog::setVisible(visible);
    // A dialog shown before its window is active gives its first field a Tab
    // focus, which selects the default text; what the user types goes after
    // the default instead.
    if (visible && !m_valueEdits.isEmpty())
        m_valueEdits.first()->deselect();
}

void DataEntryDialog::keyPressEvent(QKeyEvent* event) {
    // The dialog has no cancel: it closes by OK or by the window's close box.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DataEntryDialog::done(int result) {
    if (m_rowsBuilt)
        takeValuesAndRemoveRows();
    QDialog::done(result);
}

void DataEntryDialog::buildRows() {
    const QList<AskItem> items = m_items ? *m_items : QList<AskItem>();
    const int count = static_cast<int>(items.size());
    m_log.trace("... Starte AskForm.FormShow  mit   RPC.AskAnz = " + QByteArray::number(count));
    for (int r = 0; r < count; ++r) {
        const AskItem& item = items[r];
        QLabel* label = createPlainTextLabel(QString::fromUtf8(item.prompt), m_rowsWidget);
        label->setObjectName(QStringLiteral("Label%1").arg(r + 1));
        label->adjustSize();
        label->move(10, r * 25 + 12);
        label->show();
        m_promptLabels.append(label);
        auto* edit = new QLineEdit(QString::fromUtf8(item.value), m_rowsWidget);
        edit->setObjectName(QStringLiteral("Edit%1").arg(r + 1));
        setPasswordMasked(edit, item.name == "password");
        edit->setGeometry(100, r * 25 + 8, 80, 23); // the classic default size of an edit field
        edit->show();
        m_valueEdits.append(edit);
        // The prompt may reach under its field; the field stays on top of it.
        edit->raise();
    }
    m_rowsBuilt = true;
    fitToScreen(count * 25 + 25);
    if (count > 0)
        m_valueEdits.first()->setFocus();
    activateWindow();
    raise();
    m_log.trace("... Beende AskForm.FormShow");
}

// Gives the dialog the rows' height, or as much of it as the screen's
// available height takes with the window's frame; then the rows scroll, and
// the dialog grows by the scroll bar's width so that it does not cover the OK
// button. The dialog moves no further than needed to lie on the screen.
void DataEntryDialog::fitToScreen(int rowsHeight) {
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = shown ? shown->availableGeometry() : QRect(0, 0, 1024, 768);
    const int frameWidth = std::max(0, frameGeometry().width() - width());
    const int frameHeight = std::max(frameGeometry().height() - height(),
                                     style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    const int maxHeight = std::max(25, area.height() - frameHeight);
    const bool scrolls = rowsHeight > maxHeight;
    const int scrollBarWidth = scrolls ? m_rowsArea->verticalScrollBar()->sizeHint().width() : 0;
    m_rowsWidget->resize(kDesignedWidth, rowsHeight);
    m_rowsArea->verticalScrollBar()->setValue(0);
    const QSize size(kDesignedWidth + scrollBarWidth, std::min(rowsHeight, maxHeight));
    setFixedHeight(size.height());
    resize(size);
    m_okButton->raise(); // over the rows, which may reach under it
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
    qDeleteAll(m_promptLabels);
    qDeleteAll(m_valueEdits);
    m_promptLabels.clear();
    m_valueEdits.clear();
    m_rowsBuilt = false;
    m_log.trace("... Beende AskForm.FormClose");
}
