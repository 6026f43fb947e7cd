/*
 * Starts the program in one of three ways: the self-check, the collection of a hand-in folder or
 * the strip window. main() settles the platform plugin, builds the application object, and then
 * looks for a check and after that for a collection, each of which returns its exit status before
 * the strip is claimed. What remains is the strip, which wires its services into the form and runs
 * the event loop. All three take their settings file and backup folder from chooseProgramPlaces().
 */
#include "base/Text.h"
#include "capture/ClockText.h"
#include "capture/CommandLine.h"
#include "capture/ErrorHandler.h"
#include "collect/CollectRun.h"
#include "ports/ImageDecoder.h"
#include "ports/ImageEncoder.h"
#include "qt/app/Application.h"
#include "qt/app/QtTranslations.h"
#include "qt/app/SingleStrip.h"
#include "qt/app/StandardPlaces.h"
#include "qt/platform/PlatformServices.h"
#include "qt/platform/QtDialogs.h"
#include "qt/platform/QtPrinter.h"
#include "qt/platform/QtProgressWindow.h"
#include "qt/platform/SessionKind.h"
#include "qt/ui/Unit1.h"
#include "qt/ui/Unit2.h"

#include "base/AppError.h"
#include "base/AtomicFile.h"
#include "check/CheckCommand.h"
#include "qt/platform/ProgramFacts.h"
#include "settings/Settings.h"

#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <Version.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The teacher's side: a lesson's hand-in folder collected and printed, with no strip.
int collect(const std::optional<std::filesystem::path> &folder, pravelo::QtDialogs &dialogs,
            pravelo::ErrorHandler &errors) {
    using namespace pravelo;
    const ProgramPlaces places = chooseProgramPlaces(standardPlaceCandidates());
    if (!places.problem.empty())
        errors.show(places.problem);
    QtPrinter printer;
    QtProgressWindow progress;
    // The two lambdas below use the decoder by reference, so it has to outlive the services.
    const std::unique_ptr<ImageDecoder> decoder = makeSystemImageDecoder();
    CollectServices services{dialogs,
                             printer,
                             progress,
                             [&](const std::filesystem::path &file) { return decoder->probe(file); },
                             [&](const std::filesystem::path &file) { return decoder->decode(file); },
                             places.settingsFile,
                             places.backupFolder};
    // Starts as Failed, so that the status is 1 if errors.run() comes back without runCollection()
    // having delivered an outcome.
    CollectOutcome outcome = CollectOutcome::Failed;
    errors.run([&] { outcome = runCollection(services, folder, clockText(localTimeNow())); });
    return outcome == CollectOutcome::Failed ? 1 : 0;
}

// `Pravelo --check [FILE]`: no window; the report on standard output (and in FILE), the status for scripts.
int runCheckCommand(const pravelo::CheckCommand &command) {
    // The status is 2 for a command line that cannot be used, 1 for a report file that cannot be
    // written, and otherwise the report's own.
    if (!command.error.empty()) {
        std::fprintf(stderr, "Pravelo: %s\n", command.error.c_str());
        return 2;
    }
    pravelo::PlatformServices services = pravelo::makePlatformServices();
    const pravelo::ProgramPlaces places =
        pravelo::chooseProgramPlaces(pravelo::standardPlaceCandidates(), /*seed=*/false);
    const pravelo::StoredSettings settings = pravelo::readSettings(places.settingsFile);
    // Refers to the screen and printer that `services` owns, so `services` must stay until the
    // check is done.
    pravelo::CheckServices checkServices{*services.screen, *services.printer, pravelo::systemFileProbe()};
    const pravelo::CheckReport report = pravelo::runSelfCheck(
        {places.settingsFile, places.backupFolder, pravelo::pathFromUtf8(settings.handInFolder.value_or(""))},
        pravelo::programFacts(), checkServices, std::nullopt);
    const std::string text = report.text();
    // Written by length and not as a format string, so a percent sign in a path comes out as it
    // is.
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed now, so that the report stands before any message about the file.
    std::fflush(stdout);
    // The report is already on standard output, so a failure here costs only the copy in the file,
    // and status 1 then replaces the report's.
    if (!command.reportFile.empty()) {
        try {
            pravelo::writeFileAtomically(pravelo::pathFromUtf8(command.reportFile),
                                         reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
        } catch (const pravelo::AppError &error) {
            std::fprintf(stderr, "Pravelo: 結果をファイルに保存できません。%s\n", error.message().c_str());
            return 1;
        }
    }
    return report.exitStatus();
}

} // namespace

