/*
 * Passes changes of the credit on to the desktop as notifications. The constructor creates the
 * notifier and makes the connections if notifications are enabled, start lets the first check
 * through, and from then on each change signal leads to followCredit.
 */
#include "ui/creditnotifications.h"

#include "core/credit.h"
#include "core/logger.h"
#include "core/settings.h"
#include "platform/desktopnotifier.h"
#include "ui/traypresenter.h"

CreditNotifications::CreditNotifications(const Settings& settings, Logger& log, const Credit& credit,
                                         const TrayPresenter& tray, QObject* parent)
    : QObject(parent), m_log(log), m_credit(credit), m_tray(tray), m_notices(settings.noticeTexts) {
    if (!settings.notificationsEnabled)
        return;
    m_notifier = new DesktopNotifier(this);
    connect(m_notifier, &DesktopNotifier::unavailable, this, [this](const QString& reason) {
        m_log.log("Kein Benachrichtigungsdienst erreichbar (" + reason.toUtf8() +
                  "): Hinweise zum Guthaben erscheinen nicht als Desktop-Benachrichtigung.");
    });
    connect(&credit, &Credit::changed, this, &CreditNotifications::followCredit);
}

CreditNotifications::~CreditNotifications() = default;

void CreditNotifications::start() {
    m_started = true;
    followCredit();
}

void CreditNotifications::followCredit() {
    // Changes before start do not reach m_notices, so the check in start is the first it sees. The
    // notifier is null when notifications are off.
    if (!m_started || !m_notifier)
        return;
    // No notice means there is nothing to tell for this change.
    if (const std::optional<CreditNotice> notice = m_notices.follow(m_credit)) {
        const QImage icon = m_tray.levelIcon(notice->level).pixmap(48, 48).toImage();
        m_notifier->notify(notice->summary, notice->body, icon, notice->critical);
    }
}
