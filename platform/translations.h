#pragma once

#include "core/settings.h"

#include <QString>
#include <QStringList>

// The language the user's texts come in: "de" or "en". For the session's
// choice, the first of its languages the program speaks; English when it
// speaks none of them (the program's texts in German are for German sites
// that choose them, English is for everyone else).
QString chosenLanguage(Language language, const QStringList& sessionLanguages);

// Installs the translations of the program's texts and of Qt's own (the
// line edits' menus, for instance) for the chosen language, before any
// window is made. German is what the program is written in: for it only
// Qt's own texts are translated, where the system has them. Returns the
// language, or "de" when the English translation cannot be loaded.
QString installTranslations(Language language);
