#pragma once

#include <QByteArray>

// What the print server's message text says about the credit, in the wording
// of its default messages: the credit after "verfügen Sie über", the job's cost
// after "und wird", and the sentences for a used-up and a low credit. The text
// comes back with the default unit word replaced by the configured one where
// an amount was read under the default word.
struct MessageAnalysis {
    QByteArray text;          // the message as the user is to see it
    bool creditFound = false; // a credit was read and converted
    qint32 credit = 0;        // hundredths
    qint32 cost = 0;          // hundredths; 0 when the text names none
    bool usedUp = false;      // no cost named, and the credit is used up
    bool low = false;         // no cost named, and the credit is low
};

MessageAnalysis analyseMessageText(const QByteArray& text, const QByteArray& unitWord);
