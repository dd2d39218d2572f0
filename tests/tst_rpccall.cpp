/*
 * Drives the XML-RPC code with hand-built byte strings, without a socket. Requests go chunk by
 * chunk into a RequestFramer, which finds header and body and decodes them into the RpcCall that
 * call() refers to; the tests then compare that call, the return values and the framer's flags.
 * The reason for a failure is read from the log, whose lines a trace sink collects in memo_. The
 * other direction is compared as literal bytes: the replies RpcCall builds, and the call tool's
 * functions that build requests and parse those replies. A framer that has decoded a call needs
 * resetRequest before the next one.
 */
#include "core/logger.h"
#include "requests.h"
#include "rpc/requestframer.h"
#include "rpc/rpccall.h"
#include "wire/base64.h"
#include "wire/request.h"

#include <QTest>

using ChunkList = QList<QByteArray>;
using ResultList = QList<bool>;

// framing, decodeIncomplete and decodeAskDatasParamCount run once per row of the _data slot with
// the same name.
class TestRpcCall : public QObject {
    Q_OBJECT
    QStringList memo_;
    // Declared after memo_, so memo_ outlives the logger whose sink appends to it.
    Logger log_;

    bool MemoHas(const QString& line) const { return memo_.contains(line); }
    // For log lines whose end varies or isn't worth spelling out; MemoHas needs the whole line,
    // including any line breaks inside it.
    bool MemoStartsWith(const QString& start) const {
        for (const QString& l : memo_)
            if (l.startsWith(start))
                return true;
        return false;
    }
    // Feeds one complete request and returns whether the call was decoded.
    bool Decode(RequestFramer& framer, const QByteArray& body) {
        // Without the reset, bytes that follow a decoded call are an error, as the row "after the
        // call" shows.
        framer.resetRequest();
        // Both conditions are needed: processReceived also gives true while the request is still
        // incomplete, as in the row "length one too long".
        return framer.processReceived(req::Classic(body)) && framer.isDecoded();
    }

private slots:
    // Qt Test calls this before each test and each data row, so memo_ holds only the lines of the
    // current row and an earlier row can't satisfy a search.
    void init() {
        log_.setOptions(LogOptions{true, QString(), 0});
        memo_.clear();
        log_.setTraceSink([this](const QByteArray& t) { memo_ << QString::fromUtf8(t); });
    }

