#include "core/hostaddr.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// ifconfig output as recorded on workstations, run through a stand-in command.
static const char kGerman[] =
    "eth0      Link encap:Ethernet  Hardware Adresse 00:1c:42:aa:bb:cc  \n"
    "          inet Adresse:192.168.1.20  Bcast:192.168.1.255  Maske:255.255.255.0\n"
    "          inet6-Adresse: fe80::21c:42ff:feaa:bbcc/64 Gültigkeitsbereich:Verbindung\n"
    "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metrik:1\n"
    "\n"
    "eth1      Link encap:Ethernet  Hardware Adresse 00:1c:42:aa:bb:cd  \n"
    "          inet Adresse:10.0.0.7   Bcast:10.0.0.255  Maske:255.0.0.0\n"
    "\n"
    "lo        Link encap:Lokale Schleife  \n"
    "          inet Adresse:127.0.0.1  Maske:255.0.0.0\n";

static const char kEnglish[] = "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
                               "        inet 192.168.1.20  netmask 255.255.255.0  broadcast 192.168.1.255\n"
                               "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536\n"
                               "        inet 127.0.0.1  netmask 255.0.0.0\n";

class TestHostAddr : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString StandIn(const char* name, const QByteArray& output) {
        const QString data = dir_.filePath(QString::fromLatin1(name) + ".txt");
        QFile d(data);
        d.open(QIODevice::WriteOnly);
        d.write(output);
        d.close();
        const QString script = dir_.filePath(QString::fromLatin1(name));
        QFile s(script);
        s.open(QIODevice::WriteOnly);
        s.write("#!/bin/sh\ncat '" + data.toUtf8() + "'\necho 'ignored' >&2\nexit 3\n");
        s.close();
        s.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        return script;
    }

private slots:
    void recordedOutput_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("addresses");
        // Three blanks before "Bcast:" keep one trailing blank.
        QTest::newRow("german") << QByteArray(kGerman) << QByteArray("192.168.1.20\n10.0.0.7 \n");
        QTest::newRow("english") << QByteArray(kEnglish) << QByteArray();
        QTest::newRow("nothing") << QByteArray() << QByteArray();
        QTest::newRow("bcast too close") << QByteArray("inet Adresse:1.2.3.4 Bcast:x\n") << QByteArray();
        QTest::newRow("bcast first") << QByteArray("Bcast:1.2.3.255  inet Adresse:1.2.3.4  x\n")
                                     << QByteArray();
        QTest::newRow("shortest entry")
            << QByteArray("inet Adresse:1.2.3.4  Bcast:1.2.3.255\n") << QByteArray("1.2.3.4\n");
    }
    void recordedOutput() {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, addresses);
        QCOMPARE(extractHostAddresses(output), addresses);
        const QByteArray name = QByteArray(QTest::currentDataTag()).replace(' ', '_');
        QCOMPARE(hostAddresses(StandIn(name.constData(), output)), addresses);
    }

    // A hanging ifconfig holds the program for 2 s at the most, and its
    // half-written output gives no addresses.
    void hangingCommandIsEnded() {
        const QString script = dir_.filePath("hanging-ifconfig");
        QFile s(script);
        s.open(QIODevice::WriteOnly);
        s.write("#!/bin/sh\necho 'inet Adresse:1.2.3.4  Bcast:1.2.3.255'\nexec sleep 30\n");
        s.close();
        s.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        QElapsedTimer clock;
        clock.start();
        bool started = false;
        QCOMPARE(hostAddresses(script, &started), QByteArray());
        QVERIFY(started);
        QVERIFY2(clock.elapsed() < kCommandTimeoutMs + 1500, qPrintable(QString::number(clock.elapsed())));
    }

    void missingCommandGivesEmptyText() {
        QCOMPARE(hostAddresses(dir_.filePath("no-such-ifconfig")), QByteArray());
    }

    void runCommandFindsProgramOnPath() {
        QByteArray out;
        QCOMPARE(runCommand("echo eins zwei", out), CommandOutcome::Finished);
        QCOMPARE(out, QByteArray("eins zwei\n"));
        QCOMPARE(runCommand("no-such-program-here x", out), CommandOutcome::NotStarted);
        QCOMPARE(runCommand("sleep 30", out, 200), CommandOutcome::TimedOut);
        QCOMPARE(out, QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestHostAddr)
#include "tst_hostaddr.moc"
