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
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(192, 8, 75, 25);
    Button1->setAutoDefault(false);
    Button1->setDefault(false);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

int DataEntryDialog::ShowModal(RpcCall& call) {
    call_ = &call;
    const int result = exec();
    call_ = nullptr;
    return result;
}

void DataEntryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!rowsBuilt_)
        FormShow();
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
    if (rowsBuilt_)
        FormClose();
    QDialog::done(result);
}

void DataEntryDialog::FormShow() {
    const int count = call_ ? call_->AskAnz : 0;
    DebugLine("... Starte AskForm.FormShow  mit   RPC.AskAnz = " + QByteArray::number(count));
    for (int k = 1; k <= count; ++k) {
        const int r = k - 1;
        QLabel* label = CreateLabel(QString::fromUtf8(call_->AskLabel[k]), this);
        label->setObjectName(QStringLiteral("Label%1").arg(k));
        label->adjustSize();
        label->move(10, r * 25 + 12);
        label->show();
        Labels[k] = label;
        auto* edit = new QLineEdit(QString::fromUtf8(call_->AskValue[k]), this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(k));
        SetPasswordChar(edit, call_->AskName[k] == "password");
        edit->setGeometry(100, r * 25 + 8, 80, 23); // the classic default size of an edit field
        edit->show();
        Edits[k] = edit;
        // The prompt may reach under its field; the field stays on top of it.
        edit->raise();
    }
    rowsBuilt_ = true;
    setFixedHeight(count * 25 + 25);
    if (count > 0)
        Edits[1]->setFocus();
    QApplication::setActiveWindow(this);
    raise();
    DebugLine("... Beende AskForm.FormShow");
}

void DataEntryDialog::FormClose() {
    DebugLine("... Starte AskForm.FormClose");
    const int count = call_ ? call_->AskAnz : 0;
    for (int k = 1; k <= count; ++k) {
        delete Labels[k];
        Labels[k] = nullptr;
        call_->AskValue[k] = Edits[k]->text().toUtf8();
        delete Edits[k];
        Edits[k] = nullptr;
    }
    rowsBuilt_ = false;
    DebugLine("... Beende AskForm.FormClose");
}
