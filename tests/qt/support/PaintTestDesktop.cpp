// Paints the shared test desktop on the root window of $DISPLAY and waits until the server shows it.
#include "qt/support/ProgramDriver.h"
#include "qt/support/TestDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <iostream>

using namespace pravelo::testing;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("desktop.png"));
    if (!dir.isValid() || !testDesktop().save(file)) {
        std::cerr << "cannot write " << file.toStdString() << std::endl;
        return 1;
    }
    // display ends with status 1 even when it worked: the screen itself is the proof.
    const ToolRun display =
        runTool(QStringLiteral("display"), {QStringLiteral("-window"), QStringLiteral("root"), file}, 60000);
    QString problem;
    if (!waitUntil([&] { return (problem = testDesktopProblem()).isEmpty(); }, 10000)) {
        std::cerr << problem.toStdString() << "\ndisplay: " << display.err.toStdString() << std::endl;
        return 1;
    }
    return 0;
}
