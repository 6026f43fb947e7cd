#include "app/Application.h"
#include "platform/ErrorHandler.h"
#include "platform/PlatformServices.h"
#include "platform/QtDialogs.h"
#include "settings/Settings.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <Version.h>

int main(int argc, char **argv) {
    // Made before the application object, so they outlive every event it can still deliver while it goes.
    pravelo::QtDialogs dialogs;
    pravelo::ErrorHandler errors(dialogs);

    pravelo::Application app(argc, argv, errors);
    app.setApplicationName(QString::fromLatin1(pravelo::kProductName));
    app.setApplicationVersion(QString::fromLatin1(pravelo::kVersion));
    app.setDesktopFileName(QStringLiteral("pravelo"));
    // From a pixmap: a file name would make Qt look through its icon engine plugins first.
    app.setWindowIcon(QIcon(QPixmap(QStringLiteral(":/pravelo.png"))));

    pravelo::PlatformServices services = pravelo::makePlatformServices();
    const QString folder = QDir(QCoreApplication::applicationDirPath()).path() + QLatin1Char('/');

    pravelo::TForm2 about;
    pravelo::TForm1 form(
        pravelo::Form1Services{*services.screen, dialogs, *services.clipboard, *services.printer, errors,
                               folder + pravelo::kSettingsFileName.toString(), folder, &about});
    form.show();
    return app.exec();
}
