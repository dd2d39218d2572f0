#pragma once

#include "core/creditlevel.h"

#include <QString>

#include <optional>

class Credit;

// What a desktop notification about the credit says, as the configuration
// sets it; "%1" in a text stands for the amount ("1.50 Guthabeneinheiten").
// A text left unset is the program's own, in the user's language.
struct NoticeTexts {
    std::optional<QString> lowSummary, lowBody, usedUpSummary, usedUpBody;
};

// One notification to show.
struct CreditNotice {
    CreditLevel level;
    QString summary;
    QString body;
    bool critical; // used up: the user cannot print any more
};

// When the user is told of the credit by a desktop notification: once each
// time the tray's level becomes low or used up, not again for a message that
// states the same level, and never while nothing is known of the credit.
class CreditNotices {
public:
    // The program's texts are translated here, once the user's language is
    // installed.
    explicit CreditNotices(const NoticeTexts& texts = {});

    // The notification that the credit's present state calls for, if any;
    // the state is remembered for the next change.
    std::optional<CreditNotice> follow(const Credit& credit);

private:
    QString m_lowSummary, m_lowBody, m_usedUpSummary, m_usedUpBody;
    std::optional<CreditLevel> m_level; // the last known level
};
