// `Pravelo --check` run for real on the test X server (two monitors, the private spooler with its default
// "PDF" queue): no window, the report on standard output and in the file asked for, nothing of the user's
// changed, and the exit status a script can trust.
#include "qt/support/ProgramDriver.h"
#include "qt/support/TestDesktop.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <iostream>

using namespace pravelo::testing;

namespace {

// The folder's names and sizes, to show that the check left them as they were.
QStringList snapshot(const QString &folder) {
    // Sorted by name so that two lists compare directly, and with hidden entries so that a
    // leftover dot file shows. A settings file of 17 bytes becomes "Quorvast.ini 17". Subfolders
    // are listed but not entered.
    QStringList entries;
    for (const QFileInfo &entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        entries << entry.fileName() + QLatin1Char(' ') + QString::number(entry.size());
    return entries;
}

// Finds a part's line by its status word, spaces, name and colon. The colon matters: without it 画面
// would also match the line of 画面コピー. A part that is not reported gives an empty string, so the
// callers' startsWith and contains checks fail on it.
QString lineOf(const QString &report, const QString &part) {
    const QRegularExpression start(QStringLiteral("^(OK|注意|NG) +") + QRegularExpression::escape(part) +
                                   QLatin1Char(':'));
    for (const QString &line : report.split(QLatin1Char('\n')))
        if (start.match(line).hasMatch())
            return line;
    return {};
}

// env takes leading NAME=VALUE words as variables and the first other word as the command, so the
// order of the joined list matters. It replaces itself with the program, so the exit status is the
// program's own. With no variables given, the program just inherits the test's environment.
ToolRun runCheck(ProgramDriver &program, const QStringList &arguments, const QStringList &environment = {}) {
    // Through env: the program gets exactly this run's variables on top of the test's.
    return runTool(QStringLiteral("env"),
                   environment + QStringList{program.filePath(QStringLiteral("Pravelo"))} + arguments, 60000);
}

TEST(CheckCommand, ReportsEachPartPrintsNoWindowAndChangesNothingOfTheUsers) {
    ProgramDriver program(QStringLiteral(PRAVELO_EXECUTABLE));
    ASSERT_TRUE(program.writeFile(QStringLiteral("Quorvast.ini"), "[rote]\nkaiten=90\n"));
    const QString reportFile = QDir(program.folder()).filePath(QStringLiteral("結果.txt"));
    // Taken before the run, so the report file is not in it and has to be removed before the
    // second snapshot.
    const QStringList before = snapshot(program.folder());

    const ToolRun run = runCheck(program, {QStringLiteral("--check"), reportFile});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    const QString report = QString::fromUtf8(run.out);
    std::cout << report.toStdString();
    EXPECT_EQ(run.exitCode, 0) << report.toStdString() << run.err.toStdString();

    QFile file(reportFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared as raw bytes, before any decoding, so a difference in encoding or line ends would
    // show.
    EXPECT_EQ(file.readAll(), run.out) << "the file holds the same report, as UTF-8";
    file.close();
    QFile::remove(reportFile);
    EXPECT_EQ(snapshot(program.folder()), before)
        << "no probe left, no folder made, the settings as they were";

    EXPECT_TRUE(report.startsWith(QStringLiteral("Pravelo 動作確認\n")));
    EXPECT_TRUE(lineOf(report, QStringLiteral("設定ファイル")).startsWith(QStringLiteral("OK ")));
    EXPECT_TRUE(lineOf(report, QStringLiteral("設定ファイル"))
                    .contains(QStringLiteral("UTF-8 で読み込み、書き込み可")));
    // The driver's folder is fresh and nothing has been captured in it, so the report says that
    // there are no backups yet, and the snapshot above shows that the check did not make the
    // folder.
    EXPECT_TRUE(lineOf(report, QStringLiteral("バックアップ")).contains(QStringLiteral("まだありません")));
    EXPECT_TRUE(lineOf(report, QStringLiteral("プリンター")).contains(QStringLiteral("既定のプリンター PDF")))
        << lineOf(report, QStringLiteral("プリンター")).toStdString();
    const QString screens = lineOf(report, QStringLiteral("画面"));
    // Position and size of both monitors are spelled out: B stands right of A, whose width is
    // 1920, and 200 pixels lower.
    EXPECT_TRUE(
        screens.contains(QStringLiteral("2 台: A 1920x1080 (0,0) 拡大率 100%、B 1920x1080 (1920,200)")))
        << screens.toStdString();
    EXPECT_TRUE(lineOf(report, QStringLiteral("画面コピー")).contains(QStringLiteral("A 1920x1080 を")));
    EXPECT_TRUE(lineOf(report, QStringLiteral("プログラム")).endsWith(QStringLiteral("、X11")));
    EXPECT_TRUE(program.visibleWindows().empty());
}

TEST(CheckCommand, WithoutTheSpoolerThePrinterIsACautionAndAShareThatRefusesIsNg) {
    ProgramDriver program(QStringLiteral(PRAVELO_EXECUTABLE));
    // A file where the hand-in folder should be: no probe can be made in it.
    ASSERT_TRUE(program.writeFile(QStringLiteral("share"), "not a folder"));
    const QString share = QDir(program.folder()).filePath(QStringLiteral("share"));
    // The hand-in folder in the settings is the path of that plain file, so the path exists but
    // cannot serve as a folder.
    ASSERT_TRUE(program.writeFile(QStringLiteral("Quorvast.ini"),
                                  QStringLiteral("[提出]\nフォルダ=%1\n").arg(share).toUtf8()));

    // CUPS_SERVER redirects the CUPS client library to a socket that does not exist in this
    // program's folder. Only this run is affected; the test's own spooler keeps working.
    const ToolRun run = runCheck(program, {QStringLiteral("--check")},
                                 {QStringLiteral("CUPS_SERVER=%1/no-spooler.sock").arg(program.folder())});
    ASSERT_TRUE(run.finished);
    const QString report = QString::fromUtf8(run.out);
    std::cout << report.toStdString();
    EXPECT_TRUE(lineOf(report, QStringLiteral("プリンター")).startsWith(QStringLiteral("注意 ")))
        << report.toStdString();
    EXPECT_TRUE(lineOf(report, QStringLiteral("提出先")).startsWith(QStringLiteral("NG ")));
    // The line must name the path as well, so that the reader of the report knows which folder
    // refused.
    EXPECT_TRUE(lineOf(report, QStringLiteral("提出先")).contains(share));
    EXPECT_EQ(run.exitCode, 1);
    // Counted from the report itself, since other parts may add cautions of their own depending on
    // the machine. The multiline option lets ^ match at each line and not just at the start of the
    // text. If the printer is the only caution, the last line must read "結果: NG 1 件、注意 1 件"; that
    // line begins with 結果 and so is not counted.
    const qsizetype cautions =
        report.count(QRegularExpression(QStringLiteral("^注意 "), QRegularExpression::MultilineOption));
    EXPECT_TRUE(report.endsWith(QStringLiteral("結果: NG 1 件、注意 %1 件\n").arg(cautions)))
        << report.toStdString();
}

TEST(CheckCommand, AReportFileThatCannotBeWrittenIsSaidInJapanese) {
    ProgramDriver program(QStringLiteral(PRAVELO_EXECUTABLE));
    // The folder "missing" was never made, so there is no place to create the file in.
    const ToolRun run = runCheck(program, {QStringLiteral("--check"),
                                           QDir(program.folder()).filePath(QStringLiteral("missing/r.txt"))});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(QStringLiteral("結果をファイルに保存できません")))
        << run.err.toStdString();
    // The report still goes to standard output in full view of the caller, while the complaint
    // goes to standard error; only the exit status and that message tell of the failed save.
    EXPECT_TRUE(QString::fromUtf8(run.out).startsWith(QStringLiteral("Pravelo 動作確認")));
}

} // namespace
