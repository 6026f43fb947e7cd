#include "app/Application.h"
#include "app/ErrorHandler.h"
#include "app/ProgramPlaces.h"
#include "app/QtTranslations.h"
#include "platform/PlatformServices.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <Version.h>

int main(int argc, char **argv) {
    pravelo::Application app(argc, argv);
    app.setApplicationName(QString::fromLatin1(pravelo::kProductName));
    app.setApplicationVersion(QString::fromLatin1(pravelo::kVersion));
    app.setDesktopFileName(QStringLiteral("pravelo"));
    pravelo::loadQtTranslations(app);
    // From a pixmap: a file name would make Qt look through its icon engine plugins first.
    app.setWindowIcon(QIcon(QPixmap(QStringLiteral(":/pravelo.png"))));

    pravelo::PlatformServices services = pravelo::makePlatformServices();
    pravelo::ErrorHandler errors(*services.dialogs);
    app.setErrorHandler(&errors);

    // After the application name: the configuration folder is named after it.
    const pravelo::ProgramPlaces places = pravelo::chooseProgramPlaces(pravelo::standardPlaceCandidates());

    pravelo::TForm2 about;
    pravelo::Form1Services formServices{*services.screen,
                                        *services.dialogs,
                                        *services.clipboard,
                                        errors,
                                        QDir(QCoreApplication::applicationDirPath()).path() +
                                            QLatin1Char('/'),
                                        &about};
    formServices.settingsFile = places.settingsFile;
    formServices.backupFolder = places.backupFolder;
    pravelo::TForm1 form(std::move(formServices));
    form.show();
    if (!places.problem.isEmpty())
        QTimer::singleShot(0, &form, [&] { errors.show(&form, places.problem); });
    return app.exec();
}
