#pragma once

#include <QWidget>

class QPlainTextEdit;

// The administrator's debug window; its memo collects the program's trace lines.
class TDebugForm : public QWidget {
    Q_OBJECT
public:
    explicit TDebugForm(QWidget* parent = nullptr);
    QPlainTextEdit* Memo1;
};
