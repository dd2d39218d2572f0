/*
 * Turns one host's result into a line of JSON by joining text, with jsonString() quoting each
 * string. Joined by hand, the keys and the struct's members keep the order given here, where a
 * QJsonObject would sort them by name.
 */
#include "tools/jsonline.h"

#include "tools/visibletext.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// A JSON string, quoted and escaped as JSON asks.
QString jsonString(const QString& text) {
    // QJsonDocument takes an array or object at the top, not a bare string, so the text travels in
    // an array of one: pc7 becomes ["pc7"], and dropping the first and last byte leaves "pc7".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.sliced(1, array.size() - 2)); // within [ ]
}

QString jsonAnswer(const CallAnswer& answer) {
    QString out = QStringLiteral("{\"type\":") + jsonString(visibleText(answer.type));
    if (answer.type == QLatin1String("struct")) {
        QStringList members;
        for (const auto& [name, value] : answer.members)
            members << jsonString(visibleText(name)) + QLatin1Char(':') + jsonString(visibleText(value));
        out += QStringLiteral(",\"members\":{") + members.join(QLatin1Char(',')) + QLatin1Char('}');
    } else {
        out += QStringLiteral(",\"value\":") + jsonString(visibleText(answer.value));
    }
    return out + QLatin1Char('}');
}
} // namespace

QString jsonLine(const HostResult& result) {
    const QString null = QStringLiteral("null");
    return QStringLiteral("{\"host\":") + jsonString(visibleText(result.host)) +
           QStringLiteral(",\"result\":") + jsonString(result.result) + QStringLiteral(",\"answer\":") +
           (result.answer ? jsonAnswer(*result.answer) : null) + QStringLiteral(",\"milliseconds\":") +
           QString::number(result.milliseconds) + QStringLiteral(",\"error\":") +
           (result.error.isEmpty() ? null : jsonString(result.error)) + QLatin1Char('}');
}
