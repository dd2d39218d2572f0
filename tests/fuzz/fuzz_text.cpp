// Feeds arbitrary text through the message-text analysis, the balance parser,
// the number and address checks and the configuration reader.

#include "core/balance.h"
#include "core/inifile.h"
#include "core/messageanalysis.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "wire/base64.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The unit takes at most 40 bytes from the front of the input, and whatever remains becomes
    // the text, so either may be empty.
    const std::string unit = input.ConsumeRandomLengthString(40);
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray text(rest.data(), static_cast<qsizetype>(rest.size()));

    const MessageAnalysis analysis =
        analyseMessageText(text, QByteArray(unit.data(), qsizetype(unit.size())));
    // Used up and low exclude each other; an analysis claiming both traps, which the fuzzer
    // records as a crash.
    if (analysis.usedUp && analysis.low)
        __builtin_trap();

    (void)parseBalance(text);

    qint32 hundredths = 0;
    parseHundredths(text, hundredths);
    (void)isValidIPv4(QString::fromUtf8(text));
    (void)parseConfigInteger(text, 0);
    // Encoding and then decoding must return exactly the same bytes, zero bytes included. The raw
    // text decoded next has no expected result.
    if (fromBase64Lenient(toBase64(text)) != text)
        __builtin_trap();
    (void)fromBase64Lenient(text);
    (void)joinLines(text);

    QByteArray configMessage;
    const Settings settings =
        Settings::fromIni(IniFile::fromBytes(text), QStringLiteral("/x/"), configMessage);
    // Whatever the text configures, even a port of 0 or 70000, the settings must hold one from 1
    // to 65535.
    if (settings.port < 1 || settings.port > 65535)
        __builtin_trap();
    return 0;
}
