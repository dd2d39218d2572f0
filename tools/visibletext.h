#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Text from a workstation as the tool prints it: control characters cannot
// move the cursor, recolour or clear the administrator's terminal, and cannot
// forge a line of another host. Tab, line feed and carriage return become \t,
// \n and \r, the other C0 controls and DEL \xNN (ESC is \x1b), the C1
// controls, the line and paragraph separators and the bidirectional overrides
// and isolates \uNNNN, and each byte that is no part of valid UTF-8 \xNN.
// Everything else, umlauts and all other printable UTF-8, stays as it is. A
// backslash of the host's own stays a single backslash.
QString visibleText(QByteArrayView bytes);
inline QString visibleText(const QByteArray& bytes) {
    return visibleText(QByteArrayView(bytes));
}
QString visibleText(const QString& text);
