/*
 * Both functions test for an unknown amount first, then for exactly 0, then against the threshold.
 * With a threshold of 500, an amount of 500 is Low for the tray but Ok for the info window.
 */
#include "core/creditlevel.h"

CreditLevel trayCreditLevel(std::optional<qint32> creditHundredths, qint32 thresholdHundredths) {
    if (!creditHundredths)
        return CreditLevel::Low;
    if (*creditHundredths == 0)
        return CreditLevel::UsedUp;
    return *creditHundredths > thresholdHundredths ? CreditLevel::Ok : CreditLevel::Low;
}

CreditLevel infoWindowCreditLevel(std::optional<qint32> creditHundredths, qint32 thresholdHundredths) {
    if (!creditHundredths)
        return CreditLevel::Ok;
    if (*creditHundredths == 0)
        return CreditLevel::UsedUp;
    return *creditHundredths >= thresholdHundredths ? CreditLevel::Ok : CreditLevel::Low;
}
