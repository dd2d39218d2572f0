#include "core/creditnotices.h"

#include "core/credit.h"

#include <QCoreApplication>

CreditNotices::CreditNotices(const NoticeTexts& texts)
    : m_lowSummary(
          texts.lowSummary.value_or(QCoreApplication::translate("CreditNotices", "Druckguthaben gering"))),
      m_lowBody(texts.lowBody.value_or(
          QCoreApplication::translate("CreditNotices", "Ihr Druckkontingent beträgt nur noch %1."))),
      m_usedUpSummary(texts.usedUpSummary.value_or(
          QCoreApplication::translate("CreditNotices", "Druckguthaben ausgeschöpft"))),
      m_usedUpBody(texts.usedUpBody.value_or(
          QCoreApplication::translate("CreditNotices", "Ihr Druckkontingent ist ausgeschöpft: %1."))) {}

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
    const QString amount =
        credit.isKnown() ? credit.amountText() : QCoreApplication::translate("CreditNotices", "unbekannt");
    QString body = usedUp ? m_usedUpBody : m_lowBody;
    // Replaced as it stands, so that other '%' in the administrator's text stay as written.
    body.replace(QStringLiteral("%1"), amount);
    return CreditNotice{level, usedUp ? m_usedUpSummary : m_lowSummary, body, usedUp};
}
