// One strip per user: a second start brings the running strip back (restored, active) and ends, and the
// check runs beside it.
#include "qt/support/ProgramDriver.h"
#include "qt/support/TestDesktop.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace pravelo::testing;

namespace {

// The anchors and the escaped dot accept the exact title only; strips() hands the same pattern
// text to xdotool.
const QRegularExpression kMainWindow(QStringLiteral("^Pravelo V2\\.0$"));

// WM_STATE as xprop prints it; the test looks for the words Iconic and Normal inside that text, so
// the rest of the output does not matter.
QString windowState(const QString &window) {
    return QString::fromLatin1(
        runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")}).out);
}

// Window ids come one to a line. Dropping empty parts removes the piece after the last newline, so
// one strip compares equal to a list of one id. A minimised strip is not listed, because of
// --onlyvisible.
QStringList strips() {
    return QString::fromLatin1(
               runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                   QStringLiteral("--name"), kMainWindow.pattern()})
                   .out)
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(SingleStrip, ASecondStartBringsTheMinimisedStripBackAndEnds) {
    ProgramDriver first(QStringLiteral(PRAVELO_EXECUTABLE));
    ASSERT_TRUE(first.start(kMainWindow));
    const QString strip = first.mainWindow();
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), strip});
    // Minimising happens in the window manager some time after xdotool returns. Without this wait
    // the later check for Normal could pass on the state from before.
    ASSERT_TRUE(waitUntil([&] { return windowState(strip).contains(QStringLiteral("Iconic")); }, 10000))
        << windowState(strip).toStdString();

    // Another copy in another folder: the user, not the folder, owns the strip.
    ProgramDriver second(QStringLiteral(PRAVELO_EXECUTABLE));
    const ToolRun run = runTool(second.filePath(QStringLiteral("Pravelo")), {}, 30000);
    EXPECT_TRUE(run.finished) << "the second start ends by itself";
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(waitUntil([&] { return windowState(strip).contains(QStringLiteral("Normal")); }, 10000))
        << windowState(strip).toStdString();
    // The same single id means that the first window was restored, not replaced or joined by
    // another.
    EXPECT_EQ(strips(), QStringList{strip});
    EXPECT_TRUE(waitUntil(
        [&] {
            return QString::fromLatin1(runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})
                                           .out.trimmed()) == strip;
        },
        10000))
        << "the strip is active again";
    EXPECT_TRUE(first.isRunning());

    // The check is not held by the strip.
    const ToolRun check =
        runTool(second.filePath(QStringLiteral("Pravelo")), {QStringLiteral("--check")}, 60000);
    EXPECT_TRUE(check.finished);
    EXPECT_TRUE(QString::fromUtf8(check.out).startsWith(QStringLiteral("Pravelo 動作確認")));
    EXPECT_EQ(strips(), QStringList{strip});
}

} // namespace
