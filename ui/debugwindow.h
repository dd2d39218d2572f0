#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class MainWindow;
struct Settings;

// The administrator's window inside the running program: its trace view collects the
// trace lines (with debug on), and its buttons try the Base64 routines, list
// files and settings, reload the balance file, change the accepted address for
// the rest of the run, force tray icons and run the address and tray queries.
class DebugWindow : public QWidget {
    Q_OBJECT
public:
    explicit DebugWindow(MainWindow* mainWindow = nullptr, QWidget* parent = nullptr);

    // Lines the trace view keeps; older ones are dropped.
    static constexpr int kTraceViewMaxLines = 20000;

    // Adds a line to the trace view. Lines are collected and reach the view
    // together, soon after they come while the window is shown, and when it is
    // shown otherwise: a text view takes tens of microseconds a line, a list one.
    void appendTraceLine(const QByteArray& text);
    // Puts the collected lines into the trace view now.
    void flushTraceView();

    // The commands behind "Bestimme IP" and "Test-systray-settings" (tests use stand-ins).
    QString m_ifconfigCommand;
    QString m_gsettingsCommand = QStringLiteral("gsettings get com.canonical.Unity.Panel systray-whitelist");

    QLineEdit *m_encodeInputEdit, *m_encodeOutputEdit, *m_decodeInputEdit, *m_decodeOutputEdit;
    QPlainTextEdit* m_traceView;
    QLabel *m_allowedPeerCaption, *m_allowedPeerLabel;
    QPushButton *m_encodeBase64Button, *m_decodeBase64Button, *m_clearTraceButton, *m_listConfigFileButton,
        *m_listBalanceFileButton, *m_showLowIconButton, *m_showUsedUpIconButton, *m_showOkIconButton,
        *m_listColoursButton, *m_showAboutButton, *m_listSettingsButton, *m_reloadBalanceFileButton,
        *m_changeAllowedPeerButton, *m_listHostAddressesButton, *m_listTrayWhitelistButton,
        *m_hideTrayIconsButton;

    void encodeBase64();
    void decodeBase64();
    void clearTrace();
    void listConfigFile();
    void listBalanceFile();
    void showLowIcon();
    void showUsedUpIcon();
    void showOkIcon();
    void listColours();
    void showAbout();
    void listSettings();
    void reloadBalanceFile();
    void changeAllowedPeer();
    void listHostAddresses();
    void listTrayWhitelist();
    void hideTrayIcons();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void prepareForShow();
    void appendLine(const QByteArray& text);
    void showAllowedPeer();
    const Settings& settings() const;
    static constexpr int kAllowedPeerLabelHeight = 18;
    QStringList m_pendingTraceLines;
    QTimer* m_traceFlushTimer;
    void listFile(const QString& path, const QString& missingText);
    void showOnlyTrayIcon(int visibleIndex); // 0 green, 1 yellow, 2 red, -1 none
    MainWindow* m_mainWindow;
};
