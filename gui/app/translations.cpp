// SPDX-License-Identifier: MIT
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// Outside any namespace, as Qt's macro asks.
static void InitTranslationResources() { Q_INIT_RESOURCE(pelmora_translations); }

namespace pelmora {

namespace {

// Where the build puts the window's .qm files among the resources.
constexpr const char* kResourceFolder = ":/i18n";

bool Install(QCoreApplication& application, const QLocale& locale, const QString& name, const QString& folder)
{
    auto* translator = new QTranslator(&application);
    if (translator->load(locale, name, "_", folder) && QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

}  // namespace

bool InstallTranslations(QCoreApplication& application, const QLocale& locale)
{
    static const bool registered = (InitTranslationResources(), true);
    (void)registered;
    // English is what the code says: no file, no lookup.
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return false;
    Install(application, locale, "qtbase", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return Install(application, locale, "pelmora", kResourceFolder);
}

}  // namespace pelmora
