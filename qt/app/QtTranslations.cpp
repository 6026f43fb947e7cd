#include "qt/app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace pravelo {

void loadQtTranslations(QCoreApplication &app) {
    auto *translator = new QTranslator(&app);
    // No catalog for the language (or English) leaves Qt's English texts.
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
    else
        delete translator;
}

} // namespace pravelo
