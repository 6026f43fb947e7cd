#include "app/Application.h"
#include "app/ErrorHandler.h"
#include "platform/PlatformServices.h"
#include "platform/SessionKind.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <Version.h>

int main(int argc, char **argv) {
    const QByteArray plugin =
        pravelo::platformPluginFor(pravelo::currentSession(), qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"));
    if (!plugin.isEmpty())
        qputenv("QT_QPA_PLATFORM", plugin);
    pravelo::Application app(argc, argv);
    app.setApplicationName(QString::fromLatin1(pravelo::kProductName));
    app.setApplicationVersion(QString::fromLatin1(pravelo::kVersion));
    app.setDesktopFileName(QStringLiteral("pravelo"));
    // From a pixmap: a file name would make Qt look through its icon engine plugins first.
    app.setWindowIcon(QIcon(QPixmap(QStringLiteral(":/pravelo.png"))));

    pravelo::PlatformServices services = pravelo::makePlatformServices();
    pravelo::ErrorHandler errors(*services.dialogs);
    app.setErrorHandler(&errors);

    pravelo::TForm2 about;
    pravelo::TForm1 form(pravelo::Form1Services{
        *services.screen, *services.dialogs, *services.clipboard, errors,
        QDir(QCoreApplication::applicationDirPath()).path() + QLatin1Char('/'), &about});
    form.show();
    return app.exec();
}
