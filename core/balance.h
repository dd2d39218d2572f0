#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The credit in a balance file's text, in hundredths: the amount between
// "Account balance :" and "Total paid". Nothing when the amount is missing,
// does not convert or does not fit 32 bits in hundredths.
std::optional<qint32> parseBalance(const QByteArray& text);
