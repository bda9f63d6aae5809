#pragma once

#include <QLocale>
#include <QString>

namespace orv::ui {

// The language every visible text is shown in. Russian is the language the texts are written in;
// its catalogue only carries the plural forms (файл/файла/файлов).
class Translations {
public:
    enum class Language { Russian, English };

    // The setting's value: "ru" or "en" choose; "system" (or anything else) follows the locale's
    // first interface language: ru* is Russian, a locale that states no language (C, POSIX) too,
    // everything else English.
    static Language choose(const QString& setting, const QLocale& system = QLocale::system());

    // Installs the launcher's catalogue (embedded under :/i18n/) and, where present, Qt's own
    // (the standard dialog buttons) for `language`, replacing those an earlier call installed.
    // False when the launcher's catalogue could not be loaded.
    static bool install(Language language);

    // "ru" or "en".
    static QString code(Language language);
};

} // namespace orv::ui
