#include "platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QString chosenLanguage(Language language, const QStringList& sessionLanguages) {
    switch (language) {
    case Language::German:
        return QStringLiteral("de");
    case Language::English:
        return QStringLiteral("en");
    case Language::Session:
        break;
    }
    for (const QString& name : sessionLanguages) {
        const QString code = name.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        if (code == QLatin1String("de") || code == QLatin1String("en"))
            return code;
    }
    return QStringLiteral("en");
}

namespace {
// A translation from a file, owned by the application; false when it cannot
// be loaded.
bool install(const QString& name, const QString& directory) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(name, directory)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
} // namespace

QString installTranslations(Language language) {
    QString chosen = chosenLanguage(language, QLocale::system().uiLanguages());
    // The program's English texts are built into it.
    if (chosen == QLatin1String("en") && !install(QStringLiteral("bolvander_en"), QStringLiteral(":/i18n")))
        chosen = QStringLiteral("de");
    // Qt speaks English by itself; its German texts come with the system's Qt
    // translations, when they are installed.
    if (chosen == QLatin1String("de"))
        install(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return chosen;
}
