#include "ui/dataentrydialog.h"

#include "core/logger.h"
#include "platform/messageboxes.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

DataEntryDialog::DataEntryDialog(Logger& log, QWidget* parent) : QDialog(parent), m_log(log) {
    setObjectName(QStringLiteral("AskForm"));
    setWindowTitle(QStringLiteral("Bitte Daten eingeben"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    move(730, 164);
    resize(272, 240);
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
        QLabel* label = createPlainTextLabel(QString::fromUtf8(item.prompt), this);
        label->setObjectName(QStringLiteral("Label%1").arg(r + 1));
        label->adjustSize();
        label->move(10, r * 25 + 12);
        label->show();
        m_promptLabels.append(label);
        auto* edit = new QLineEdit(QString::fromUtf8(item.value), this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(r + 1));
        setPasswordMasked(edit, item.name == "password");
        edit->setGeometry(100, r * 25 + 8, 80, 23); // the classic default size of an edit field
        edit->show();
        m_valueEdits.append(edit);
        // The prompt may reach under its field; the field stays on top of it.
        edit->raise();
    }
    m_rowsBuilt = true;
    setFixedHeight(count * 25 + 25);
    if (count > 0)
        m_valueEdits.first()->setFocus();
    activateWindow();
    raise();
    m_log.trace("... Beende AskForm.FormShow");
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
