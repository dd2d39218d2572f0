/*
 * Cuts the amount out between two fixed markers, strips control characters and converts it to
 * hundredths, giving nothing if either step fails.
 */
#include "core/balance.h"

#include "core/textutil.h"

std::optional<qint32> parseBalance(const QByteArray& text) {
    const QByteArray amount = trimControlChars(textBetween(text, "Account balance :", "Total paid"));
    if (amount.isEmpty())
        return std::nullopt;
    qint32 hundredths = 0;
    if (!parseHundredths(amount, hundredths))
        return std::nullopt;
    return hundredths;
}
