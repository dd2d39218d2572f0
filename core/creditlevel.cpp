#include "core/creditlevel.h"

#include "core/constants.h"

CreditLevel trayCreditLevel(qint32 creditHundredths, qint32 thresholdHundredths) {
    if (creditHundredths == 0)
        return CreditLevel::UsedUp;
    return creditHundredths > thresholdHundredths ? CreditLevel::Ok : CreditLevel::Low;
}

CreditLevel infoWindowCreditLevel(qint32 creditHundredths, qint32 thresholdHundredths) {
    if (creditHundredths == 0)
        return CreditLevel::UsedUp;
    if (creditHundredths >= thresholdHundredths || creditHundredths <= kUnknownCredit)
        return CreditLevel::Ok;
    return CreditLevel::Low;
}
