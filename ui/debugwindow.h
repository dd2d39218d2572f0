#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class MainWindow;

// The administrator's window inside the running program: its memo collects the
// trace lines (with debug on), and its buttons try the Base64 routines, list
// files and settings, reload the balance file, change the accepted address for
// the rest of the run, force tray icons and run the address and tray queries.
class DebugWindow : public QWidget {
    Q_OBJECT
public:
    explicit DebugWindow(MainWindow* mainForm = nullptr, QWidget* parent = nullptr);

    // Lines the memo keeps; older ones are dropped.
    static constexpr int kMemoMaxLines = 20000;

    // Adds a trace line to the memo. Lines are collected and reach the memo
    // together, soon after they come while the window is shown, and when it is
    // shown otherwise: a memo takes tens of microseconds a line, a list one.
    void AppendMemoLine(const QByteArray& text);
    // Puts the collected lines into the memo now.
    void FlushMemo();

    // The commands behind "Bestimme IP" and "Test-systray-settings" (tests use stand-ins).
    QString IfconfigCommand;
    QString GsettingsCommand = QStringLiteral("gsettings get com.canonical.Unity.Panel systray-whitelist");

    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4;
    QPlainTextEdit* Memo1;
    QLabel *Label1, *Label2;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *Button7, *Button8, *Button9,
        *Button10, *Button11, *Button12, *Button13, *Button14, *Button15, *Button16;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();
    void Button12Click();
    void Button13Click();
    void Button14Click();
    void Button15Click();
    void Button16Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void Append(const QByteArray& text);
    void ShowAddress();
    static constexpr int kLabelHeight = 18;
    QStringList pendingLines_;
    QTimer* flushTimer_;
    void ListFile(const QString& path, const QString& missingText);
    void ShowOnly(int visibleIndex); // 0 green, 1 yellow, 2 red, -1 none
    MainWindow* main_;
};
