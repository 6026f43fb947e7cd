/*
 * Runs a program as a separate process and works it through command-line X tools, seeing only what
 * the X server and the log file show. start() launches it and finds the main window, whose id the
 * client-relative methods then use, so it has to succeed before they are called. Window lookups go
 * by process id, and input is sent by xdotool to whatever has the focus or lies under the pointer.
 * Tool calls go through runTool(), which bounds their time, and waiting goes through waitUntil(),
 * which polls because X and the window manager answer late.
 */
#include "qt/support/ProgramDriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

namespace pravelo::testing {

namespace {
const QString kXdotool = QStringLiteral("xdotool");
const QString kLogName = QStringLiteral("program-output.log");
} // namespace

// The limit applies to starting and to finishing separately, so a call can take about twice
// timeoutMs. On either timeout the untouched ToolRun goes back, with finished false and exitCode
// -1, so ok() is false.
ToolRun runTool(const QString &program, const QStringList &arguments, int timeoutMs) {
    ToolRun run;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return run;
    }
    // A crashed tool counts as not finished, but what it wrote is still collected below.
    run.finished = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QImage grabScreen(const QRect &area) {
    // The crop text is size, then offset: QRect(900, 500, 64, 64) becomes "64x64+900+500".
    const ToolRun import = runTool(
        QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
         QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
         QStringLiteral("png:-")},
        30000);
    if (!import.ok())
        return {};
    return QImage::fromData(import.out, "PNG").convertToFormat(QImage::Format_RGB888);
}

// The condition is tested before the deadline, so it runs at least once even with a limit of 0,
// and once more after the last pause. A slow condition can overrun the limit, since it is not
// interrupted.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(50);
    }
}

ProgramDriver::ProgramDriver(const QString &executable) : m_dir(std::make_unique<QTemporaryDir>()) {
    if (!m_dir->isValid())
        return;
    // If the copy or its permissions fail, m_executable stays empty, and start() reports that by
    // returning false.
    const QString copy = m_dir->filePath(QFileInfo(executable).fileName());
    if (QFile::copy(executable, copy) &&
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        m_executable = copy;
}

// The temporary folder is needed here as well: it is the working directory and holds the log.
ProgramDriver::ProgramDriver(const QString &executable, const Installed &installed)
    : m_dir(std::make_unique<QTemporaryDir>()), m_executable(executable), m_launcher(installed.launcher) {
    m_process.setProcessEnvironment(installed.environment);
}

ProgramDriver::~ProgramDriver() {
    kill();
}

QString ProgramDriver::folder() const {
    return m_dir->path();
}

QString ProgramDriver::filePath(const QString &name) const {
    return m_dir->filePath(name);
}

bool ProgramDriver::writeFile(const QString &name, const QByteArray &content) const {
    QFile file(filePath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

void ProgramDriver::setEnvironment(const QString &name, const QString &value) {
    QProcessEnvironment environment = m_process.processEnvironment();
    // An empty environment means that the program inherits ours. Inserting one variable into it
    // would leave the program with that variable alone, so the system's set is the base.
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    environment.insert(name, value);
    m_process.setProcessEnvironment(environment);
}

bool ProgramDriver::start(const QRegularExpression &mainWindowName, int timeoutMs) {
    if (m_executable.isEmpty())
        return false;
    // Forget the window of an earlier start, so that a failed restart does not leave its id
    // behind.
    m_mainWindow.clear();
    // To a file: a pipe nobody reads could fill up and stall the program.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier starts, so output() returns that of all runs of this
    // driver.
    m_process.setStandardOutputFile(filePath(kLogName), QIODevice::Append);
    m_process.setWorkingDirectory(folder());
    if (m_launcher.isEmpty()) {
        m_process.setProgram(m_executable);
        m_process.setArguments(m_arguments);
    } else {
        m_process.setProgram(m_launcher.first());
        // The launcher's own arguments come first: {a, b} runs a with b, the executable and then
        // its arguments. The launcher must keep its process id for the program, as
        // visibleWindows() searches by it.
        m_process.setArguments(m_launcher.mid(1) << m_executable << m_arguments);
    }
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    m_mainWindow = waitForWindow(mainWindowName, timeoutMs);
    // The program may have ended after its window was found.
    return !m_mainWindow.isEmpty() && isRunning();
}

bool ProgramDriver::isRunning() const {
    return m_process.state() != QProcess::NotRunning;
}

bool ProgramDriver::waitForExit(int timeoutMs) {
    // waitForFinished() returns false for a process that has already ended, so the state is asked
    // first.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}

int ProgramDriver::exitCode() const {
    // After a crash or kill the exit code means nothing; -1 stands for that.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void ProgramDriver::kill() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // Waiting here lets the process end before the destructor goes on to remove its folder.
    m_process.waitForFinished(5000);
}

QByteArray ProgramDriver::output() {
    QFile log(filePath(kLogName));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

QRect clientGeometryOf(const QString &window) {
    const ToolRun info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    if (!info.ok())
        return {};
    const QString text = QString::fromUtf8(info.out);
    // Reads the number after a label, with a minus sign for windows that reach past the left or
    // top edge. A missing label reads as 0.
    auto field = [&text](const char *label) {
        const QRegularExpression pattern(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(label)));
        const QRegularExpressionMatch match = pattern.match(text);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}

bool ProgramDriver::moveMainWindow(QPoint topLeft, int timeoutMs) {
    // The window manager may put its frame, not the client, at the requested point: aim again by the offset.
    QPoint aim = topLeft;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QPoint before = mainClientGeometry().topLeft();
        runTool(kXdotool, {QStringLiteral("windowmove"), m_mainWindow, QString::number(aim.x()),
                           QString::number(aim.y())});
        QPoint reached = before;
        // It may move in more than one step; once it is where it was asked to be, it stays.
        if (waitUntil(
                [&] {
                    reached = mainClientGeometry().topLeft();
                    return reached == topLeft;
                },
                timeoutMs / 3))
            return true;
        // Asked for (100, 100) and landed at (105, 130), the offset is (-5, -30), so the next aim
        // is (95, 70).
        aim += topLeft - reached;
    }
    return false;
}

std::vector<ProgramWindow> ProgramDriver::visibleWindows() const {
    std::vector<ProgramWindow> windows;
    if (!isRunning())
        return windows;
    const ToolRun search =
        runTool(kXdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                           QString::number(m_process.processId())});
    for (const QByteArray &line : search.out.split('\n')) {
        const QString id = QString::fromLatin1(line.trimmed());
        if (id.isEmpty())
            continue;
        const ToolRun name = runTool(kXdotool, {QStringLiteral("getwindowname"), id});
        // A window can close between the two calls; its name lookup then fails and it is left out.
        // Only the newline xdotool adds is removed, so spaces in the title stay.
        if (name.ok())
            windows.push_back({id, QString::fromUtf8(name.out).chopped(name.out.endsWith('\n') ? 1 : 0)});
    }
    return windows;
}

QString ProgramDriver::waitForWindow(const QRegularExpression &name, int timeoutMs,
                                     const QStringList &except) const {
    QString found;
    waitUntil(
        [&] {
            for (const ProgramWindow &window : visibleWindows())
                if (name.match(window.name).hasMatch() && !except.contains(window.id)) {
                    found = window.id;
                    return true;
                }
            // An ended program opens no more windows, so stop waiting at once; found is then still
            // empty.
            return !isRunning();
        },
        timeoutMs);
    // Keys go to the focused window: a dialog that is mapped but not yet focused would lose them. A menu
    // takes no focus; Qt hands it the keys as soon as it opens.
    if (!found.isEmpty() && !isPopup(found) &&
        !waitUntil([&] { return focusedWindow() == found; }, timeoutMs))
        return {};
    return found;
}

// Menus set override-redirect, which keeps the window manager from managing them.
bool ProgramDriver::isPopup(const QString &window) const {
    return runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window})
        .out.contains("Override Redirect State: yes");
}

QString ProgramDriver::focusedWindow() const {
    return QString::fromLatin1(runTool(kXdotool, {QStringLiteral("getwindowfocus")}).out.trimmed());
}

bool ProgramDriver::waitForWindowGone(const QString &window, int timeoutMs) const {
    return waitUntil(
        [&] {
            // An ended program has no visible windows, so its windows count as gone.
            for (const ProgramWindow &shown : visibleWindows())
                if (shown.id == window)
                    return false;
            return true;
        },
        timeoutMs);
}

bool ProgramDriver::showsNo(const QRegularExpression &name) const {
    for (const ProgramWindow &window : visibleWindows())
        if (name.match(window.name).hasMatch())
            return false;
    return true;
}

void ProgramDriver::press(QPoint screen, int button) const {
    const QString number = QString::number(button);
    // One xdotool call does all three steps in order, so no other tool call comes between moving
    // and clicking.
    runTool(kXdotool, {QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y()),
                       QStringLiteral("mousedown"), number, QStringLiteral("mouseup"), number});
}

