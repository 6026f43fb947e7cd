#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace pravelo::testing {

// Result of one run of an outside tool (xdotool, xwininfo, import, ...).
struct ToolRun {
    bool finished = false; // false: it did not start or was killed at the time limit
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool ok() const { return finished && exitCode == 0; }
};

// Runs a tool to its end, killed after timeoutMs so that no test hangs on it.
ToolRun runTool(const QString &program, const QStringList &arguments, int timeoutMs = 10000);

// The given area of the X screen as an independent tool sees it, or a null image.
QImage grabScreen(const QRect &area);

// The client area of an X window in root coordinates and physical pixels (xwininfo; not the window
// manager's frame), or an empty rectangle.
QRect clientGeometryOf(const QString &window);

// A visible top-level window of the program under test.
struct ProgramWindow {
    QString id;
    QString name;
};

// Drives the real program under the test X server: a private copy of the executable in a fresh folder (so
// that its settings file and backups land there), started with QProcess and steered with xdotool. The program
// is killed when the driver goes away, also when the test failed half-way.
class ProgramDriver {
public:
    explicit ProgramDriver(const QString &executable);
    // How an installed program is run instead: in place (not copied), through `launcher` (such as setpriv
    // with an ordinary user's ids, which keeps the process id), with exactly `environment`.
    struct Installed {
        QStringList launcher;
        QProcessEnvironment environment;
    };
    ProgramDriver(const QString &executable, const Installed &installed);
    ~ProgramDriver();
    ProgramDriver(const ProgramDriver &) = delete;
    ProgramDriver &operator=(const ProgramDriver &) = delete;

    // The folder that holds the copy of the executable.
    QString folder() const;
    QString filePath(const QString &name) const;
    bool writeFile(const QString &name, const QByteArray &content) const;
    // A variable of the program's environment, set before start().
    void setEnvironment(const QString &name, const QString &value);

    // Starts the program and waits until its main window (the first whose name matches) is mapped and
    // focused.
    bool start(const QRegularExpression &mainWindowName, int timeoutMs = 15000);
    // The program's arguments for the next start.
    void setArguments(const QStringList &arguments) { m_arguments = arguments; }
    bool isRunning() const;
    bool waitForExit(int timeoutMs);
    int exitCode() const;
    void kill();
    // What the program wrote to stdout and stderr so far.
    QByteArray output();

    QString mainWindow() const { return m_mainWindow; }
    // The client area of a window in root coordinates (xwininfo; not the window manager's frame).
    QRect clientGeometry(const QString &window) const { return clientGeometryOf(window); }
    QRect mainClientGeometry() const { return clientGeometry(m_mainWindow); }
    // Moves the main window so that its client area's top-left corner lands at `topLeft`; true when it did.
    bool moveMainWindow(QPoint topLeft, int timeoutMs = 5000);

    // Mapped top-level windows of the program, names as the window manager sees them.
    std::vector<ProgramWindow> visibleWindows() const;
    // Waits for a visible window of the program whose name matches, other than those in `except`, and, unless
    // it is a menu, for it to take the keyboard focus; its id or empty.
    QString waitForWindow(const QRegularExpression &name, int timeoutMs,
                          const QStringList &except = {}) const;
    bool waitForWindowGone(const QString &window, int timeoutMs) const;
    // True when no window of the program whose name matches is shown now. Call it after the event that
    // would have come after such a window (the settings write that ends a press), not after a pause.
    bool showsNo(const QRegularExpression &name) const;

    // Input through the X server, as a user would give it.
    void press(QPoint screen, int button) const; // button down and up at that point
    void pressInClient(QPoint client, int button) const;
    void type(const QString &text) const;
    // Clicks the line edit at `client`, types `text` over what it holds and reads it back through the
    // clipboard (select all, copy), typing again when the program lost a character: xdotool lends a key code
    // to each character missing from the keymap, and a busy program may read the key before the new mapping.
    // False when the line never showed `text`.
    bool typeIntoLine(QPoint client, const QString &text) const;
    void key(const QString &keys) const; // xdotool key names separated by spaces

private:
    bool isPopup(const QString &window) const;
    QString focusedWindow() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_executable;
    QStringList m_launcher;
    QStringList m_arguments;
    QProcess m_process;
    QString m_mainWindow;
};

// Polls `condition` every 50 ms, handling events meanwhile, until it holds or timeoutMs passed; the last
// answer.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

} // namespace pravelo::testing
