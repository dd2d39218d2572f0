#include "platform/translations.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTest>
#include <QTranslator>

// The language of the user's texts: what the configuration and the session
// choose, and what is installed for it.
class TestTranslations : public QObject {
    Q_OBJECT

    static void removeTranslations() { qDeleteAll(qApp->findChildren<QTranslator*>()); }

private slots:
    void cleanup() { removeTranslations(); }

    void chosen_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("session");
        QTest::addColumn<QString>("chosen");
        const int de = int(Language::German), en = int(Language::English), session = int(Language::Session);
        // The configuration's choice stands, whatever the session speaks.
        QTest::newRow("de in an English session") << de << QStringList{"en-US"} << "de";
        QTest::newRow("en in a German session") << en << QStringList{"de-DE"} << "en";
        // auto: the first of the session's languages that the program speaks.
        QTest::newRow("auto, German") << session << QStringList{"de-AT", "de"} << "de";
        QTest::newRow("auto, English") << session << QStringList{"en-GB"} << "en";
        QTest::newRow("auto, French before German") << session << QStringList{"fr-FR", "de-DE"} << "de";
        QTest::newRow("auto, underscore form") << session << QStringList{"de_CH"} << "de";
        QTest::newRow("auto, none spoken") << session << QStringList{"fr-FR", "it"} << "en";
        QTest::newRow("auto, nothing known") << session << QStringList{} << "en";
    }
    void chosen() {
        QFETCH(int, language);
        QFETCH(QStringList, session);
        QFETCH(QString, chosen);
        QCOMPARE(chosenLanguage(Language(language), session), chosen);
    }

    // English comes built into the program; German is the program's texts as
    // written, with Qt's own texts (a line edit's menu) in German where the
    // system has them.
    void installed() {
        QCOMPARE(installTranslations(Language::English), QString("en"));
        QCOMPARE(QCoreApplication::translate("MessageBoxes", "&Ja"), QString("&Yes"));
        QCOMPARE(QCoreApplication::translate("Credit", "Ihr Druckkontingent beträgt:\n\n%1"),
                 QString("Your print credit is:\n\n%1"));
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QString("&Undo"));
        removeTranslations();

        QCOMPARE(installTranslations(Language::German), QString("de"));
        QCOMPARE(QCoreApplication::translate("MessageBoxes", "&Ja"), QString("&Ja"));
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm"))
            QSKIP("Qt's German translations are not installed (qt6-translations-l10n)");
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QString::fromUtf8("&Rückgängig"));
    }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
