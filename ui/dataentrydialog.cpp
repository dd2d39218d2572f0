#include "ui/dataentrydialog.h"

#include "core/log.h"
#include "platform/messageboxes.h"
#include "rpc/rpccall.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

DataEntryDialog::DataEntryDialog(QWidget* parent) : QDialog(parent) {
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

int DataEntryDialog::askFor(RpcCall& call) {
    m_call = &call;
    const int result = exec();
    m_call = nullptr;
    return result;
}

void DataEntryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_rowsBuilt)
        buildRows();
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
    const int count = m_call ? m_call->askCount : 0;
    traceLine("... Starte AskForm.FormShow  mit   RPC.AskAnz = " + QByteArray::number(count));
    for (int k = 1; k <= count; ++k) {
        const int r = k - 1;
        QLabel* label = createPlainTextLabel(QString::fromUtf8(m_call->askLabels[k]), this);
        label->setObjectName(QStringLiteral("Label%1").arg(k));
        label->adjustSize();
        label->move(10, r * 25 + 12);
        label->show();
        m_promptLabels[k] = label;
        auto* edit = new QLineEdit(QString::fromUtf8(m_call->askValues[k]), this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(k));
        setPasswordMasked(edit, m_call->askNames[k] == "password");
        edit->setGeometry(100, r * 25 + 8, 80, 23); // the classic default size of an edit field
        edit->show();
        m_valueEdits[k] = edit;
        // The prompt may reach under its field; the field stays on top of it.
        edit->raise();
    }
    m_rowsBuilt = true;
    setFixedHeight(count * 25 + 25);
    if (count > 0)
        m_valueEdits[1]->setFocus();
    QApplication::setActiveWindow(this);
    raise();
    traceLine("... Beende AskForm.FormShow");
}

void DataEntryDialog::takeValuesAndRemoveRows() {
    traceLine("... Starte AskForm.FormClose");
    const int count = m_call ? m_call->askCount : 0;
    for (int k = 1; k <= count; ++k) {
        delete m_promptLabels[k];
        m_promptLabels[k] = nullptr;
        m_call->askValues[k] = m_valueEdits[k]->text().toUtf8();
        delete m_valueEdits[k];
        m_valueEdits[k] = nullptr;
    }
    m_rowsBuilt = false;
    traceLine("... Beende AskForm.FormClose");
}
