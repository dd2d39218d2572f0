#pragma once

#include <QDialog>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class TRPCCall;

// The data-entry dialog of an askDatas call: one row per item, a prompt and an
// input field; a field named "password" is masked. Rows are built each time the
// dialog is shown and removed when it closes; whatever stands in the fields is
// written back into the call, whichever way the dialog is closed. It has no
// cancel: Escape leaves it open.
class TAskForm : public QDialog {
    Q_OBJECT
public:
    explicit TAskForm(QWidget* parent = nullptr);

    // Shows the dialog for the call's items and returns once it is closed.
    int ShowModal(TRPCCall& call);

    QPushButton* Button1;
    std::array<QLabel*, 101> Labels{};
    std::array<QLineEdit*, 101> Edits{};

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    void FormShow();
    void FormClose();
    TRPCCall* call_ = nullptr;
    bool rowsBuilt_ = false;
};