    // Each row gives the chunks, the return value expected for each of them, whether a call is
    // decoded in the end, and one line the log must contain. A true result means that nothing was
    // wrong so far, not that the call is complete.
    void framing_data() {
        QTest::addColumn<ChunkList>("chunks");
        QTest::addColumn<ResultList>("results");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<QString>("line");
        const QByteArray body = req::Body("nop");
        const QByteArray header = req::ClassicHeader(body.size());
        const QByteArray whole = header + body;
        QTest::newRow("one packet") << ChunkList{whole} << ResultList{true} << true
                                    << "... Header mit content wurde empfangen ... xmldecode";
        QTest::newRow("header, body") << ChunkList{header, body} << ResultList{true, true} << true
                                      << "... content wurde empfangen ... xmldecode";
        QTest::newRow("body in three")
            << ChunkList{header, body.left(10), body.mid(10, 20), body.mid(30)}
            << ResultList{true, true, true, true} << true << "... content wurde empfangen ... xmldecode";
        // The second chunk ends the header and brings the whole body, so the log line is the one
        // for a single packet, not the one for a body that came separately.
        QTest::newRow("header split") << ChunkList{whole.left(25), whole.mid(25)} << ResultList{true, true}
                                      << true << "... Header mit content wurde empfangen ... xmldecode";
        // The first chunk stops before the last "\n" of the empty line, so the header's end can
        // only be found by joining both chunks.
        QTest::newRow("split in empty line")
            << ChunkList{whole.left(header.size() - 1), whole.mid(header.size() - 1)}
            << ResultList{true, true} << true << "Befehl erkannt: nop";
        // A start too short to hold "POST /RPC2" must be kept and not judged yet; the row "body
        // first" also lacks that text but fails at once.
        QTest::newRow("byte by byte start") << ChunkList{whole.left(1), whole.mid(1, 1), whole.mid(2)}
                                            << ResultList{true, true, true} << true << "Befehl erkannt: nop";
        QTest::newRow("python 3 order") << ChunkList{req::Python3Header(body.size()) + body}
                                        << ResultList{true} << true << "Befehl erkannt: nop";
        // With bare line feeds the header ends at "\n\n", which a search for "\r\n\r\n" alone
        // would miss.
        QByteArray lf = header;
        lf.replace("\r\n", "\n");
        QTest::newRow("LF only") << ChunkList{lf + body} << ResultList{true} << true << "Befehl erkannt: nop";
        // Puts another field between the length and the empty line, so the number has to end at
        // its own line end.
        QByteArray connection = header;
        connection.replace("\r\n\r\n", "\r\nConnection: close\r\n\r\n");
        QTest::newRow("line after length")
            << ChunkList{connection + body} << ResultList{true} << true << "Befehl erkannt: nop";
        QByteArray twoSpaces = header;
        twoSpaces.replace("Content-Length: ", "content-length:  ");
        QTest::newRow("two spaces, lower case")
            << ChunkList{twoSpaces + body} << ResultList{true} << true << "Befehl erkannt: nop";
        // The length still fits because only the header changes. The request is taken although
        // "POST /RPC2" occurs nowhere in it.
        QByteArray noPost = whole;
        noPost.replace("POST /RPC2", "POST /xmlrpc");
        QTest::newRow("three header names")
            << ChunkList{noPost} << ResultList{true} << true << "Befehl erkannt: nop";

        // A charset parameter after text/xml is enough to make the type wrong.
        QTest::newRow("wrong type") << ChunkList{req::ClassicHeader(body.size(), "text/xml; charset=utf-8") +
                                                 body}
                                    << ResultList{false} << false << "Fehler: Falscher Content Type!";
        // The body is one byte short of the announced length, so the framer goes on waiting: true,
        // but nothing decoded.
        QTest::newRow("length one too long") << ChunkList{req::ClassicHeader(body.size() + 1) + body}
                                             << ResultList{true} << false << "... Header wurde empfangen";
        QByteArray noLength = header;
        noLength.replace("Content-Length: " + QByteArray::number(body.size()) + "\r\n", "");
        QTest::newRow("no length") << ChunkList{noLength + body} << ResultList{false} << false
                                   << "Fehler(2): \"Content-Length\"  unklar";
        QByteArray badLength = header;
        badLength.replace("Content-Length: " + QByteArray::number(body.size()), "Content-Length: 12a");
        // Unlike a missing length, this gives true; the error shows only in the log and in the
        // call that stays undecoded.
        QTest::newRow("length not a number")
            << ChunkList{badLength} << ResultList{true} << false << "Fehler: \"Content-Length\" 12a unklar";
        const QByteArray unknown = req::Body("foo");
        QTest::newRow("unknown method") << ChunkList{req::Classic(unknown)} << ResultList{false} << false
                                        << "Fehler: RPC-Befehl unklar! \nfoo";
        // The late bytes fail, but the call decoded before them stays decoded. In this log line p1
        // and p2 are the positions of "POST /RPC2" and "<?xml" counted from 1, with 0 for a text
        // that is absent.
        QTest::newRow("after the call") << ChunkList{whole, "mehr"} << ResultList{true, false} << true
                                        << "Fehler: Receive Message unklar{{mehr}}  p1:0   p2:0";
        QTest::newRow("body first") << ChunkList{body} << ResultList{false} << false
                                    << "Der Text \"POST /RPC2\" wurde nicht gefunden, Header ungültig!";
        // "GET / HTTP/1.0" and its line end take 16 bytes and "X: " 3 more, so "POST /RPC2" starts
        // at position 20.
        QTest::newRow("post not first")
            << ChunkList{"GET / HTTP/1.0\r\nX: POST /RPC2\r\n\r\n"} << ResultList{false} << false
            << "Fehler: Receive Message unklar{{GET / HTTP/1.0\r\nX: POST /RPC2\r\n\r\n}}  p1:20   p2:0";
        // The three header names stand in for "POST /RPC2" only where that text is absent.
        QTest::newRow("byte before post") << ChunkList{"x" + whole} << ResultList{false} << false
                                          << "Fehler: Receive Message unklar{{x" + QString::fromUtf8(whole) +
                                                 "}}  p1:2   p2:" + QString::number(header.size() + 2);
        // Same path as in "three header names", but a later field now contains "POST /RPC2", and
        // that alone turns success into failure.
        QByteArray postLater = whole;
        postLater.replace("POST /RPC2 HTTP/1.0", "POST /xmlrpc HTTP/1.0\r\nX: POST /RPC2");
        QTest::newRow("names with post later")
            << ChunkList{postLater} << ResultList{false} << false
            << "Fehler: Receive Message unklar{{" + QString::fromUtf8(postLater) +
                   "}}  p1:" + QString::number(postLater.indexOf("POST /RPC2") + 1) +
                   "   p2:" + QString::number(postLater.indexOf("<?xml") + 1);
        // A body chunk without "<?xml" fails at once, although the announced length is far from
        // reached.
        QTest::newRow("body not xml") << ChunkList{header, "hallo"} << ResultList{true, false} << false
                                      << "Fehler: Receive Message unklar{{hallo}}  p1:0   p2:0";
    }
    void framing() {
        QFETCH(ChunkList, chunks);
        QFETCH(ResultList, results);
        QFETCH(bool, decoded);
        QFETCH(QString, line);
        RequestFramer framer(&log_);
        framer.resetRequest();
        ResultList got;
        // Goes on after a failed chunk, so that got has one entry per chunk and can be compared
        // with results as a whole.
        for (const QByteArray& c : chunks)
            got << framer.processReceived(c);
        QCOMPARE(got, results);
        QCOMPARE(framer.isDecoded(), decoded);
        QVERIFY2(MemoHas(line), qPrintable(memo_.join("|")));
        // A malformed request fails without being refused; limits() shows what does set that flag.
        QVERIFY(!framer.isRefused());
    }

