#pragma once

#include <QDialog>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class RpcCall;

// The data-entry dialog of an askDatas call: one row per item, a prompt and an
// input field; a field named "password" is masked. Rows are built each time the
// dialog is shown and removed when it closes; whatever stands in the fields is
// written back into the call, whichever way the dialog is closed. It has no
// cancel: Escape leaves it open.
class DataEntryDialog : public QDialog {
    Q_OBJECT
public:
    explicit DataEntryDialog(QWidget* parent = nullptr);

    // Shows the dialog for the call's items and returns once it is closed.
    int askFor(RpcCall& call);

    QPushButton* m_okButton;
    std::array<QLabel*, 101> m_promptLabels{};
    std::array<QLineEdit*, 101> m_valueEdits{};

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    void buildRows();
    void takeValuesAndRemoveRows();
    RpcCall* m_call = nullptr;
    bool m_rowsBuilt = false;
};
