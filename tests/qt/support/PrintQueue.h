#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>

namespace pravelo::testing {

// The ids of the private spooler's PDF queue's jobs in that state ("all", "completed").
QStringList spoolerJobs(const char *state);

// The job that is not among `before`, once the spooler has completed it; empty when none was within 30 s.
QString completedNewJob(const QStringList &before);

// The PDFs in the queue's folder with their modification times: job numbers start again with each run's
// spooler, and cups-pdf then writes over an older run's file of the same name.
std::map<QString, QDateTime> pdfsIn(const QString &folder);

// The PDF the queue wrote since `before`, once pdfinfo reads it whole (cups-pdf puts it in place after the
// job); empty when none came within `timeoutMs`.
QString newWholePdf(const QString &folder, const std::map<QString, QDateTime> &before, int timeoutMs = 20000);

} // namespace pravelo::testing
