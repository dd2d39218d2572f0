#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class Boxes;
class Credit;
class DebugControls;
class Logger;
struct Settings;

// The administrator's window inside the running program: its trace view collects the
// trace lines (with debug on), and its buttons try the Base64 routines, list
// files and settings, reload the balance file, change the accepted address for
// the rest of the run, force tray icons and run the address and tray queries.
class DebugWindow final : public QWidget {
    Q_OBJECT
public:
    // credit: the credit it lists and reloads; controls: what else the window
    // may do to the running program; boxes: where it tells and asks the user.
    DebugWindow(const Settings& settings, Logger& log, Credit& credit, DebugControls& controls, Boxes& boxes,
                QWidget* parent = nullptr);
    ~DebugWindow() override;

    // Lines the trace view keeps; older ones are dropped.
    static constexpr int kTraceViewMaxLines = 20000;

    // Registers the trace view with the log; from now on trace lines reach it.
    void startTracing();
    // Shows the window in front, as the menu entry "Debug Window" does.
    void bringToFront();

    // Adds a line to the trace view. Lines are collected and reach the view
    // together, soon after they come while the window is shown, and when it is
    // shown otherwise: a text view takes tens of microseconds a line, a list one.
    void appendTraceLine(const QByteArray& text);
    // Puts the collected lines into the trace view now.
    void flushTraceView();

    // The commands behind "Bestimme IP" and "Test-systray-settings" (tests use stand-ins).
    void setIfconfigCommand(const QString& command) { m_ifconfigCommand = command; }
    void setGsettingsCommand(const QString& command) { m_gsettingsCommand = command; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void encodeBase64();
    void decodeBase64();
    void clearTrace();
    void listConfigFile();
    void listBalanceFile();
    void listColours();
    void listSettings();
    void reloadBalanceFile();
    void changeAllowedPeer();
    void listHostAddresses();
    void listTrayWhitelist();

    void prepareForShow();
    void appendLine(const QByteArray& text);
    void showAllowedPeer();
    void listFile(const QString& path, const QString& missingText);

    static constexpr int kAllowedPeerLabelHeight = 18;
    const Settings& m_settings;
    Logger& m_log;
    Credit& m_credit;
    DebugControls& m_controls;
    Boxes& m_boxes;
    QString m_ifconfigCommand;
    QString m_gsettingsCommand = QStringLiteral("gsettings get com.canonical.Unity.Panel systray-whitelist");

    QLineEdit *m_encodeInputEdit, *m_encodeOutputEdit, *m_decodeInputEdit, *m_decodeOutputEdit;
    QPlainTextEdit* m_traceView;
    QLabel *m_allowedPeerCaption, *m_allowedPeerLabel;
    QStringList m_pendingTraceLines;
    QTimer* m_traceFlushTimer;
};
