#include "ui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <memory>

namespace orv::ui {

namespace {

// Owned by the application object; kept here only to be replaced by the next install().
QPointer<QTranslator>& launcherTranslator() {
    static QPointer<QTranslator> translator;
    return translator;
}

QPointer<QTranslator>& qtTranslator() {
    static QPointer<QTranslator> translator;
    return translator;
}

void uninstall(QPointer<QTranslator>& slot) {
    if (slot.isNull())
        return;
    QCoreApplication::removeTranslator(slot);
    delete slot.data();
}

// Takes ownership of `translator` on success.
void installInto(QPointer<QTranslator>& slot, std::unique_ptr<QTranslator> translator) {
    uninstall(slot);
    translator->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(translator.get());
    slot = translator.release();
}

} // namespace

Translations::Language Translations::choose(const QString& setting, const QLocale& system) {
    if (setting == QLatin1String("ru"))
        return Language::Russian;
    if (setting == QLatin1String("en"))
        return Language::English;
    const QStringList languages = system.uiLanguages();
    const QString first = languages.isEmpty() ? system.name() : languages.first();
    // "C" and "POSIX" (a fresh container, a service, a bare ssh session) name no language at
    // all: the community's own language is the better guess than English.
    if (first.isEmpty() || QLocale(first).language() == QLocale::C)
        return Language::Russian;
    return first.startsWith(QLatin1String("ru"), Qt::CaseInsensitive) ? Language::Russian
                                                                      : Language::English;
}

QString Translations::code(Language language) {
    return language == Language::Russian ? QStringLiteral("ru") : QStringLiteral("en");
}

bool Translations::install(Language language) {
    const QString name = code(language);

    auto qt = std::make_unique<QTranslator>();
    // Not every system carries Qt's catalogues; the buttons then keep Qt's English.
    if (qt->load(QStringLiteral("qtbase_") + name,
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installInto(qtTranslator(), std::move(qt));
    else
        uninstall(qtTranslator());

    auto launcher = std::make_unique<QTranslator>();
    if (!launcher->load(QStringLiteral(":/i18n/orvlauncher_") + name + QStringLiteral(".qm"))) {
        uninstall(launcherTranslator());
        return false;
    }
    installInto(launcherTranslator(), std::move(launcher));
    return true;
}

} // namespace orv::ui