void ProgramDriver::pressInClient(QPoint client, int button) const {
    press(mainClientGeometry().topLeft() + client, button);
}

void ProgramDriver::type(const QString &text) const {
    // xdotool types characters missing from the keymap through a borrowed key code and gives it back when
    // done; the server may handle the last such key after that, and it is lost. A trailing space taken back
    // is safe.
    const bool borrowsAtEnd = !text.isEmpty() && text.back().unicode() > 0xff;
    runTool(kXdotool,
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
             borrowsAtEnd ? text + QLatin1Char(' ') : text},
            30000);
    if (borrowsAtEnd)
        key(QStringLiteral("BackSpace"));
}

bool ProgramDriver::typeIntoLine(QPoint client, const QString &text) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
        pressInClient(client, 1);
        // With everything selected, typing replaces the old text, including what a failed attempt
        // left.
        key(QStringLiteral("ctrl+a"));
        type(text);
        key(QStringLiteral("ctrl+a ctrl+c"));
        const bool shown = waitUntil(
            [&] {
                // The program handles the copy keys in its own time, so the clipboard may lag
                // behind and is read repeatedly.
                const ToolRun copied =
                    runTool(QStringLiteral("xclip"),
                            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                             QStringLiteral("UTF8_STRING"), QStringLiteral("-o")},
                            10000);
                return QString::fromUtf8(copied.out) == text;
            },
            5000);
        if (shown)
            return true;
    }
    return false;
}

void ProgramDriver::key(const QString &keys) const {
    QStringList arguments{QStringLiteral("key")};
    // "ctrl+a ctrl+c" becomes two arguments, which xdotool presses one after the other.
    arguments += keys.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    runTool(kXdotool, arguments);
}

} // namespace pravelo::testing
