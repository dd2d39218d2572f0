// Micro benchmarks of the logic: appending a log line to a short and a long
// log, and decoding the largest calls a connection may carry.
//
// Output: one line per case, name=microseconds_per_operation.

#include "core/logger.h"
#include "rpc/requestframer.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {
using Clock = std::chrono::steady_clock;

// The clock runs across the whole loop and the sum is divided by rounds, so whatever f sets up
// inside itself, such as a new RequestFramer, counts towards the mean. rounds must be above 0, as
// it is the divisor.
template <typename F> double MicrosPer(int rounds, F&& f) {
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i)
        f(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / rounds;
}

QByteArray Request(const QByteArray& body) {
    return "POST /RPC2 HTTP/1.0\r\nHost: x\r\nUser-Agent: bench\r\nContent-Type: "
           "text/xml\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Builds three parallel parameters from one loop: Base64 labels, plain field names and a struct of
// Base64 defaults. The struct's member names repeat the second parameter's names, so with items =
// 2 both hold feld1 and feld2.
QByteArray AskDatas(int items) {
    QByteArray labels, names, members;
    for (int i = 1; i <= items; ++i) {
        const QByteArray n = "feld" + QByteArray::number(i);
        labels += "<value><base64>\n" + QByteArray("Eingabe " + n + ":").toBase64() + "\n</base64></value>\n";
        names += "<value><string>" + n + "</string></value>\n";
        members += "<member>\n<name>" + n + "</name>\n<value><base64>\n" + QByteArray("vorgabe").toBase64() +
                   "\n</base64></value>\n</member>\n";
    }
    return "<?xml version='1.0'?>\n<methodCall>\n<methodName>askDatas</methodName>\n<params>\n"
           "<param>\n<value><array><data>\n" +
           labels +
           "</data></array></value>\n</param>\n"
           "<param>\n<value><array><data>\n" +
           names +
           "</data></array></value>\n</param>\n"
           "<param>\n<value><struct>\n" +
           members + "</struct></value>\n</param>\n</params>\n</methodCall>\n";
}

QByteArray LargestShowDialog() {
    // Header and body together just under the limit of one connection.
    const QByteArray head =
        "<?xml version='1.0'?>\n<methodCall>\n<methodName>showDialog</methodName>\n<params>\n"
        "<param>\n<value><base64>\n";
    const QByteArray tail =
        "\n</base64></value>\n</param>\n<param>\n<value><boolean>0</boolean></value>\n</param>\n"
        "</params>\n</methodCall>\n";
    // The 200 bytes are kept for the header that Request() puts in front: its fixed text takes 93
    // bytes, and the digits of Content-Length come on top.
    const qsizetype room = RequestFramer::kMaxRequestBytes - head.size() - tail.size() - 200;
    // Base64 turns 3 bytes into 4 characters. Rounding down to whole groups keeps the encoded text
    // within room and free of padding: a room of 1002 gives 250 groups, so 750 bytes of text and
    // 1000 characters.
    const QByteArray text((room / 4) * 3, 'x');
    return head + text.toBase64() + tail;
}
} // namespace

int main() {
    QTemporaryDir dir;
    for (int lines : {0, 100000}) {
        const QString path = dir.filePath(QStringLiteral("log%1.txt").arg(lines));
        Logger log(LogOptions{false, path, 0});
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // Each pass writes one entry of two text lines, so 100000 passes leave 200000 newlines in
        // the file.
        for (int i = 0; i < lines; ++i)
            f.write("17-12-26 10:00:00 Received: \n{{POST /RPC2 HTTP/1.0}}\n");
        // Closing flushes QFile's buffer, so the log has its full length on disk before the timing
        // starts.
        f.close();
        const double us = MicrosPer(2000, [&log](int) { log.appendToFile("Befehl erkannt: nop"); });
        std::printf("append_log_line_%d_lines_us=%.2f\n", lines, us);
    }

    const QByteArray ask = Request(AskDatas(100));
    // Every round needs a fresh framer, because a framer keeps what it has received. Checking for
    // all 100 items stops the run if the request was refused, which would otherwise be timed as a
    // fast decode.
    const double askUs = MicrosPer(500, [&](int) {
        RequestFramer framer;
        if (!framer.processReceived(ask) || int(framer.call().askItems.size()) != 100)
            std::abort();
    });
    std::printf("decode_askDatas_100_items_us=%.1f request_bytes=%lld\n", askUs,
                static_cast<long long>(ask.size()));

    const QByteArray big = Request(LargestShowDialog());
    const double bigUs = MicrosPer(50, [&](int) {
        RequestFramer framer;
        if (!framer.processReceived(big) || !framer.isDecoded())
            std::abort();
    });
    std::printf("decode_showDialog_near_limit_us=%.1f request_bytes=%lld\n", bigUs,
                static_cast<long long>(big.size()));

    // The same request in segments of 1 KiB, as a slow peer sends it: framing
    // appends in place and searches only the new bytes for the header's end,
    // so the segments cost about what the one chunk costs.
    for (const qsizetype segment : {qsizetype(1024), qsizetype(64)}) {
        // The pieces are cut before the clock starts, so copying them is not measured. The last
        // one may be shorter: 2500 bytes in segments of 1024 give 1024, 1024 and 452.
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < big.size(); at += segment)
            pieces.append(big.mid(at, segment));
        const double segmentedUs = MicrosPer(50, [&](int) {
            RequestFramer framer;
            for (const QByteArray& piece : pieces)
                framer.processReceived(piece);
            // The results for the single pieces are ignored, since the request is incomplete until
            // the last one; only the state after the loop counts.
            if (!framer.isDecoded())
                std::abort();
        });
        std::printf("decode_showDialog_near_limit_in_%lld_byte_segments_us=%.1f segments=%lld\n",
                    static_cast<long long>(segment), segmentedUs, static_cast<long long>(pieces.size()));
    }
    // A header that arrives in 1 KiB segments before its end: each segment is
    // searched once, not the whole header again.
    QByteArray longHeader = "POST /RPC2 HTTP/1.0\r\n";
    // A pass adds 1013 bytes, so the loop ends at least 1036 bytes below the limit, and the 45
    // bytes of closing fields still fit.
    while (longHeader.size() < RequestFramer::kMaxRequestBytes - 2048)
        longHeader += "X-Padding: " + QByteArray(1000, 'p') + "\r\n";
    // With a length of 0 no body follows, so the two timings below cover the header alone.
    longHeader += "Content-Type: text/xml\r\nContent-Length: 0\r\n\r\n";
    QList<QByteArray> headerPieces;
    for (qsizetype at = 0; at < longHeader.size(); at += 1024)
        headerPieces.append(longHeader.mid(at, 1024));
    const double headerWholeUs = MicrosPer(50, [&](int) {
        RequestFramer framer;
        framer.processReceived(longHeader);
        if (!framer.hasHeader())
            std::abort();
    });
    const double headerSegmentedUs = MicrosPer(50, [&](int) {
        RequestFramer framer;
        for (const QByteArray& piece : headerPieces)
            framer.processReceived(piece);
        if (!framer.hasHeader())
            std::abort();
    });
    std::printf("frame_header_near_limit_whole_us=%.1f in_1024_byte_segments_us=%.1f\n", headerWholeUs,
                headerSegmentedUs);
    return 0;
}