int main(int argc, char **argv) {
    // Qt reads QT_QPA_PLATFORM while the application object is constructed, so the choice has to
    // be in the environment before that. An empty answer leaves the variable as the user set it.
    const QByteArray plugin =
        pravelo::platformPluginFor(pravelo::currentSession(), qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"));
    if (!plugin.isEmpty())
        qputenv("QT_QPA_PLATFORM", plugin);
    // Made before the application object, so they outlive every event it can still deliver while it goes.
    pravelo::QtDialogs dialogs;
    pravelo::ErrorHandler errors(dialogs);

    pravelo::Application app(argc, argv, errors);
    app.setApplicationName(QString::fromLatin1(pravelo::kProductName));
    app.setApplicationVersion(QString::fromLatin1(pravelo::kVersion));
    app.setDesktopFileName(QStringLiteral("pravelo"));
    pravelo::loadQtTranslations(app);
    // From a pixmap: a file name would make Qt look through its icon engine plugins first.
    app.setWindowIcon(QIcon(QPixmap(QStringLiteral(":/pravelo.png"))));

    std::vector<std::string> arguments;
    // Taken from the application and not from argv, after Qt has removed the options it handles
    // itself; the first entry is the program's name.
    for (const QString &argument : app.arguments().mid(1))
        arguments.push_back(argument.toStdString());
    if (const pravelo::CheckCommand check = pravelo::checkCommandFrom(arguments, false); check.requested)
        return runCheckCommand(check);
    const pravelo::StartRequest request = pravelo::parseCommandLine(arguments);
    if (request.mode == pravelo::StartMode::Collect)
        return collect(request.folder, dialogs, errors);
    // Only the strip is held to one per user: the check and the collection run beside it.
    pravelo::SingleStrip single;
    // A later start ends with status 0, as handing over to the running strip is no error. For the
    // winner `single` lives until main() returns, and the lock with it.
    if (!single.claim())
        return 0;

    pravelo::PlatformServices services = pravelo::makePlatformServices();
    const std::unique_ptr<pravelo::ImageEncoder> encoder = pravelo::makeSystemImageEncoder();
    // After the application name: the configuration folder is named after it.
    const pravelo::ProgramPlaces places = pravelo::chooseProgramPlaces(pravelo::standardPlaceCandidates());

    // Declared before the form, which keeps a pointer to it, and so destroyed after it.
    pravelo::TForm2 about;
    pravelo::TForm1 form(pravelo::Form1Services{
        pravelo::StripServices{
            pravelo::Ports{*services.screen, dialogs, *services.clipboard, *services.printer, *encoder},
            places.settingsFile, places.backupFolder},
        *services.locator, &about});
    // Set before app.exec(), whose loop delivers the requests of later starts.
    single.onRaise([&form] { form.bringToFront(); });
    // The dialogs are older than the form and outlive it; they hold it through a QPointer, which
    // turns null when the form is destroyed.
    dialogs.setParent(&form);
    services.printer->setParent(&form);
    form.show();
    // A zero timer fires once the event loop runs, so the modal message opens over a window that
    // is already shown. With the form as context it does not fire after the form is gone.
    if (!places.problem.empty())
        QTimer::singleShot(0, &form, [&] { errors.show(places.problem); });
    return app.exec();
}
