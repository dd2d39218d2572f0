#pragma once

#include "core/creditnotices.h"

#include <QObject>

class Credit;
class DesktopNotifier;
class Logger;
class TrayPresenter;
struct Settings;

// Desktop notifications about the credit: when its level becomes low or used
// up, the user is told once, with the level's tray image as the icon, also
// where no tray and no info window shows the credit. Off with
// Benachrichtigung=0. Where no notification service runs the log says so
// once and nothing else happens.
class CreditNotifications final : public QObject {
    Q_OBJECT
public:
    CreditNotifications(const Settings& settings, Logger& log, const Credit& credit,
                        const TrayPresenter& tray, QObject* parent = nullptr);
    ~CreditNotifications() override;

    // From the start-up tick on the credit's level is followed (a low credit
    // read at start is told then).
    void start();

private:
    void followCredit();

    Logger& m_log;
    const Credit& m_credit;
    const TrayPresenter& m_tray;
    CreditNotices m_notices;
    DesktopNotifier* m_notifier = nullptr; // none when notifications are off
    bool m_started = false;
};
