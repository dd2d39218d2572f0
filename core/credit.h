#pragma once

#include "core/creditlevel.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

// The user's print credit: the amount in hundredths, of any value and sign,
// or nothing while nothing is known; the configured threshold below which it is low and
// the level the displays show. It reads itself from the print server's
// messages and drops by a confirmed cost. The tray, the info window and the
// debug window are views that follow changed().
class Credit final : public QObject {
    Q_OBJECT
public:
    // threshold: the low-credit threshold in hundredths; unitName: the
    // configured unit word, which messages are read and rewritten with.
    Credit(qint32 thresholdHundredths, const QString& unitName, QObject* parent = nullptr);

    // The amount in hundredths; nothing while no amount is known.
    std::optional<qint32> amount() const { return m_amount; }
    bool isKnown() const { return m_amount.has_value(); }
    qint32 threshold() const { return m_threshold; }
    // A message said the credit is low, and the amount has not changed since.
    bool isWarnedLow() const { return m_lowWarning; }

    // The tray's level: by the amount, or low since a message said the credit
    // is low, until the amount next changes.
    CreditLevel trayLevel() const;
    // The info window's level, by the amount alone.
    CreditLevel infoWindowLevel() const;
    // The text of the box that shows the credit ("Ihr Druckkontingent beträgt: ...").
    QString boxText() const;
    // The box's text on one line, as a tool tip or a notification shows it
    // ("Ihr Druckkontingent beträgt: 12.50 Guthabeneinheiten").
    QString boxLine() const;
    // The amount as the user reads it, with two decimals and the unit word
    // ("12.50 Guthabeneinheiten"); empty while nothing is known.
    QString amountText() const;
    // What the info window says to a screen reader: its level and the amount
    // ("Druckguthaben gering: 1.50 Guthabeneinheiten").
    QString spokenInfoWindowText() const;

    // Sets the amount (from the balance file, say).
    void setAmount(qint32 hundredths);
    // Shows the low level whatever the amount says, as a message that calls
    // the credit low does.
    void warnLow();
    // Reads credit and cost from a showDialog message: the credit and the
    // used-up and low sentences change the credit, and text is rewritten to
    // the configured unit word where the default one was read. Returns the
    // job's cost in hundredths, 0 when the text names none.
    qint32 analyseMessage(QByteArray& text);
    // Lowers the amount by a confirmed cost, saturating at the ends of qint32.
    // An unknown credit stays unknown: a cost says nothing about what was there.
    void deduct(qint32 costHundredths);

signals:
    // The amount or the level changed (or was stated again): the views follow.
    void changed();

private:
    std::optional<qint32> m_amount; // nothing known until a file or a message tells
    qint32 m_threshold;
    QByteArray m_unitWord;
    QString m_unitName;
    bool m_lowWarning = false;
};
