#include "core/creditnotices.h"

#include "core/credit.h"

std::optional<CreditNotice> CreditNotices::follow(const Credit& credit) {
    // While no amount is known, the tray shows the low level without a
    // message having said so: that is no news for the user.
    if (!credit.isKnown() && !credit.isWarnedLow())
        return std::nullopt;
    const CreditLevel level = credit.trayLevel();
    if (level == m_level)
        return std::nullopt;
    m_level = level;
    if (level == CreditLevel::Ok)
        return std::nullopt;
    const bool usedUp = level == CreditLevel::UsedUp;
    const QString amount = credit.isKnown() ? credit.amountText() : QStringLiteral("unbekannt");
    QString body = usedUp ? m_texts.usedUpBody : m_texts.lowBody;
    // Replaced as it stands, so that other '%' in the administrator's text stay as written.
    body.replace(QStringLiteral("%1"), amount);
    return CreditNotice{level, usedUp ? m_texts.usedUpSummary : m_texts.lowSummary, body, usedUp};
}