    // A request in segments of any size, the header's empty line split
    // anywhere, decodes as it does in one chunk.
    void segmentedRequest() {
        // 20000 bytes become 26668 base64 characters, so even segments of 1024 bytes spread the
        // body over more than 26 calls.
        const QByteArray text(20000, 'm');
        const QByteArray whole = req::Classic(req::ShowDialog(text, "1"));
        const qsizetype headerEnd = whole.indexOf("\r\n\r\n") + 4;
        for (const qsizetype segment : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(1024)}) {
            for (qsizetype offset = 0; offset < 4; ++offset) {
                // A new framer for each combination, so no state carries over; it takes a request
                // without a reset before it.
                RequestFramer framer(&log_);
                // The first cut falls at the given byte of the empty line.
                bool ok = framer.processReceived(whole.left(headerEnd - 4 + offset));
                // Starts where the first cut fell and stops at the first failure. With offset 3,
                // for example, the first chunk ends in "\r\n\r" and the next one begins with the
                // missing "\n".
                for (qsizetype at = headerEnd - 4 + offset; ok && at < whole.size(); at += segment)
                    ok = framer.processReceived(whole.mid(at, segment));
                QVERIFY2(ok && framer.isDecoded(),
                         qPrintable(QString("segment %1, cut %2").arg(segment).arg(offset)));
                QCOMPARE(framer.call().dialogText, text);
                QCOMPARE(framer.call().confirmFlag, QByteArray("1"));
            }
        }
    }

    // The line "Der Text ... wurde nicht gefunden" belongs to requests without "POST /RPC2"
    // anywhere. Here the text is present but too late, so that line would be untrue.
    void noSecondLineWhenPostIsLater() {
        RequestFramer framer(&log_);
        framer.resetRequest();
        QVERIFY(!framer.processReceived("GET / HTTP/1.0\r\nX: POST /RPC2\r\n\r\n"));
        QVERIFY(!MemoStartsWith("Der Text"));
    }

    void failedBodyIsTriedAgain() {
        RequestFramer framer(&log_);
        framer.resetRequest();
        const QByteArray body = req::Body("nop");
        // The header announces the length of the "nop" body. The one sent with it is 6 bytes
        // longer, which is enough to start decoding, and fails on its method name. The header
        // stays valid, so the shorter body can follow alone; had the longer length been announced,
        // that retry would still be waiting for bytes.
        QVERIFY(!framer.processReceived(req::ClassicHeader(body.size()) + req::Body("unbekannt")));
        QVERIFY(MemoStartsWith("Fehler(2): xmldecode("));
        QVERIFY(MemoStartsWith("Header:\nPOST /RPC2"));
        QVERIFY(framer.processReceived(body)); // waiting for body: the next XML is a new try
        QVERIFY(framer.isDecoded());
    }

    // Covers the size limit for an announced length, for a header that never ends, and for a large
    // body that is still taken. The reference to the call is fetched once and stays good across
    // the resets.
    void limits() {
        RequestFramer framer(&log_);
        const RpcCall& call = framer.call();
        framer.resetRequest();
        // A length equal to the limit is already too much, and it is refused on the header alone,
        // before any body arrives.
        QVERIFY(!framer.processReceived(req::ClassicHeader(RequestFramer::kMaxRequestBytes)));
        QVERIFY(framer.isRefused());
        QVERIFY(MemoStartsWith("Fehler: Content-Length 1048576 ist größer als die Grenze"));

        framer.resetRequest();
        QVERIFY(!framer.isRefused());
        // The request line has 21 bytes. With 15 pieces of 65536 that makes 983061, below 1048576;
        // the 16th piece brings it to 1048597 and is refused. These bytes hold no empty line, so
        // the header never ends.
        const QByteArray piece(64 * 1024, 'x');
        bool result = framer.processReceived("POST /RPC2 HTTP/1.0\r\n");
        for (int i = 0; i < 15 && result; ++i)
            result = framer.processReceived(piece);
        QVERIFY(result); // below the limit the header may still end
        QVERIFY(!framer.processReceived(piece));
        QVERIFY(framer.isRefused());

        // A body just under the limit is taken.
        framer.resetRequest();
        // Half the limit is 524288 bytes, which grow to 699052 base64 characters and leave room
        // for the XML around them.
        const QByteArray text(RequestFramer::kMaxRequestBytes / 2, 'a');
        const QByteArray big = req::ShowDialog(text, "0");
        QVERIFY(framer.processReceived(req::Classic(big)));
        QVERIFY(framer.isDecoded());
        QCOMPARE(call.dialogText, text);
    }

    void decodeShowDialog() {
        RequestFramer framer(&log_);
        const RpcCall& call = framer.call();
        const QByteArray text = "Grüße: Sie verfügen über 12,50 Guthabeneinheiten.";
        QVERIFY(Decode(framer, req::ShowDialog(text, "1")));
        QCOMPARE(call.methodName, QByteArray("showDialog"));
        QCOMPARE(call.dialogText, text);
        QCOMPARE(call.confirmFlag, QByteArray("1"));
        QVERIFY(MemoHas("Befehl erkannt: showDialog"));

        // A boolean written as a word instead of 1 or 0 makes the call fail.
        QVERIFY(!Decode(framer, req::Body("showDialog", req::Base64Param("x") + req::BoolParam("true"))));

        // Base64 broken into lines of 76 characters.
        const QByteArray longText(300, 'z');
        QByteArray b64 = longText.toBase64();
        // The step is 77 because each inserted line break moves the rest on by one. The 300 bytes
        // give 400 characters, so breaks go in at 76, 153, 230, 307 and 384, leaving a last line
        // of 20.
        for (qsizetype i = 76; i < b64.size(); i += 77)
            b64.insert(i, '\n');
        QVERIFY(
            Decode(framer, req::Body("showDialog", "<param><value><base64>" + b64 +
                                                       "</base64></value></param>" + req::BoolParam("0"))));
        QCOMPARE(call.dialogText, longText);
    }

    // Tag names match in any case, method names only as written: <METHODNAME> is taken, while
    // "Nop" is an unknown command.
    void decodeNames() {
        RequestFramer framer(&log_);
        QVERIFY(
            Decode(framer, "<?xml version=\"1.0\"?><methodCall><METHODNAME>nop</METHODNAME></methodCall>"));
        QVERIFY(!Decode(framer, req::Body("Nop")));
        QVERIFY(MemoHas("Fehler: RPC-Befehl unklar! \nNop"));
        QVERIFY(Decode(framer, req::Body("quitApplication")));
    }

    // Calls that lack a part fail instead of using what an earlier call left.
    void decodeIncomplete_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        QTest::newRow("no method") << QByteArray("<?xml version=\"1.0\"?><methodCall></methodCall>")
                                   << "Fehler: Der gesuchte XML-tag\n<methodName>\nwurde nicht erkannt";
        QTest::newRow("showDialog without text")
            << req::Body("showDialog", req::BoolParam("1"))
            << "Fehler: Der gesuchte XML-tag\n<base64>\nwurde nicht erkannt";
        // Removes b from the list of names only; in the struct it stands in a <name> tag and
        // stays. The replaced texts must match the layout req::AskDatas writes, since a replace
        // that finds nothing leaves a valid call and the row fails.
        QByteArray fewerNames = req::AskDatas({{"A", "a", "1"}, {"B", "b", "2"}});
        fewerNames.replace("<value><string>b</string></value>\n", "");
        QTest::newRow("fewer names") << fewerNames << "Fehler: askDatas mit 2 Eingaben, aber nur 1 Namen.";
        // The list still names b while the struct now has c, which shows that values are looked up
        // by name and not by position.
        QByteArray missingMember = req::AskDatas({{"A", "a", "1"}, {"B", "b", "2"}});
        missingMember.replace("<name>b</name>", "<name>c</name>");
        QTest::newRow("name not in struct")
            << missingMember << "Fehler: askDatas: der Name b fehlt in der Struktur.";
        QByteArray noValue = req::AskDatas({{"A", "a", "1"}, {"B", "b", "2"}});
        noValue.replace("<name>a</name>\n<value><base64>", "<name>a</name>\n<value><string>");
        QTest::newRow("member without base64")
            << noValue << "Fehler: askDatas: zum Namen a fehlt der base64-Wert.";
        // One more than the 100 items allowed; decodeAskDatas checks that exactly 100 still pass.
        QList<req::Item> many;
        for (int i = 1; i <= 101; ++i)
            many.append({"L" + QByteArray::number(i), "n" + QByteArray::number(i), "v"});
        QTest::newRow("101 items") << req::AskDatas(many)
                                   << "Fehler: askDatas mit mehr als 100 Einträgen wird abgelehnt.";
    }
    void decodeIncomplete() {
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        RequestFramer framer(&log_);
        QVERIFY(Decode(framer, req::ShowDialog("alt", "1"))); // what a failing call must not reuse
        QVERIFY(!Decode(framer, body));
        // The return value alone would not do: a call can also fail for another reason than the
        // one the row is about.
        QVERIFY2(MemoHas(line), qPrintable(memo_.join("|")));
    }

    void decodeAskDatas() {
        RequestFramer framer(&log_);
        const RpcCall& call = framer.call();
        QVERIFY(Decode(framer, req::AskDatas({{"Login:", "login", "anna"},
                                              {"Kennwort:", "password", ""},
                                              {"Kostenstelle:", "ks", "4711"}},
                                             true)));
        QCOMPARE(int(call.askItems.size()), 3);
        QCOMPARE(call.askItems[0].prompt, QByteArray("Login:"));
        QCOMPARE(call.askItems[1].name, QByteArray("password"));
        QCOMPARE(call.askItems[0].value, QByteArray("anna"));
        QCOMPARE(call.askItems[1].value, QByteArray(""));
        QCOMPARE(call.askItems[2].value, QByteArray("4711"));
        // The 3 counts the call's parameters, not its items; decodeAskDatasParamCount gets 2 and 4
        // with empty lists.
        QVERIFY(MemoHas("... Beende GetParams mit anz =3"));

        // An empty list is a valid call and must clear the three items of the call before.
        QVERIFY(Decode(framer, req::AskDatas({})));
        QCOMPARE(int(call.askItems.size()), 0);

        QList<req::Item> hundred;
        // The prompts are all alike, but the names differ because each value is found through its
        // name. Counting from 1 puts the value "100" at index 99.
        for (int i = 1; i <= 100; ++i)
            hundred.append({"L", "n" + QByteArray::number(i), QByteArray::number(i)});
        QVERIFY(Decode(framer, req::AskDatas(hundred)));
        QCOMPARE(int(call.askItems.size()), 100);
        QCOMPARE(call.askItems[99].value, QByteArray("100"));
    }

    // askDatas takes exactly three parameters. The ones here are well-formed empty arrays, so only
    // their number can make the call fail.
    void decodeAskDatasParamCount_data() {
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QString>("line");
        const QByteArray p = "<param><value><array><data></data></array></value></param>";
        QTest::newRow("two") << p + p << "... Beende GetParams mit anz =2";
        QTest::newRow("four") << p + p + p + p << "... Beende GetParams mit anz =4";
    }
    void decodeAskDatasParamCount() {
        QFETCH(QByteArray, params);
        QFETCH(QString, line);
        RequestFramer framer(&log_);
        QVERIFY(!Decode(framer, req::Body("askDatas", params)));
        QVERIFY(MemoHas(line));
    }

    // A reset clears the framing state and the peer but leaves the decoded call readable, so a
    // caller can still use it after the framer is ready for the next request. The next decoding
    // has to replace it, which decodeIncomplete checks.
    void resetKeepsDecodedCall() {
        RequestFramer framer(&log_);
        const RpcCall& call = framer.call();
        QVERIFY(Decode(framer, req::ShowDialog("Hallo", "0")));
        framer.admitPeer("1.2.3.4");
        framer.resetRequest();
        QCOMPARE(call.dialogText, QByteArray("Hallo"));
        QCOMPARE(call.methodName, QByteArray("showDialog"));
        QCOMPARE(framer.peerAddress(), QString());
        QVERIFY(!framer.hasHeader() && !framer.isDecoded() && !framer.isPeerAccepted());
    }

    void responses() {
        // The answers the print server's filter compares byte for byte.
        QCOMPARE(RpcCall::makeResponse("base64", "OK"),
                 QByteArray("<?xml version=\"1.0\"?> <methodResponse><params> <param> <value><base64>T0s=</base64>"
                            "</value></param> </params> </methodResponse>"));
        QCOMPARE(RpcCall::makeResponse("base64", "CANCEL"),
                 QByteArray("<?xml version=\"1.0\"?> <methodResponse><params> <param> <value><base64>Q0FOQ0VM"
                            "</base64></value></param> </params> </methodResponse>"));
        QCOMPARE(
            RpcCall::makeResponse("boolean", "1"),
            QByteArray("<?xml version=\"1.0\"?> <methodResponse><params> <param> <value><boolean>1</boolean>"
                       "</value></param> </params> </methodResponse>"));
        // Only base64 encodes its value; string puts the characters in as given, without XML
        // escaping.
        QCOMPARE(
            RpcCall::makeResponse("string", "a<&b"),
            QByteArray("<?xml version=\"1.0\"?> <methodResponse><params> <param> <value><string>a<&b</string>"
                       "</value></param> </params> </methodResponse>"));
        // 62 is the length of the text up to and including <value>, 44 that of the text from
        // </value> on, and 12 that of <int>7</int>. A type that makeResponse doesn't know, such as
        // double, leaves nothing between them: 106 bytes.
        QCOMPARE(RpcCall::makeResponse("int", "7").size(), 62 + 12 + 44);
        QCOMPARE(RpcCall::makeResponse("double", "7").size(), 62 + 44);

        const QByteArray header = RpcCall::makeReplyHeader(126);
        QCOMPARE(header,
                 QByteArray("HTTP/1.0 200 OK\nServer: Bolvander 1.82\nDate: today\nContent-Type: text/xml\n"
                            "Content-Length: 126\n\n"));
        // Replies end their lines with a bare line feed, while the requests of makeRequestHeader
        // use "\r\n".
        QVERIFY(!header.contains('\r'));
    }

    // Without items the struct still holds isValid. Each item adds a member with its value in
    // base64, and an empty value keeps its empty element. Spaces count: one follows the isValid
    // member, none follows the others.
    void askResponse() {
        RpcCall call;
        QCOMPARE(call.makeAskDatasResponse(),
                 QByteArray("<?xml version=\"1.0\"?> <methodResponse><params> <param> <value> <struct>"
                            "<member> <name>isValid</name> <value><boolean>1</boolean></value></member> "
                            "</struct> </value> </param> </params> </methodResponse>"));
        call.askItems.resize(2);
        call.askItems[0].name = "login";
        call.askItems[0].value = "anna";
        call.askItems[1].name = "password";
        call.askItems[1].value = "";
        const QByteArray doc = call.makeAskDatasResponse();
        QCOMPARE(doc,
                 QByteArray("<?xml version=\"1.0\"?> <methodResponse><params> <param> <value> <struct>"
                            "<member> <name>isValid</name> <value><boolean>1</boolean></value></member> "
                            "<member> <name>login</name> <value> <base64>YW5uYQ==</base64> </value> </member>"
                            "<member> <name>password</name> <value> <base64></base64> </value> </member>"
                            "</struct> </value> </param> </params> </methodResponse>"));
    }

    // The call tool speaks as the print server does, and reads our answers.
    void callToolRoundTrip() {
        RequestFramer framer(&log_);
        const RpcCall& call = framer.call();
        // "<" and "&" arrive unchanged because the text travels as base64, and the flag true is
        // sent as "1".
        QVERIFY(Decode(framer, showDialogBody("Grüße & <mehr>", true)));
        QCOMPARE(call.dialogText, QByteArray("Grüße & <mehr>"));
        QCOMPARE(call.confirmFlag, QByteArray("1"));
        QVERIFY(Decode(framer, askDatasBody({{"Login:", "login", "anna"}, {"Kennwort:", "password", ""}})));
        QCOMPARE(int(call.askItems.size()), 2);
        QCOMPARE(call.askItems[0].value, QByteArray("anna"));
        QCOMPARE(makeRequestHeader("ws:7654", 10),
                 QByteArray("POST /RPC2 HTTP/1.0\r\nHost: ws:7654\r\nUser-Agent: bolvander-call/1.82\r\n"
                            "Content-Type: text/xml\r\nContent-Length: 10\r\n\r\n"));

        // Puts a header with the matching length before a document, as a complete reply has it.
        const auto reply = [](const QByteArray& doc) { return RpcCall::makeReplyHeader(doc.size()) + doc; };
        CallAnswer a = parseAnswer(reply(RpcCall::makeResponse("base64", "CANCEL")));
        QVERIFY(a.ok);
        QCOMPARE(a.type, QString("base64"));
        QCOMPARE(a.value, QByteArray("CANCEL"));
        a = parseAnswer(reply(RpcCall::makeResponse("boolean", "1")));
        QCOMPARE(a.type + ":" + a.value, QString("boolean:1"));
        // The call still holds the two items decoded above, so this answer carries them back.
        // parseAnswer lists isValid as the first member, with its plain "1", and gives the others
        // already decoded.
        a = parseAnswer(reply(call.makeAskDatasResponse()));
        QVERIFY(a.ok);
        QCOMPARE(a.type, QString("struct"));
        const QList<QPair<QByteArray, QByteArray>> members{
            {"isValid", "1"}, {"login", "anna"}, {"password", ""}};
        QCOMPARE(a.members, members);
        QVERIFY(!parseAnswer(call.makeAskDatasResponse()).ok); // no HTTP header
        QVERIFY(!parseAnswer("HTTP/1.0 500 Internal\n\n").ok);
        QVERIFY(!parseAnswer("HTTP/1.0 200 OK\n\n<html/>").ok);
    }

    void base64() {
        QCOMPARE(toBase64("Hallo"), QByteArray("SGFsbG8="));
        // 60 bytes give 80 characters, more than the 76 of a usual base64 line, and still no line
        // break is put in.
        QCOMPARE(toBase64(QByteArray(60, 'a')).contains('\n'), false);
        QCOMPARE(toBase64(""), QByteArray(""));
        QCOMPARE(fromBase64Lenient("MTIz"), QByteArray("123"));
        QCOMPARE(fromBase64Lenient("SGFs\r\nbG8="), QByteArray("Hallo"));
        QCOMPARE(fromBase64Lenient("SGFsbG8=QUJD"), QByteArray("Hallo")); // the first "=" ends the data
        QCOMPARE(fromBase64Lenient("SGFsbG8"), QByteArray("Hallo"));      // padding missing
        // Characters outside the base64 alphabet are skipped, which leaves "SGFs", the code for
        // "Hal".
        QCOMPARE(fromBase64Lenient("S!G@F#s"), QByteArray("Hal"));
        QCOMPARE(fromBase64Lenient(""), QByteArray(""));
        // Bytes outside ASCII and control characters survive the way there and back.
        QCOMPARE(fromBase64Lenient(toBase64("Grüße\n\x01")), QByteArray("Grüße\n\x01"));
    }
};

// No application object is created: the tests call the code directly and need no event loop.
QTEST_APPLESS_MAIN(TestRpcCall)
#include "tst_rpccall.moc"
