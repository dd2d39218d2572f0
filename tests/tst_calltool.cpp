/*
 * Compares the output of visibleText, tlsErrorText and jsonLine with exact expected strings, one
 * table row per case, and tries raiseDescriptorLimit on the running process. The JSON rows build
 * on the same escaping that the visibleText rows pin down, so a change there shows up in both
 * tables. The descriptor test alters a limit of the whole process and leaves it raised.
 */
#include "tools/hostcall.h"
#include "tools/jsonline.h"
#include "tools/visibletext.h"
#include "wire/descriptorlimit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/resource.h>

// Lets a HostResult be stored in a test table column and fetched again; it has to stand at global
// scope, ahead of the first use as a column type.
Q_DECLARE_METATYPE(HostResult)

// The call tool's parts that decide what an administrator reads: host bytes
// made visible, the lines of JSON for scripts, and the German reasons for a refused certificate; and the
// raising of the descriptor limit, which it shares with the program.
class TestCallTool : public QObject {
    Q_OBJECT
private slots:
    void visibleText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("boolean: 1") << QStringLiteral("boolean: 1");
        QTest::newRow("umlauts") << QByteArray("Grüße aus Köln, 3 €")
                                 << QStringLiteral("Grüße aus Köln, 3 €");
        QTest::newRow("four-byte UTF-8") << QByteArray("\xf0\x9f\x96\xa8") << QStringLiteral("\U0001F5A8");
        // The input holds a real backslash followed by the letters x1b, not an escape byte, and
        // passes through unchanged.
        QTest::newRow("backslash") << QByteArray("C:\\Temp\\x1b") << QStringLiteral("C:\\Temp\\x1b");
        QTest::newRow("terminal sequences") << QByteArray("\x1b[2J\x1b[31mrot\x1b]0;Titel\x07")
                                            << QStringLiteral("\\x1b[2J\\x1b[31mrot\\x1b]0;Titel\\x07");
        QTest::newRow("line breaks and tab") << QByteArray("a\r\nb\tc") << QStringLiteral("a\\r\\nb\\tc");
        // The explicit length of 6 is needed because the data holds a NUL, at which a plain
        // literal would end.
        QTest::newRow("NUL, backspace and DEL")
            << QByteArray("x\0y\bz\x7f", 6) << QStringLiteral("x\\x00y\\x08z\\x7f");
        QTest::newRow("C1 control as UTF-8")
            << QByteArray("\xc2\x9b") + "31m" << QStringLiteral("\\u009b31m");
        QTest::newRow("bidirectional override")
            << QByteArray("abc\xe2\x80\xae") + "fed" << QStringLiteral("abc\\u202efed");
        QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8") + "b" << QStringLiteral("a\\u2028b");
        QTest::newRow("lone C1 byte") << QByteArray("\x9b") + "2J" << QStringLiteral("\\x9b2J");
        QTest::newRow("Latin-1 umlaut") << QByteArray("K\xf6ln") << QStringLiteral("K\\xf6ln");
        // C0 AF would decode to a slash in two bytes where one is enough. UTF-8 forbids that, so
        // both bytes are shown as they came.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\\xc0\\xaf");
        // These bytes would give U+D800, a surrogate, which UTF-8 may not encode.
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\\xed\\xa0\\x80");
        // These bytes would give U+110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\\xf4\\x90\\x80\\x80");
        // E2 82 opens a three-byte character whose last byte is absent; the bytes are escaped one
        // by one and the text before them stays readable.
        QTest::newRow("cut short at the end") << QByteArray("ok\xe2\x82") << QStringLiteral("ok\\xe2\\x82");
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void visibleText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        // The leading :: is needed because this slot has the same name as the function under test.
        // Below, the QString form is compared only if decoding and encoding give the bytes back;
        // invalid bytes turn into U+FFFD on decoding and so skip it.
        QCOMPARE(::visibleText(QByteArrayView(bytes)), shown);
        // Text that is valid UTF-8 shows the same as a QString.
        if (QString::fromUtf8(bytes).toUtf8() == bytes)
            QCOMPARE(::visibleText(QString::fromUtf8(bytes)), shown);
    }

    void tlsErrorText_data() {
        QTest::addColumn<QSslError::SslError>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("self-signed") << QSslError::SelfSignedCertificate
                                     << QStringLiteral("Das Zertifikat ist selbst signiert und nicht "
                                                       "vertrauenswürdig");
        // Three different library errors lead to this one reason, so the rows share the string.
        const QString unknownCa =
            QStringLiteral("Das Zertifikat stammt von einer unbekannten CA (keine der CAs aus --tls-ca)");
        QTest::newRow("unknown CA") << QSslError::UnableToGetLocalIssuerCertificate << unknownCa;
        QTest::newRow("issuer not found") << QSslError::UnableToGetIssuerCertificate << unknownCa;
        QTest::newRow("first certificate unverified")
            << QSslError::UnableToVerifyFirstCertificate << unknownCa;
        QTest::newRow("self-signed in chain")
            << QSslError::SelfSignedCertificateInChain
            << QStringLiteral("Die Zertifikatskette endet bei einem selbst signierten Zertifikat, das keine "
                              "der CAs aus --tls-ca ist");
        QTest::newRow("expired") << QSslError::CertificateExpired
                                 << QStringLiteral("Das Zertifikat ist abgelaufen");
        QTest::newRow("not yet valid")
            << QSslError::CertificateNotYetValid << QStringLiteral("Das Zertifikat ist noch nicht gültig");
        QTest::newRow("host name mismatch")
            << QSslError::HostNameMismatch
            << QStringLiteral("Das Zertifikat gilt nicht für diesen Rechnernamen");
        QTest::newRow("revoked") << QSslError::CertificateRevoked
                                 << QStringLiteral("Das Zertifikat ist widerrufen");
        // The rarer ones keep the library's text.
        QTest::newRow("bad signature") << QSslError::CertificateSignatureFailed
                                       << QSslError(QSslError::CertificateSignatureFailed).errorString();
        QTest::newRow("wrong purpose")
            << QSslError::InvalidPurpose << QSslError(QSslError::InvalidPurpose).errorString();
    }
    void tlsErrorText() {
        QFETCH(QSslError::SslError, error);
        QFETCH(QString, text);
        // The library's own text goes in as the second argument, and the rows for rarer errors
        // expect exactly that text back.
        QCOMPARE(::tlsErrorText(error, QSslError(error).errorString()), text);
    }

    // One line of JSON per host, which a JSON reader takes as one object: what
    // a host sent is escaped as in the tab-separated lines, then as JSON.
    void jsonLine_data() {
        QTest::addColumn<HostResult>("result");
        QTest::addColumn<QString>("line");
        // Builds a successful answer. A plain type passes its value and leaves the members empty;
        // a struct passes an empty value and its members.
        const auto answer = [](const char* type, const QByteArray& value,
                               QList<QPair<QByteArray, QByteArray>> members = {}) {
            return CallAnswer{true, QString(), QString::fromLatin1(type), value, members};
        };
        QTest::newRow("answered") << HostResult{"ws001:7654", "answered", answer("boolean", "1"), 4,
                                                QString()}
                                  << QString("{\"host\":\"ws001:7654\",\"result\":\"answered\",\"answer\":{"
                                             "\"type\":\"boolean\",\"value\":\"1\"},"
                                             "\"milliseconds\":4,\"error\":null}");
        // A struct is written with "members" in place of "value", and the quotes inside the
        // password value are escaped for JSON.
        QTest::newRow("askDatas fields in their order")
            << HostResult{"[fd00::42]:7654", "answered",
                          answer("struct", {}, {{"login", "anna"}, {"password", "geheim \"x\""}}), 2803,
                          QString()}
            << QString("{\"host\":\"[fd00::42]:7654\",\"result\":\"answered\",\"answer\":{\"type\":"
                       "\"struct\",\"members\":"
                       "{\"login\":\"anna\",\"password\":\"geheim "
                       "\\\"x\\\"\"}},\"milliseconds\":2803,\"error\":null}");
        // Without an answer the line says null for it and carries the error text; an answered row
        // is the reverse, its empty error text becoming null.
        QTest::newRow("no connection")
            << HostResult{"ws002:7654", "no_connection", std::nullopt, 1,
                          QStringLiteral("keine Verbindung: Connection refused")}
            << QString(
                   "{\"host\":\"ws002:7654\",\"result\":\"no_connection\",\"answer\":null,\"milliseconds\":1,"
                   "\"error\":\"keine Verbindung: Connection refused\"}");
        QTest::newRow("German reason")
            << HostResult{"ws003:7654", "invalid_answer", std::nullopt, 12,
                          QStringLiteral("keine gültige Antwort: kein XML")}
            << QStringLiteral("{\"host\":\"ws003:7654\",\"result\":\"invalid_answer\",\"answer\":null,"
                              "\"milliseconds\":12,\"error\":\"keine gültige Antwort: kein XML\"}");
        // Two escapings follow each other: the ESC byte first becomes the visible text \x1b, then
        // JSON doubles its backslash. The backslash sent by the host is doubled only once, by
        // JSON. The lone F6 is not UTF-8 and becomes \xf6, while C3 BC and C3 9F are valid and
        // stay as letters. The final e is a literal of its own so that the hex escape before it
        // does not swallow it.
        QTest::newRow("control characters, backslash and no UTF-8")
            << HostResult{"ws004:7654", "answered",
                          answer("string", "\x1b[2J\\ K\xf6ln\tGr\xc3\xbc\xc3\x9f"
                                           "e"),
                          7, QString()}
            << QStringLiteral(
                   "{\"host\":\"ws004:7654\",\"result\":\"answered\",\"answer\":{\"type\":\"string\","
                   "\"value\":\"\\\\x1b[2J\\\\ K\\\\xf6ln\\\\tGrüße\"},\"milliseconds\":7,\"error\":null}");
        // The host name is escaped in the same two steps as an answer, since it too can hold
        // control characters and quotes.
        QTest::newRow("host name from a list")
            << HostResult{QString::fromUtf8("ws\x07\"5\":7654"), "no_answer_in_time", std::nullopt, 1001,
                          QStringLiteral("keine Antwort in 1 s")}
            << QString("{\"host\":\"ws\\\\x07\\\"5\\\":7654\",\"result\":\"no_answer_in_time\",\"answer\":"
                       "null,\"milliseconds\":1001,"
                       "\"error\":\"keine Antwort in 1 s\"}");
    }
    void jsonLine() {
        QFETCH(HostResult, result);
        QFETCH(QString, line);
        QCOMPARE(::jsonLine(result), line);
        QJsonParseError error{};
        // Parsing the expected line is enough, because the comparison above has already ended the
        // test if the output differs from it.
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // QJsonObject returns its keys sorted, hence the alphabetical list instead of the order in
        // the line.
        QCOMPARE(object.keys(), (QStringList{"answer", "error", "host", "milliseconds", "result"}));
    }

    // The soft limit goes up to the hard one, and the limit in effect is told.
    void descriptorLimitIsRaisedToTheHardOne() {
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        // The test needs a hard limit above the 64 it is about to set, or raising the soft limit
        // would change nothing.
        if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max <= 64)
            QSKIP("needs a finite hard limit above 64");
        // Kept aside because the later getrlimit call overwrites the structure.
        const rlim_t hard = limit.rlim_max;
        // Lowering only the soft limit needs no privilege and can be undone; a lowered hard limit
        // could not be raised again by an ordinary user.
        limit.rlim_cur = 64;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        QCOMPARE(raiseDescriptorLimit(), qint64(hard));
        // Asks the system again, so that the returned number is not taken on its own word.
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        QCOMPARE(limit.rlim_cur, hard);
    }
};

QTEST_GUILESS_MAIN(TestCallTool)
#include "tst_calltool.moc"
