/*
 * Holds the amount and a separate low warning, and derives levels and texts from them on request,
 * so no level is stored that could go stale. Messages, a set amount and a deducted cost change the
 * two fields first and emit changed() last, so that a view reading back in its slot sees the new
 * state. The warning affects only the tray's level.
 */
#include "core/credit.h"

#include "core/messageanalysis.h"

#include <algorithm>
#include <limits>

Credit::Credit(qint32 thresholdHundredths, const QString& unitName, QObject* parent)
    : QObject(parent), m_threshold(thresholdHundredths), m_unitWord(unitName.toUtf8()), m_unitName(unitName) {
}

CreditLevel Credit::trayLevel() const {
    return m_lowWarning ? CreditLevel::Low : trayCreditLevel(m_amount, m_threshold);
}

CreditLevel Credit::infoWindowLevel() const {
    return infoWindowCreditLevel(m_amount, m_threshold);
}

QString Credit::amountText() const {
    if (!m_amount)
        return {};
    // Widened to 64 bits because the smallest qint32 has no positive counterpart in 32 bits.
    const qint64 q = *m_amount;
    const qint64 a = q < 0 ? -q : q;
    // The sign is written separately, since whole units alone would lose it: -50 gives 0 units and
    // 50 hundredths, shown as -0.50.
    return (q < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + QLatin1Char('.') +
           QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0')) + QLatin1Char(' ') + m_unitName;
}

QString Credit::boxText() const {
    const QString amount = m_amount ? amountText() : tr("Leider keine Information verfügbar.");
    return tr("Ihr Druckkontingent beträgt:\n\n%1").arg(amount);
}

QString Credit::boxLine() const {
    return boxText().replace(QStringLiteral("\n\n"), QStringLiteral(" "));
}

QString Credit::spokenInfoWindowText() const {
    // The window's colour says nothing of an unknown credit (it keeps its
    // ordinary colour): the words say so.
    if (!m_amount)
        return tr("Druckguthaben: keine Information verfügbar");
    switch (infoWindowLevel()) {
    case CreditLevel::Ok:
        return tr("Druckguthaben ausreichend: %1").arg(amountText());
    case CreditLevel::Low:
        return tr("Druckguthaben gering: %1").arg(amountText());
    case CreditLevel::UsedUp:
        break;
    }
    return tr("Druckguthaben ausgeschöpft: %1").arg(amountText());
}

void Credit::setAmount(qint32 hundredths) {
    m_amount = hundredths;
    m_lowWarning = false;
    emit changed();
}

void Credit::warnLow() {
    m_lowWarning = true;
    emit changed();
}

qint32 Credit::analyseMessage(QByteArray& text) {
    const MessageAnalysis analysis = analyseMessageText(text, m_unitWord);
    text = analysis.text;
    bool touched = false;
    if (analysis.creditFound) {
        m_amount = analysis.credit;
        m_lowWarning = false;
        touched = true;
    }
    // Tested after the stated credit, so a used-up sentence overrides an amount in the same
    // message with 0, and it also wins over a low sentence.
    if (analysis.usedUp) {
        m_amount = 0;
        m_lowWarning = false;
        touched = true;
    } else if (analysis.low) {
        m_lowWarning = true;
        touched = true;
    }
    if (touched)
        emit changed();
    return analysis.cost;
}

void Credit::deduct(qint32 costHundredths) {
    if (m_amount) {
        // The subtraction is done in 64 bits, so it cannot overflow before the clamp brings the
        // result back into range.
        const qint64 lowered = qint64(*m_amount) - costHundredths;
        m_amount = static_cast<qint32>(std::clamp<qint64>(lowered, std::numeric_limits<qint32>::min(),
                                                          std::numeric_limits<qint32>::max()));
    }
    m_lowWarning = false;
    emit changed();
}
