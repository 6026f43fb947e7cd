/*
 * Follows a print queue from outside by comparing its present state with a snapshot. Jobs are told
 * apart by id, PDFs by path and modification time, and both waits poll until the new item is
 * finished too. The snapshot has to be taken before printing, or the new item counts as old.
 */
#include "qt/support/PrintQueue.h"

#include "qt/support/ProgramDriver.h"

#include <QDir>
#include <QFileInfo>

namespace pravelo::testing {

QStringList spoolerJobs(const char *state) {
    const ToolRun lpstat = runTool(QStringLiteral("lpstat"), {QStringLiteral("-W"), QLatin1String(state),
                                                              QStringLiteral("-o"), QStringLiteral("PDF")});
    QStringList ids;
    // The id is the first word: "PDF-7 user 1024" gives "PDF-7".
    for (const QByteArray &line : lpstat.out.split('\n'))
        if (!line.trimmed().isEmpty())
            ids.append(QString::fromUtf8(line.split(' ').first()));
    return ids;
}

QString completedNewJob(const QStringList &before) {
    QString job;
    const bool done = waitUntil(
        [&] {
            for (const QString &id : spoolerJobs("all"))
                if (!before.contains(id))
                    job = id;
            return !job.isEmpty() && spoolerJobs("completed").contains(job);
        },
        30000);
    return done ? job : QString();
}

std::map<QString, QDateTime> pdfsIn(const QString &folder) {
    std::map<QString, QDateTime> pdfs;
    for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
        pdfs[file.absoluteFilePath()] = file.lastModified();
    return pdfs;
}

QString newWholePdf(const QString &folder, const std::map<QString, QDateTime> &before, int timeoutMs) {
    QString pdf;
    const bool came = waitUntil(
        [&] {
            for (const auto &[file, modified] : pdfsIn(folder))
                if (!before.count(file) || before.at(file) != modified)
                    pdf = file;
            // pdfinfo fails on a PDF that is still incomplete, which just leads to another poll.
            return !pdf.isEmpty() && runTool(QStringLiteral("pdfinfo"), {pdf}).ok();
        },
        timeoutMs);
    // After a timeout pdf may still name a file that pdfinfo could not read, so it is not handed
    // out.
    return came ? pdf : QString();
}

} // namespace pravelo::testing
