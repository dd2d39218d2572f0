#include "core/messageanalysis.h"

#include "core/textutil.h"

namespace {
const QByteArray kDefaultUnit = "Guthabeneinheiten";

// Replaces the default unit word at the first occurrence of marker (which begins with it).
void RewriteUnit(QByteArray& text, const QByteArray& marker, const QByteArray& unitWord) {
    const qsizetype at = text.indexOf(marker);
    if (at >= 0)
        text.replace(at, kDefaultUnit.size(), unitWord);
}

// The amount between start and the unit word followed by tail, trying the
// configured word first and then the default one (rewriting the text then).
QByteArray FindAmount(QByteArray& text, const QByteArray& start, const QByteArray& tail,
                      const QByteArray& unitWord) {
    QByteArray amount = trimControlChars(textBetweenStrict(text, start, unitWord + tail));
    if (amount.isEmpty() && unitWord != kDefaultUnit) {
        amount = trimControlChars(textBetweenStrict(text, start, kDefaultUnit + tail));
        if (!amount.isEmpty())
            RewriteUnit(text, kDefaultUnit + tail, unitWord);
    }
    return amount;
}
} // namespace

MessageAnalysis analyseMessageText(const QByteArray& text, const QByteArray& unitWord) {
    MessageAnalysis result;
    result.text = text;
    const QByteArray credit = FindAmount(result.text, "verfügen Sie über", ".", unitWord);
    if (!credit.isEmpty())
        result.creditFound =
            parseHundredths(credit, result.credit); // no credit from a text that does not convert
    const QByteArray cost = FindAmount(result.text, "und wird", " kosten.", unitWord);
    if (!cost.isEmpty()) {
        if (!parseHundredths(cost, result.cost))
            result.cost = 0;
    } else if (result.text.contains("Ihr Druckkontingent ist vollständig aufgebraucht")) {
        result.usedUp = true;
    } else if (result.text.contains("Das Guthaben auf Ihrem Druckkontingent ist gering")) {
        result.low = true;
    }
    return result;
}
