#include "core/files.h"
#include "core/logfile.h"
#include "core/logger.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <sys/stat.h>

class TestLog : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QStringList memo_;
    QStringList failures_;

    LogOptions options_;
    QString logPath_;
    std::unique_ptr<Logger> log_;

    void UseLogFile(const QString& path) {
        logPath_ = path;
        options_.filePath = path;
        log_->setOptions(options_);
    }
    void SetLogLimit(qint32 maxMB) {
        options_.maxMB = maxMB;
        log_->setOptions(options_);
    }
    void SetTrace(bool on) {
        options_.traceEnabled = on;
        log_->setOptions(options_);
    }

    static QByteArray Read(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private slots:
    void init() {
        log_ = std::make_unique<Logger>();
        options_ = LogOptions();
        UseLogFile(QString());
        memo_.clear();
        failures_.clear();
        log_->setTraceSink([this](const QByteArray& t) { memo_ << QString::fromUtf8(t); });
        log_->setFailureHandler([this](const QString& m) { failures_ << m; });
        log_->setClock([] { return QDateTime(QDate(2027, 1, 4), QTime(9, 5, 7)); });
    }

    void timeStamp_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QByteArray>("stamp");
        QTest::newRow("morning") << QDateTime(QDate(2027, 1, 4), QTime(9, 5, 7))
                                 << QByteArray("4-1-27 09:05:07");
        QTest::newRow("two digit day")
            << QDateTime(QDate(2026, 12, 17), QTime(23, 59, 59)) << QByteArray("17-12-26 23:59:59");
        QTest::newRow("midnight") << QDateTime(QDate(2027, 1, 4), QTime(0, 0, 0)) << QByteArray("4-1-27");
        QTest::newRow("just after midnight")
            << QDateTime(QDate(2027, 1, 4), QTime(0, 0, 1)) << QByteArray("4-1-27 00:00:01");
        QTest::newRow("year 2100") << QDateTime(QDate(2100, 3, 9), QTime(12, 0, 0))
                                   << QByteArray("9-3-00 12:00:00");
    }
    void timeStamp() {
        QFETCH(QDateTime, when);
        QFETCH(QByteArray, stamp);
        QCOMPARE(formatTimeStamp(when), stamp);
    }

    void appendToFile() {
        UseLogFile(dir_.filePath("new.log"));
        log_->appendToFile("erste Zeile");
        QCOMPARE(Read(logPath_), QByteArray("4-1-27 09:05:07 erste Zeile\n"));
        log_->appendToFile("Fehler: Die Balance-Datei \n/x\nexistiert nicht!");
        QCOMPARE(Read(logPath_),
                 QByteArray("4-1-27 09:05:07 erste Zeile\n"
                            "4-1-27 09:05:07 Fehler: Die Balance-Datei \n/x\nexistiert nicht!\n"));
    }

    void lastLineWithoutLineFeed() {
        UseLogFile(dir_.filePath("open.log"));
        QFile f(logPath_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("alt\nohne Ende");
        f.close();
        log_->appendToFile("neu");
        QCOMPARE(Read(logPath_), QByteArray("alt\nohne Ende\n4-1-27 09:05:07 neu\n"));
    }

    void unwritableFileReportsOnce() {
        UseLogFile(dir_.filePath("missing-dir/x.log"));
        log_->appendToFile("eins");
        log_->appendToFile("zwei");
        QCOMPARE(failures_.size(), 1);
        QVERIFY(failures_[0].startsWith("Fehler: Die Log-Datei \n" + logPath_ +
                                        "\nkann nicht geschrieben werden!\n"));
        QVERIFY(failures_[0].size() >
                QString("Fehler: Die Log-Datei \n" + logPath_ + "\nkann nicht geschrieben werden!\n")
                    .size()); // the system's reason
        // A write that succeeds again re-arms the report.
        QVERIFY(QDir(dir_.path()).mkdir("missing-dir"));
        log_->appendToFile("drei");
        QCOMPARE(Read(logPath_), QByteArray("4-1-27 09:05:07 drei\n"));
        QVERIFY(QDir(dir_.path()).rename("missing-dir", "gone"));
        QTest::qSleep(1100); // the open file is checked against its path once a second
        log_->appendToFile("vier");
        QCOMPARE(failures_.size(), 2);
    }

    // The log-failure box gives the system's reason in German.
    void reasonInGerman_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("ENOENT") << ENOENT << "Datei oder Verzeichnis nicht gefunden";
        QTest::newRow("EACCES") << EACCES << "Keine Berechtigung";
        QTest::newRow("EPERM") << EPERM << "Keine Berechtigung";
        QTest::newRow("EISDIR") << EISDIR << "Ist ein Verzeichnis";
        QTest::newRow("ENOSPC") << ENOSPC << "Kein Speicherplatz mehr auf dem Gerät";
        QTest::newRow("EDQUOT") << EDQUOT << "Kein Speicherplatz mehr auf dem Gerät";
        QTest::newRow("EROFS") << EROFS << "Das Dateisystem ist nur lesbar";
        QTest::newRow("EIO") << EIO << "Systemfehler 5";
    }
    void reasonInGerman() {
        QFETCH(int, error);
        QFETCH(QString, reason);
        QCOMPARE(systemErrorText(error), reason);
    }

    // Real paths that cannot take the log: the box ends with the reason, and a
    // FIFO or a device is never opened for writing (a FIFO without reader
    // would block the program).
    void unwritablePaths_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("directory") << "directory"
                                   << "Ist ein Verzeichnis";
        QTest::newRow("missing folder") << "missing folder"
                                        << "Datei oder Verzeichnis nicht gefunden";
        QTest::newRow("FIFO without reader") << "fifo"
                                             << "Keine reguläre Datei";
        QTest::newRow("device") << "device"
                                << "Keine reguläre Datei";
        QTest::newRow("full file system") << "full"
                                          << "Kein Speicherplatz mehr auf dem Gerät";
    }
    void unwritablePaths() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString path = dir.filePath("log");
        bool mounted = false;
        if (kind == "directory") {
            QVERIFY(QDir(dir.path()).mkdir("log"));
        } else if (kind == "missing folder") {
            path = dir.filePath("missing/log");
        } else if (kind == "fifo") {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "device") {
            path = "/dev/null";
        } else if (kind == "full") {
            // A small file system of its own, filled up.
            const QString mountPoint = dir.filePath("small");
            QVERIFY(QDir(dir.path()).mkdir("small"));
            if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mountPoint}) != 0)
                QSKIP("mounting a small file system needs root");
            mounted = true;
            QFile filler(mountPoint + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            filler.write(QByteArray(1024 * 1024, 'x'));
            filler.close();
            path = mountPoint + "/log";
        }
        UseLogFile(path);
        log_->appendToFile(QByteArray(100000, 'z')); // longer than any pipe buffer
        if (mounted)
            QProcess::execute("umount", {"-l", dir.filePath("small")});
        QCOMPARE(failures_.size(), 1);
        QCOMPARE(failures_[0],
                 "Fehler: Die Log-Datei \n" + path + "\nkann nicht geschrieben werden!\n" + reason);
    }

    // Past its size limit the file moves to path + ".1" and a new one begins; the log
    // never takes more than twice the limit.
    void sizeLimit() {
        UseLogFile(dir_.filePath("limit.log"));
        SetLogLimit(1);
        const QByteArray line(999, 'a'); // 1,000 bytes with its line feed, 1,016 with the time stamp
        for (int i = 0; i < 2500; ++i)
            log_->appendToFile(line + QByteArray::number(i % 10));
        const qint64 current = QFileInfo(logPath_).size();
        const qint64 previous = QFileInfo(logPath_ + ".1").size();
        QVERIFY(current > 0 && current <= 1024 * 1024);
        QVERIFY(previous > 1024 * 1024 - 1100 && previous <= 1024 * 1024);
        QVERIFY(Read(logPath_).endsWith(line + "9\n"));
        QVERIFY(Read(logPath_).startsWith("4-1-27 09:05:07 " + line));
        // A line that alone passes the limit keeps its beginning.
        log_->appendToFile(QByteArray(2 * 1024 * 1024, 'b'));
        QCOMPARE(QFileInfo(logPath_).size(), 1024 * 1024);
        QVERIFY(Read(logPath_).endsWith("bbb\n"));
        QVERIFY(failures_.isEmpty());
        // No limit.
        SetLogLimit(0);
        log_->appendToFile(line);
        QCOMPARE(QFileInfo(logPath_).size(), 1024 * 1024 + 1016);
    }

    // A log renamed by an outside tool is followed within a second.
    void renamedAwayIsFollowed() {
        UseLogFile(dir_.filePath("rotated.log"));
        log_->appendToFile("vorher");
        QVERIFY(QFile::rename(logPath_, logPath_ + ".0"));
        QTest::qSleep(1100);
        log_->appendToFile("nachher");
        QCOMPARE(Read(logPath_), QByteArray("4-1-27 09:05:07 nachher\n"));
        QCOMPARE(Read(logPath_ + ".0"), QByteArray("4-1-27 09:05:07 vorher\n"));
    }

    void routing_data() {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<bool>("file");
        QTest::newRow("memo only") << true << false;
        QTest::newRow("file only") << false << true;
        QTest::newRow("both") << true << true;
        QTest::newRow("neither") << false << false;
    }
    void routing() {
        QFETCH(bool, debug);
        QFETCH(bool, file);
        SetTrace(debug);
        const QString path = dir_.filePath(QStringLiteral("routing-%1%2.log").arg(debug).arg(file));
        UseLogFile(file ? path : QString());
        log_->log("Zeile");
        log_->trace("nur Memo");
        const QStringList expected = debug ? QStringList{"Zeile", "nur Memo"} : QStringList{};
        QCOMPARE(memo_, expected);
        QCOMPARE(Read(path), file ? QByteArray("4-1-27 09:05:07 Zeile\n") : QByteArray());
    }

    // A line given as a callable is built only when it goes somewhere.
    void callableIsBuiltOnlyWhenLogged() {
        int built = 0;
        const auto line = [&built] {
            ++built;
            return "Zeile " + QByteArray::number(built);
        };
        log_->log(line);
        log_->trace(line);
        QCOMPARE(built, 0);
        UseLogFile(dir_.filePath("callable.log"));
        log_->log(line);
        log_->trace(line); // the trace view is off
        QCOMPARE(built, 1);
        SetTrace(true);
        log_->trace(line);
        QCOMPARE(built, 2);
        QCOMPARE(memo_, QStringList{"Zeile 2"});
        QCOMPARE(Read(logPath_), QByteArray("4-1-27 09:05:07 Zeile 1\n"));
    }

    // A line of parts reads as the parts joined, QStrings in UTF-8, in the
    // file and in the trace view alike.
    void partsAreJoined() {
        const QString peer = QStringLiteral("Straße 1");
        const QByteArray data = "{{x}}";
        log_->log("Accept, Adresse: ", peer); // logging off: nothing anywhere
        UseLogFile(dir_.filePath("parts.log"));
        log_->log("Accept, Adresse: ", peer);
        log_->log("Received: \n", data, "!");
        SetTrace(true);
        log_->log("beides: ", peer);
        UseLogFile(QString());
        log_->log("nur Memo: ", peer);
        QCOMPARE(Read(dir_.filePath("parts.log")),
                 QByteArray("4-1-27 09:05:07 Accept, Adresse: Straße 1\n4-1-27 09:05:07 Received: \n{{x}}!\n"
                            "4-1-27 09:05:07 beides: Straße 1\n"));
        QCOMPARE(memo_, (QStringList{"beides: Straße 1", "nur Memo: Straße 1"}));
    }

    // Held lines reach the file together, in order, when they are flushed or
    // the event loop is about to wait; a line for the file alone keeps its place.
    void heldLinesAreWrittenTogether() {
        UseLogFile(dir_.filePath("held.log"));
        log_->holdLinesUntilIdle();
        log_->log("eins");
        log_->log([] { return QByteArray("zwei"); });
        QCOMPARE(Read(logPath_), QByteArray());
        log_->flushLines();
        const QByteArray two = "4-1-27 09:05:07 eins\n4-1-27 09:05:07 zwei\n";
        QCOMPARE(Read(logPath_), two);
        log_->log("drei");
        log_->appendToFile("vier");
        const QByteArray four = two + "4-1-27 09:05:07 drei\n4-1-27 09:05:07 vier\n";
        QCOMPARE(Read(logPath_), four);
        log_->log("fünf");
        QCOMPARE(Read(logPath_), four);
        QEventLoop loop; // a loop that waits for events, as the program's does
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(Read(logPath_), four + "4-1-27 09:05:07 fünf\n");
        // Past the bound the held lines go at once.
        const QByteArray big(Logger::kHeldLinesBytes, 'x');
        log_->log(big);
        QVERIFY(Read(logPath_).endsWith(big + "\n"));
    }

    // Held lines near the size limit still move the file aside before the
    // line that would pass it.
    void heldLinesKeepTheSizeLimit() {
        UseLogFile(dir_.filePath("heldlimit.log"));
        SetLogLimit(1);
        QFile f(logPath_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1024 * 1024 - 30, 'a') + "\n");
        f.close();
        log_->holdLinesUntilIdle();
        log_->log("eins"); // 21 bytes: still fits
        log_->log("zwei"); // would pass the limit
        log_->flushLines();
        QCOMPARE(QFileInfo(logPath_ + ".1").size(), 1024 * 1024 - 29 + 21);
        QCOMPARE(Read(logPath_), QByteArray("4-1-27 09:05:07 zwei\n"));
        QVERIFY(failures_.isEmpty());
    }

    // The file at its size limit, on its own: a line that just fits stays, one
    // byte more moves the file aside first. A last line without its line feed
    // gets it only when it stays. A ".1" that cannot be replaced is reported
    // and leaves the file as it was.
    void logFileAtItsLimit_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("asideIsFolder");
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QByteArray>("movedAside");
        QTest::addColumn<QString>("failure");
        const qsizetype limit = 1024 * 1024;
        const QByteArray line = "eins\n";
        const QByteArray fits = QByteArray(limit - line.size() - 1, 'a') + '\n';
        const QByteArray over = QByteArray(limit - line.size(), 'a') + '\n';
        const QByteArray openFits(limit - line.size() - 1, 'a');
        const QByteArray openOver(limit - line.size(), 'a');
        QTest::newRow("just fits") << fits << false << fits + line << QByteArray() << QString();
        QTest::newRow("one byte over") << over << false << line << over << QString();
        QTest::newRow("open line fits")
            << openFits << false << openFits + '\n' + line << QByteArray() << QString();
        QTest::newRow("open line over") << openOver << false << line << openOver << QString();
        QTest::newRow(".1 is a folder") << over << true << over << QByteArray() << "Ist ein Verzeichnis";
    }
    void logFileAtItsLimit() {
        QFETCH(QByteArray, before);
        QFETCH(bool, asideIsFolder);
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, movedAside);
        QFETCH(QString, failure);
        const QString path = dir_.filePath(QStringLiteral("limit-%1.log").arg(QTest::currentDataTag()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
        f.close();
        if (asideIsFolder)
            QVERIFY(QDir().mkpath(path + ".1/x"));
        LogFile file;
        file.setPath(path);
        file.setMaxMB(1);
        file.setFailureHandler([this](const QString& m) { failures_ << m; });
        const QByteArray line = "eins\n";
        const int error = file.write(line, {line.size()});
        if (error != 0)
            file.reportFailure(error);
        QCOMPARE(Read(path), current);
        QCOMPARE(Read(path + ".1"), movedAside);
        QCOMPARE(failures_, failure.isEmpty() ? QStringList()
                                              : QStringList{"Fehler: Die Log-Datei \n" + path +
                                                            "\nkann nicht geschrieben werden!\n" + failure});
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
