#include "core/log.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestLog : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QStringList memo_;
    QStringList failures_;

    static QByteArray Read(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private slots:
    void init() {
        ResetSettings();
        memo_.clear();
        failures_.clear();
        SetMemoSink([this](const QByteArray& t) { memo_ << QString::fromUtf8(t); });
        SetLogFailureHandler([this](const QString& m) { failures_ << m; });
        SetLogClock([] { return QDateTime(QDate(2027, 1, 4), QTime(9, 5, 7)); });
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
        QCOMPARE(FormatTimeStamp(when), stamp);
    }

    void appendToFile() {
        logDateiPfad = dir_.filePath("new.log");
        AppendLogLine("erste Zeile");
        QCOMPARE(Read(logDateiPfad), QByteArray("4-1-27 09:05:07 erste Zeile\n"));
        AppendLogLine("Fehler: Die Balance-Datei \n/x\nexistiert nicht!");
        QCOMPARE(Read(logDateiPfad),
                 QByteArray("4-1-27 09:05:07 erste Zeile\n"
                            "4-1-27 09:05:07 Fehler: Die Balance-Datei \n/x\nexistiert nicht!\n"));
    }

    void lastLineWithoutLineFeed() {
        logDateiPfad = dir_.filePath("open.log");
        QFile f(logDateiPfad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("alt\nohne Ende");
        f.close();
        AppendLogLine("neu");
        QCOMPARE(Read(logDateiPfad), QByteArray("alt\nohne Ende\n4-1-27 09:05:07 neu\n"));
    }

    void unwritableFileReportsOnce() {
        logDateiPfad = dir_.filePath("missing-dir/x.log");
        AppendLogLine("eins");
        AppendLogLine("zwei");
        QCOMPARE(failures_.size(), 1);
        QVERIFY(failures_[0].startsWith("Fehler: Die Log-Datei \n" + logDateiPfad +
                                        "\nkann nicht geschrieben werden!\n"));
        QVERIFY(failures_[0].size() >
                QString("Fehler: Die Log-Datei \n" + logDateiPfad + "\nkann nicht geschrieben werden!\n")
                    .size()); // the system's reason
        // A write that succeeds again re-arms the report.
        QVERIFY(QDir(dir_.path()).mkdir("missing-dir"));
        AppendLogLine("drei");
        QCOMPARE(Read(logDateiPfad), QByteArray("4-1-27 09:05:07 drei\n"));
        QVERIFY(QDir(dir_.path()).rename("missing-dir", "gone"));
        AppendLogLine("vier");
        QCOMPARE(failures_.size(), 2);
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
        Debug = debug;
        const QString path = dir_.filePath(QStringLiteral("routing-%1%2.log").arg(debug).arg(file));
        logDateiPfad = file ? path : QString();
        LogMessage("Zeile");
        DebugLine("nur Memo");
        const QStringList expected = debug ? QStringList{"Zeile", "nur Memo"} : QStringList{};
        QCOMPARE(memo_, expected);
        QCOMPARE(Read(path), file ? QByteArray("4-1-27 09:05:07 Zeile\n") : QByteArray());
    }
};

QTEST_APPLESS_MAIN(TestLog)
#include "tst_log.moc"
