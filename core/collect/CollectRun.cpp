/*
 * Runs a collection from the choice of folder to the printed job, talking to the teacher through
 * the services. The folder is read and its pictures checked first, then the settings and the
 * record are written, and only after that is the teacher asked about printing. An AppError while
 * reading or printing ends the run with an error box, while one from writing the settings or the
 * record just adds a line to the summary. The progress window is closed before each box that
 * follows a use of it.
 */
#include "collect/CollectRun.h"

#include "base/AppError.h"
#include "base/Text.h"
#include "collect/CollectPages.h"
#include "collect/CoverSheet.h"
#include "settings/CollectSettings.h"
#include "settings/Settings.h"

#include <memory>
#include <vector>

namespace pravelo {

namespace {

constexpr std::string_view kNothingPrinted = "何も印刷されていません。";

// Where the chooser opens: the folder collected last, else the class's hand-in folder.
std::filesystem::path chooserStart(const CollectSettings &settings,
                                   const std::filesystem::path &settingsFile) {
    // An empty stored folder counts as none. With no hand-in folder either, the chooser gets an
    // empty path.
    if (settings.folder && !settings.folder->empty())
        return pathFromUtf8(*settings.folder);
    const std::optional<std::string> handIn = readSettings(settingsFile).handInFolder;
    return handIn ? pathFromUtf8(*handIn) : std::filesystem::path();
}

std::string progressText(std::size_t done, std::size_t total) {
    return "回収中 " + std::to_string(done) + "/" + std::to_string(total);
}

// Prints the cover and the pictures as one job; false when stopped in the progress window. AppError when the
// printer fails; the job is then dropped.
bool printCollection(CollectServices &services, CollectJob &job) {
    // Leaving this function early, by a stop or an exception, destroys the job without end().
    const std::unique_ptr<PrintJob> printing =
        services.printer.startJob("回収 " + job.collection().folderName);
    const PrintableArea area = printing->area();
    const CoverTable table = coverTable(job.collection());
    // The same row height goes to the split and to the drawing, so each page holds the rows it was
    // counted for.
    for (const CoverPage &page : splitCover(table, area.size.height, coverRowHeight(area)))
        printing->page(coverPrintedPage(table, page, area));
    const std::vector<std::vector<PrintItem>> pages = job.picturePages();
    std::size_t total = 0;
    for (const auto &page : pages)
        total += page.size();
    std::size_t done = 0;
    for (const std::vector<PrintItem> &page : pages) {
        // Asked before the page is decoded, so a stop does not wait for its pictures. Ten pictures
        // at four a page show 0/10, 4/10, 8/10 and, after the loop, 10/10.
        if (!services.progress.update(progressText(done, total), done, total))
            return false;
        printing->page(picturePrintedPage(job.loadPage(page, services.decode), job.picturesPerPage(), area));
        // Counts the pictures asked for, not those loaded, so the count reaches the total even
        // when some fail.
        done += page.size();
    }
    // The last chance to stop before the job is ended.
    if (!services.progress.update(progressText(done, total), done, total))
        return false;
    printing->end();
    return true;
}

} // namespace

CollectOutcome runCollection(CollectServices &services, const std::optional<std::filesystem::path> &folder,
                             const std::string &collectedAt) {
    CollectSettings settings = readCollectSettings(services.settingsFile);
    std::filesystem::path chosen;
    if (folder) {
        chosen = *folder;
    } else {
        const std::optional<std::filesystem::path> picked = services.dialogs.chooseFolder(
            "回収する提出先フォルダ", chooserStart(settings, services.settingsFile));
        if (!picked || picked->empty())
            return CollectOutcome::NotPrinted;
        chosen = *picked;
    }

    // Empty until the folder is read, so that the job can be built inside the try and used after
    // it.
    std::optional<CollectJob> job;
    try {
        job.emplace(chosen, collectFolder(chosen, settings, collectedAt), picturesPerPageOf(settings));
    } catch (const AppError &failure) {
        services.dialogs.error(failure.message());
        return CollectOutcome::Failed;
    }
    // Must come before the summary and the record, which count refused pictures as unreadable.
    const bool checked = job->check(services.probe, [&](const CollectProgress &step) {
        return services.progress.update(
            "確認中 " + std::to_string(step.done) + "/" + std::to_string(step.total), step.done, step.total);
    });
    services.progress.close();
    if (!checked)
        return CollectOutcome::Stopped;

    // Chosen once read: the next collection opens here, whatever comes of this one.
    settings.folder = nativeUtf8(chosen);
    // Held back for the summary box: a folder that cannot be remembered does not stop the
    // collection.
    std::string settingsProblem;
    try {
        writeCollectSettings(services.settingsFile, settings);
    } catch (const AppError &failure) {
        settingsProblem = "\n" + failure.message();
    }

    std::string summary = collectionSummary(job->collection());
    try {
        // Written before the question, so the record exists even when the teacher then declines to
        // print.
        summary += "\n\n記録: " + nativeUtf8(job->writeRecord(services.backupFolder));
    } catch (const AppError &failure) {
        summary += "\n\n記録を保存できません。" + failure.message();
    }
    summary += settingsProblem;
    // Both must be empty: a class list with no pictures still has a cover of missing seats to
    // offer.
    if (job->picturePages().empty() && job->collection().classes.empty()) {
        services.dialogs.information(summary);
        return CollectOutcome::NotPrinted;
    }
    // The print dialog opens only after the summary is accepted.
    if (!services.dialogs.confirm(summary) || !services.printer.choose())
        return CollectOutcome::NotPrinted;

    bool printed = false;
    try {
        printed = printCollection(services, *job);
    } catch (const AppError &failure) {
        services.progress.close();
        services.dialogs.error(failure.message() + "\n" + std::string(kNothingPrinted));
        return CollectOutcome::Failed;
    }
    services.progress.close();
    if (!printed) {
        services.dialogs.information("回収の印刷を中止しました。" + std::string(kNothingPrinted));
        return CollectOutcome::Stopped;
    }
    // Read after printing, because loadPage adds to these failures as the pages are made.
    const std::string late = job->lateFailureText();
    services.dialogs.information("印刷しました。" + (late.empty() ? std::string() : "\n" + late));
    return CollectOutcome::Printed;
}

} // namespace pravelo
