// The capture path on a real X server, step by step and whole, against the floor of a press on this machine
// (the copy, the two-core encode and the flushed write, each timed alone), and as references a memcpy, the
// plain Qt way and the whole-process tools scrot and import. Needs DISPLAY with one 1920x1080 and one
// 3840x2160 monitor (as scripts/bench.sh sets up); it paints the bench pictures onto them itself.
//   bench_capture [--reps N] [--work DIR]
//   bench_capture --memory W H --work DIR   (internal: a fresh process for the memory figures)

#include "BenchClock.h"
#include "BenchData.h"
#include "LibpngReference.h"
#include "RootPicture.h"

#include "base/AppError.h"
#include "base/AtomicFile.h"
#include "base/Text.h"
#include "capture/CapturePipeline.h"
#include "imaging/PixelConversion.h"
#include "imaging/URotateImage.h"
#include "output/BackupName.h"
#include "output/ImageFileWriter.h"
#include "ports/Clipboard.h"
#include "ports/Dialogs.h"
#include "ports/Printer.h"
#include "qt/platform/QtClipboard.h"
#include "qt/platform/QtGeometry.h"
#include "qt/platform/x11/XcbScreenSource.h"
#include "qt/ui/Unit1.h"
#include "system/linux/JpegEncoder.h"
#include "system/linux/LinuxImageEncoder.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QScreen>
#include <QThread>
#include <QTransform>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the tools
// started here inherit DISPLAY.
extern char **environ;

namespace {

using pravelo::bench::Clock;
using pravelo::bench::median;
using pravelo::bench::msSince;

// Median wall time of `reps` runs after one warm-up run.
double timeMedian(int reps, const std::function<void()> &work) {
    // The untimed run takes the one-off costs, such as growing buffers and filling caches, so the
    // samples show the steady state.
    work();
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(msSince(start));
    }
    // median indexes into the samples, so `reps` has to be at least 1.
    return median(times);
}

// Wall time of a whole other program, start to exit.
double runProgram(const std::vector<std::string> &args) {
    // The pointers borrow the strings in `args`, which outlive the child's start. The cast is
    // there because the spawn call takes non-const pointers, though it leaves the text alone.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    // Looks the program up in PATH and returns an error number instead of setting errno, so
    // anything but 0 means that no child exists to wait for.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = msSince(start);
    // A tool that fails early would pass for a fast one, so a signal or a non-zero exit status
    // ends the benchmark instead of giving a figure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return ms;
}

// Keeps the run free of windows that wait for a click: choosing a file counts as cancelled and
// information is dropped. An error ends the process with status 1, because a press that failed
// must not be timed as a quick one.
class SilentDialogs final : public pravelo::Dialogs {
public:
    std::optional<pravelo::SaveTarget> chooseSaveFile() override { return std::nullopt; }
    void information(const std::string &) override {}
    void error(const std::string &text) override {
        std::fprintf(stderr, "error shown: %s\n", text.c_str());
        std::exit(1);
    }
};

// Set up once as the program's printer is; the print dialog is cancelled.
class CancelledPrinter final : public pravelo::Printer {
public:
    // The QPrinter is made on the first call and kept, so later calls don't pay for it again.
    // Returning false reports the cancelled dialog.
    bool choose() override {
        if (!m_printer)
            m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        return false;
    }
    std::unique_ptr<pravelo::PrintJob> startJob(const std::string &) override {
        throw pravelo::AppError("印刷を開始できません (ベンチマーク)。");
    }
    std::optional<std::string> defaultPrinterName() override { return std::nullopt; }

private:
    std::unique_ptr<QPrinter> m_printer;
};

// Borrows the connection Qt itself uses, which stays Qt's to close. The application object must
// exist first, and on a platform other than xcb the native interface is null, which ends the run.
xcb_connection_t *qtConnection() {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        std::fprintf(stderr, "needs the xcb platform and DISPLAY\n");
        std::exit(1);
    }
    return x11->connection();
}

// Asks for something that has a reply, purely to wait for it. The server handles one connection's
// requests in order, so once the answer is here the earlier ones are done too. The reply is
// allocated by xcb and freed unread.
void syncServer(xcb_connection_t *c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// A raw MIT-SHM grab, the server's part of XcbScreenSource::grab without the conversion.
class RawShmGrab {
public:
    // Sizes the segment for four bytes a pixel, so 1920x1080 takes 8,294,400 bytes. An area passed
    // to grab must not need more than that, since the server writes from the segment's start.
    RawShmGrab(xcb_connection_t *c, QSize size)
        : m_c(c), m_bytes(std::size_t(size.width()) * size.height() * 4) {
        m_id = shmget(IPC_PRIVATE, m_bytes, IPC_CREAT | 0600);
        m_addr = static_cast<std::uint8_t *>(shmat(m_id, nullptr, 0));
        m_seg = xcb_generate_id(c);
        xcb_shm_attach(c, m_seg, std::uint32_t(m_id), 0);
        // Waits until the server has attached, so that the removal below comes after both sides
        // hold the segment.
        syncServer(c);
        // Marks the segment for removal while it is still in use: the kernel keeps it until the
        // last side detaches, so it goes away even if the process ends without running the
        // destructor.
        shmctl(m_id, IPC_RMID, nullptr);
    }
    ~RawShmGrab() {
        // The server lets go first and the round trip confirms it; then this process drops its own
        // mapping, and with that the marked segment disappears.
        xcb_shm_detach(m_c, m_seg);
        syncServer(m_c);
        shmdt(m_addr);
    }
    // Returns the shared segment itself, not a copy: the next grab overwrites it and the
    // destructor unmaps it. Waiting for the reply matters, because the pixels are complete only
    // once it has arrived.
    const std::uint8_t *grab(const QRect &area) {
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        std::free(xcb_shm_get_image_reply(
            m_c,
            xcb_shm_get_image(m_c, screen->root, std::int16_t(area.x()), std::int16_t(area.y()),
                              std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, m_seg, 0),
            nullptr));
        return m_addr;
    }

private:
    xcb_connection_t *m_c;
    std::size_t m_bytes;
    int m_id = -1;
    std::uint32_t m_seg = 0;
    std::uint8_t *m_addr = nullptr;
};

// One row of the table: the figure, and what it is compared with where that matters.
struct Row {
    std::string name;
    double ms;
};

// The least a press can take here: each of its three unavoidable steps timed alone, one after another.
struct Floor {
    double copy = 0;   // grab + conversion of the monitor
    double encode = 0; // the turned picture, on two cores
    double write = 0;  // those bytes to disk with the flushes that keep them through a power cut
    double sum() const { return copy + encode + write; }
};

// Holds what one monitor size yields. All four references have to be filled in before printing,
// since printTable fetches them with at(), which throws on a missing key.
struct SizeResult {
    QSize size;
    std::vector<Row> rows;
    std::map<std::string, double> refs; // memcpy, qt, scrot, import
    Floor floor;
    double press = 0; // press -> backup on disk
};

// Finds the line that starts with `key` and parses the first word after it: "VmRSS:  5120 kB"
// gives 5120. The key must include the colon, or the number would not be the first thing left.
// Without a matching line the result is -1.
long statusKiB(const char *key) {
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Linux sets the peak resident size back to the current one when 5 is written here. The VmHWM read
// afterwards then covers the press and not the start-up before it; if the file can't be opened,
// the old peak stands.
void resetPeak() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
        const ssize_t ignored = ::write(fd, "5", 1);
        (void)ignored;
        ::close(fd);
    }
}

// Joins the program's real window, screen source, clipboard and encoder with the silent dialogs
// and the cancelled printer. The window is declared after the services it is given, so it is
// destroyed while they still exist.
struct Setup {
    std::unique_ptr<pravelo::XcbScreenSource> source;
    SilentDialogs dialogs;
    pravelo::QtClipboard clipboard;
    CancelledPrinter printer;
    pravelo::LinuxImageEncoder encoder;
    std::unique_ptr<pravelo::TForm1> form;
    QString folder;

    Setup(const QString &workDir) : folder(workDir + QLatin1Char('/')) {
        source = pravelo::XcbScreenSource::fromApplication();
        // The form gets its settings file and backup folder inside the work folder, so a run
        // leaves a user's own files alone. The zero wait keeps a fixed delay out of the press
        // figures.
        form = std::make_unique<pravelo::TForm1>(pravelo::Form1Services{
            pravelo::StripServices{
                pravelo::Ports{*source, dialogs, clipboard, printer, encoder},
                pravelo::pathFromUtf8((folder + QStringLiteral("Quorvast.ini")).toStdString()),
                pravelo::pathFromUtf8((folder + QStringLiteral("BACKUP")).toStdString()),
                std::chrono::milliseconds(0)},
            *source});
        form->show();
        settle();
    }
    // Puts the main window on the monitor to be copied, as a user would.
    void moveOnto(const QRect &monitor) {
        // The offset keeps the window's corner well inside: a monitor that starts at x = 1920 puts
        // it at 2020.
        form->move(monitor.x() + 100, monitor.y() + 100);
        settle();
    }
    // Moving and showing a window are answered asynchronously, so one pass over the event queue
    // could miss the replies. Twenty rounds with 5 ms sleeps give them at least 100 ms.
    static void settle() {
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QThread::msleep(5);
        }
    }
};

// Matches by size alone and takes the first hit in the source's order; the position comes along in
// the returned rectangle. Without a match the run ends, as there would be nothing to measure.
QRect findMonitor(pravelo::ScreenSource &source, QSize size) {
    for (const pravelo::Monitor &m : source.monitors()) {
        if (m.bounds.size() == pravelo::Size{size.width(), size.height()})
            return pravelo::toQRect(m.bounds);
    }
    std::fprintf(stderr, "no %dx%d monitor on this display\n", size.width(), size.height());
    std::exit(1);
}

// Runs 200 presses and prints five KiB figures on one line. measureSize reads them back by
// position from this process's standard output, so their order must match its fscanf and nothing
// else may be printed before them.
int memoryChild(QSize size, const QString &workDir) {
    Setup setup(workDir);
    const QRect monitor = findMonitor(*setup.source, size);
    setup.moveOnto(monitor);
    setup.form->strip().setMode(pravelo::OutputMode::Print);
    setup.form->strip().setAngle(270);
    // Read after the window is up and settled, so that the rise to the peak belongs to the first
    // press.
    const long before = statusKiB("VmRSS:");
    resetPeak();
    setup.form->btnGamPrintMouseDown(Qt::LeftButton);
    const long peak = statusKiB("VmHWM:");
    const long afterFirst = statusKiB("VmRSS:");
    long at10 = 0;
    // Counts from 2 because the first press is already done. The reading at 10 comes after the
    // warm-up, so the 190 presses from there to 200 show whether memory keeps growing.
    for (int i = 2; i <= 200; ++i) {
        setup.form->btnGamPrintMouseDown(Qt::LeftButton);
        // Lets Qt finish deferred work between presses; left queued, it would pile up and look
        // like growth.
        QApplication::processEvents();
        if (i == 10)
            at10 = statusKiB("VmRSS:");
    }
    const long at200 = statusKiB("VmRSS:");
    std::printf("%ld %ld %ld %ld %ld\n", before, peak, afterFirst, at10, at200);
    return 0;
}

// Measures one size from single steps up to whole presses, then the references and the memory run.
// Steps build on earlier results: image1 holds the grabbed frame, image3 that frame turned, and
// `encoded` its JPEG bytes, so moving a step can change what the later ones work on.
SizeResult measureSize(Setup &setup, const QImage &shown, int reps, const QString &self) {
    const QSize size = shown.size();
    const QRect monitor = findMonitor(*setup.source, size);
    const int w = size.width();
    const int h = size.height();
    // The cast comes first so that the whole product is computed in size_t; 1920x1080 gives
    // 6,220,800 bytes.
    const std::size_t frame24 = std::size_t(w) * h * 3;
    xcb_connection_t *c = qtConnection();
    SizeResult result{size, {}, {}, {}, 0};
    // Keeps the row for the table and shows progress on standard error, away from the results on
    // standard output. It returns the time so that a caller can also store it, as the floor does.
    auto add = [&](const std::string &name, double ms) {
        result.rows.push_back({name, ms});
        std::fprintf(stderr, "  %-44s %8.2f ms\n", name.c_str(), ms);
        return ms;
    };

    // The screen must really show the picture, or the figures mean nothing.
    {
        // The window would cover part of the picture, so it is hidden for this grab and the server
        // is synced before the pixels are read.
        setup.form->hide();
        setup.source->sync();
        pravelo::Image grabbed;
        setup.source->grab(pravelo::Monitor{"", pravelo::toRect(monitor)}, grabbed);
        setup.form->show();
        const QImage want = shown.convertToFormat(QImage::Format_BGR888);
        bool same = grabbed.width() == want.width() && grabbed.height() == want.height();
        // Compares row by row and only the pixel bytes, because QImage pads its rows to four bytes
        // and the two pictures need not share a stride.
        for (int y = 0; same && y < h; ++y)
            same = std::memcmp(grabbed.row(y), want.constScanLine(y), std::size_t(w) * 3) == 0;
        if (!same) {
            std::fprintf(stderr, "the %dx%d monitor does not show the bench picture\n", w, h);
            std::exit(1);
        }
    }

    // Filling both buffers touches their pages before the timing starts, so page faults don't
    // count as copying.
    std::vector<std::uint8_t> a(frame24, 1), b(frame24, 2);
    result.refs["memcpy"] = timeMedian(reps * 3, [&] {
        std::memcpy(b.data(), a.data(), frame24);
        // Tells the compiler that the copied bytes are used; otherwise it could drop a memcpy
        // whose result nobody reads.
        asm volatile("" : : "r"(b.data()) : "memory");
    });

    setup.moveOnto(monitor);
    pravelo::Image image1, image3, converted;
    RawShmGrab raw(c, size);
    add("grab of the whole monitor, one MIT-SHM request (raw)", timeMedian(reps, [&] { raw.grab(monitor); }));
    // Points into the shared segment. No further raw grab follows, so the conversion runs below
    // all read this same frame.
    const std::uint8_t *rawPixels = raw.grab(monitor);
    add("conversion to 24 bits of that whole frame", timeMedian(reps, [&] {
            pravelo::convertToBgr888(rawPixels, std::uint32_t(w) * 4, w, h, pravelo::PixelLayout{},
                                     converted);
        }));
    result.floor.copy = add("grab + conversion (XcbScreenSource::grab)", timeMedian(reps, [&] {
                                setup.source->grab(pravelo::Monitor{"", pravelo::toRect(monitor)}, image1);
                            }));
    for (int angle : {270, 90, 180, 45})
        add("rotation by " + std::to_string(angle),
            timeMedian(reps, [&] { pravelo::RotateImage(image1, image3, float(angle)); }));
    // The loop ended at 45 degrees. Turning once more gives image3 the 270-degree picture that the
    // encode, write and clipboard steps below work on.
    pravelo::RotateImage(image1, image3, 270);

    pravelo::ImageFileWriter writer(setup.encoder);
    const pravelo::Image &pixels3 = image3;
    pravelo::JpegEncoder jpeg;
    std::vector<std::uint8_t> encoded;
    add("JPEG q90 4:4:4 encode in memory, one core", timeMedian(reps, [&] {
            jpeg.encode(pixels3, encoded,
                        pravelo::JpegSettings{90, pravelo::ChromaSubsampling::Yuv444, false});
        }));
    add("JPEG q90 4:2:0 encode in memory, one core", timeMedian(reps, [&] {
            jpeg.encode(pixels3, encoded,
                        pravelo::JpegSettings{90, pravelo::ChromaSubsampling::Yuv420, false});
        }));
    // Runs last of the three encodes, so `encoded` keeps the bytes made with the default settings.
    // The write steps below and the floor's write are timed with exactly these.
    result.floor.encode = add("JPEG q90 4:4:4 encode in memory, two cores (used)",
                              timeMedian(reps, [&] { jpeg.encode(pixels3, encoded); }));
    const QByteArray plainPath = QFile::encodeName(setup.folder + QStringLiteral("plain.jpg"));
    // Both rounds write the same bytes to the same path, so the difference between the two figures
    // is the cost of the flush.
    for (bool sync : {false, true}) {
        add(sync ? "  write + fsync of those bytes (no encode)" : "  write of those bytes, no fsync",
            timeMedian(reps, [&] {
                const int fd = ::open(plainPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                const ssize_t ignored = ::write(fd, encoded.data(), encoded.size());
                (void)ignored;
                if (sync)
                    ::fsync(fd);
                ::close(fd);
            }));
    }
    // Each into a new file, as each backup is.
    const std::filesystem::path floorFolder =
        pravelo::pathFromUtf8((setup.folder + QStringLiteral("floor")).toStdString());
    // Made outside the timed work, so that creating the folder isn't part of the write figure.
    std::filesystem::create_directories(floorFolder);
    int floorSerial = 0;
    result.floor.write =
        add("  write + fsync + rename + folder fsync of those bytes", timeMedian(reps, [&] {
                pravelo::writeFileAtomically(floorFolder / (std::to_string(++floorSerial) + ".jpg"),
                                             encoded.data(), encoded.size());
            }));
    int serial = 0;
    // Shares its counter with the press loop further down, so the backup numbers of one call run
    // on instead of starting again.
    auto nextBackup = [&] {
        return pravelo::prepareBackupPath(
            pravelo::pathFromUtf8((setup.folder + QStringLiteral("BACKUP")).toStdString()),
            "bench-" + std::to_string(++serial));
    };
    const double backupMs =
        add("backup JPEG written to disk (encode, fsync, rename)",
            timeMedian(reps, [&] { writer.write(pixels3, nextBackup(), pravelo::ImageFormat::Jpeg); }));
    const std::filesystem::path pngPath =
        pravelo::pathFromUtf8((setup.folder + QStringLiteral("bench.png")).toStdString());
    const double pngMs =
        add("PNG written to disk (core writer, two cores)",
            timeMedian(reps, [&] { writer.write(pixels3, pngPath, pravelo::ImageFormat::Png); }));
    // Goes through the same ImageFileWriter as the program's encoder, so the two PNG figures
    // differ by the encoder and not by how the file is written.
    pravelo::bench::LibpngLevel1Encoder libpngEncoder;
    pravelo::ImageFileWriter libpngWriter(libpngEncoder);
    // Takes a third of the repetitions but at least three: 21 become 7, and 5 become 3.
    const double libpngMs =
        add("PNG written to disk, before (libpng level 1, one core)", timeMedian(std::max(3, reps / 3), [&] {
                libpngWriter.write(pixels3, pngPath, pravelo::ImageFormat::Png);
            }));
    std::vector<std::uint8_t> png, pngDefault;
    // Encoded once more in memory, untimed, just to compare sizes with libpng's default output.
    setup.encoder.encode(pixels3, pravelo::ImageFormat::Png, png);
    pravelo::bench::encodeLibpngDefault(pixels3, pngDefault);
    std::printf(
        "PNG %dx%d: on disk %.2f ms, backup JPEG on disk %.2f ms: %.2fx (goal <= 1.5x); before "
        "(libpng level 1) %.2f ms: %.2fx; %zu bytes, libpng at its defaults %zu bytes: %.3fx (goal <= "
        "1.25x)\n",
        image3.width(), image3.height(), pngMs, backupMs, pngMs / backupMs, libpngMs, libpngMs / backupMs,
        png.size(), pngDefault.size(), double(png.size()) / double(pngDefault.size()));
    // Events are handled inside the timed work, so what Qt leaves to the event loop counts as
    // well.
    add("clipboard set (QtClipboard)", timeMedian(reps, [&] {
            setup.clipboard.setImage(image3);
            QApplication::processEvents();
        }));

    // A clipboard that still held image3 would make every later rotation write into fresh memory.
    QGuiApplication::clipboard()->clear();
    QApplication::processEvents();

    // The program's own press steps, without the window's settings write; its pictures go before the strip's
    // own presses below.
    {
        // Gets an empty settings path, and the block's end releases the pipeline with its pictures
        // before the window's presses are timed.
        pravelo::CapturePipeline pipeline(pravelo::StripServices{
            pravelo::Ports{*setup.source, setup.dialogs, setup.clipboard, setup.printer, setup.encoder},
            {},
            pravelo::pathFromUtf8((setup.folder + QStringLiteral("BACKUP")).toStdString()),
            std::chrono::milliseconds(0)});
        add("capture step (monitor list, window frame, grab)",
            timeMedian(reps, [&] { pipeline.copyScreen(*setup.form, true); }));
        // As in print mode: the backup's file is opened during the (here empty) settle wait.
        result.press = add("press -> backup JPEG on disk (capture, rotate, backup)", timeMedian(reps, [&] {
                               // One name serves both calls: copyScreen is told it early, and
                               // writeBackup must be given the same one to finish that backup.
                               const std::string clock = "bench-" + std::to_string(++serial);
                               pipeline.copyScreen(*setup.form, true, clock);
                               pipeline.rotate(270);
                               pipeline.writeBackup(clock);
                           }));
    }
    setup.form->strip().setAngle(270);
    setup.form->strip().setMode(pravelo::OutputMode::Print);
    add("TForm1 press, print mode (print dialog cancelled)",
        timeMedian(reps, [&] { setup.form->btnGamPrintMouseDown(Qt::LeftButton); }));
    setup.form->strip().setMode(pravelo::OutputMode::Clipboard);
    add("TForm1 press, clipboard mode",
        timeMedian(reps, [&] { setup.form->btnGamPrintMouseDown(Qt::LeftButton); }));
    // Puts the strip back in print mode, so the next size doesn't start in clipboard mode.
    setup.form->strip().setMode(pravelo::OutputMode::Print);

    // The plain Qt way on the same monitor.
    QScreen *qscreen = nullptr;
    // Compares position and size together. Qt gives the geometry in device-independent pixels, so
    // this finds the screen at a scale factor of 1.
    for (QScreen *s : QGuiApplication::screens()) {
        if (s->geometry() == monitor)
            qscreen = s;
    }
    if (!qscreen) {
        std::fprintf(stderr, "Qt lists no screen at the %dx%d monitor\n", w, h);
        std::exit(1);
    }
    QPixmap qtGrab;
    QImage qtTurned;
    const QString qtPath = setup.folder + QStringLiteral("qt.jpg");
    // The three single steps feed one another: the grab fills qtGrab, the rotation reads it into
    // qtTurned, and the save writes that.
    add("  Qt: QScreen::grabWindow", timeMedian(reps, [&] { qtGrab = qscreen->grabWindow(0, 0, 0, w, h); }));
    add("  Qt: QImage::transformed(rotate 270)",
        timeMedian(reps, [&] { qtTurned = qtGrab.toImage().transformed(QTransform().rotate(270)); }));
    add("  Qt: QImage::save JPEG q90", timeMedian(reps, [&] { qtTurned.save(qtPath, "JPG", 90); }));
    // The same work as one chain, with fresh temporaries in each run; this total is what the
    // table's Qt column divides by.
    result.refs["qt"] = timeMedian(reps, [&] {
        qscreen->grabWindow(0, 0, 0, w, h)
            .toImage()
            .transformed(QTransform().rotate(270))
            .save(qtPath, "JPG", 90);
    });
    std::fprintf(stderr, "  %-44s %8.2f ms\n", "Qt way, whole", result.refs["qt"]);

    // The tools spell one rectangle differently. A 3840x2160 monitor at 1920,0 is
    // "1920,0,3840,2160" for scrot and "3840x2160+1920+0" for import.
    const std::string geometry = std::to_string(monitor.x()) + ',' + std::to_string(monitor.y()) + ',' +
                                 std::to_string(w) + ',' + std::to_string(h);
    const std::string crop = std::to_string(w) + 'x' + std::to_string(h) + '+' + std::to_string(monitor.x()) +
                             '+' + std::to_string(monitor.y());
    const std::string scrotOut = (setup.folder + QStringLiteral("scrot.jpg")).toStdString();
    const std::string importOut = (setup.folder + QStringLiteral("import.jpg")).toStdString();
    // Whole processes are slow to time, so they get a quarter of the repetitions but at least
    // three: 21 become 5, and 10 become 3.
    const int toolReps = std::max(3, reps / 4);
    std::vector<double> scrot, import;
    for (int i = 0; i <= toolReps; ++i) {
        // scrot is given no rotation while import turns by 270 degrees, so the two references
        // don't cover the same work.
        const double s = runProgram({"scrot", "-o", "-q", "90", "-a", geometry, scrotOut});
        const double m = runProgram({"import", "-window", "root", "-crop", crop, "+repage", "-rotate", "270",
                                     "-quality", "90", importOut});
        if (i > 0) { // the first run fills the page cache
            scrot.push_back(s);
            import.push_back(m);
        }
    }
    result.refs["scrot"] = median(scrot);
    result.refs["import"] = median(import);
    std::fprintf(stderr, "  scrot %.1f ms, import %.1f ms\n", result.refs["scrot"], result.refs["import"]);

    // Memory in a fresh process, where the first capture pays for everything.
    const QString command =
        QStringLiteral("'%1' --memory %2 %3 --work '%4'").arg(self).arg(w).arg(h).arg(setup.folder);
    FILE *child = popen(command.toLocal8Bit().constData(), "r");
    long before = 0, peak = 0, afterFirst = 0, at10 = 0, at200 = 0;
    // All five numbers must arrive. A child that ended early, for example because it found no
    // monitor, gives fewer and ends the run here.
    if (!child ||
        std::fscanf(child, "%ld %ld %ld %ld %ld", &before, &peak, &afterFirst, &at10, &at200) != 5) {
        std::fprintf(stderr, "memory run failed\n");
        std::exit(1);
    }
    pclose(child);
    // Four bytes a pixel make 8100 KiB for 1920x1080, so a peak 16200 KiB above the start is
    // reported as 2.00 raw frames.
    const double frame = double(w) * h * 4 / 1024.0; // KiB
    std::printf(
        "memory %dx%d: one raw frame %.0f KiB; resident before the first capture %ld KiB, peak during it "
        "%ld KiB: +%ld KiB = %.2f raw frames (goal <= 3); after it %ld KiB; after 10 captures %ld KiB, after "
        "200 %ld KiB: %+ld KiB (goal within +-2048)\n",
        w, h, frame, before, peak, peak - before, double(peak - before) / frame, afterFirst, at10, at200,
        at200 - at10);
    return result;
}

void printTable(const std::vector<SizeResult> &results) {
    // The order has to match the column headings below, since the ratios are printed in this
    // order.
    const char *refs[] = {"memcpy", "qt", "scrot", "import"};
    for (const SizeResult &r : results) {
        std::printf("\n%dx%d (median ms; ratio = figure / reference)\n", r.size.width(), r.size.height());
        std::printf("| %-62s | %9s | %8s | %7s | %7s | %7s |\n", "step", "ms", "/memcpy", "/Qt way", "/scrot",
                    "/import");
        std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(64, '-').c_str(), std::string(11, '-').c_str(),
                    std::string(10, '-').c_str(), std::string(9, '-').c_str(), std::string(9, '-').c_str(),
                    std::string(9, '-').c_str());
        // Divides one figure by each reference: 12 ms against a memcpy of 2 ms prints 6.00. Below
        // 1 means faster than the reference. The memcpy column has fewer decimals because its
        // ratios tend to be large.
        auto line = [&](const std::string &name, double ms) {
            std::printf("| %-62s | %9.2f |", name.c_str(), ms);
            for (const char *ref : refs)
                std::printf(std::string(ref) == "memcpy" ? " %8.2f |" : " %7.3f |", ms / r.refs.at(ref));
            std::printf("\n");
        };
        for (const Row &row : r.rows)
            line(row.name, row.ms);
        // The references pass through the same lambda, so each shows a ratio of 1 in its own
        // column, and the others can be compared there.
        line("reference: memcpy of one rotated picture (w*h*3)", r.refs.at("memcpy"));
        line("reference: Qt way, grabWindow + transformed + save q90", r.refs.at("qt"));
        line("reference: scrot -q 90 -a (whole process)", r.refs.at("scrot"));
        line("reference: import -window root -rotate 270 (whole process)", r.refs.at("import"));
        line("floor: grab + conversion, two-core encode, write with flushes", r.floor.sum());
        // The last ratio sets a whole press against the separate steps: 2 + 5 + 3 ms make a floor
        // of 10, and a press of 12 ms is then 1.20x.
        std::printf(
            "floor %dx%d (each step alone): copy %.2f + encode %.2f + write %.2f = %.2f ms; press -> backup "
            "%.2f ms = %.2fx the floor (goal <= 1.2x)\n",
            r.size.width(), r.size.height(), r.floor.copy, r.floor.encode, r.floor.write, r.floor.sum(),
            r.press, r.press / r.floor.sum());
    }
}

} // namespace

int main(int argc, char **argv) {
    // Comes before the argument loop because Qt takes its own options out of argc and argv here,
    // and before Setup, which needs the running application.
    QApplication app(argc, argv);
    int reps = 21;
    QString workDir = QDir::tempPath();
    // A default QSize is invalid, which is how the code below tells that --memory wasn't given.
    QSize memorySize;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--reps" && i + 1 < argc)
            reps = std::atoi(argv[++i]);
        else if (arg == "--work" && i + 1 < argc)
            workDir = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--memory" && i + 2 < argc) {
            // Takes two values and then skips both. An option whose values are missing matches no
            // branch and is passed over.
            memorySize = QSize(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
            i += 2;
        }
    }
    // Branches off before the bench pictures are loaded, so they don't add to the memory being
    // measured. The root window still shows them from the parent's painting.
    if (memorySize.isValid())
        return memoryChild(memorySize, workDir);

    const QImage small =
        pravelo::bench::loadBenchImage(QStringLiteral("desktop1920x1080.png"), QImage::Format_RGB32);
    const QImage large =
        pravelo::bench::loadBenchImage(QStringLiteral("desktop3840x2160.png"), QImage::Format_RGB32);
    Setup setup(workDir);
    // Both monitors are looked up before anything is timed, so a display that lacks one ends the
    // run at once.
    const QRect smallMonitor = findMonitor(*setup.source, small.size());
    const QRect largeMonitor = findMonitor(*setup.source, large.size());
    // Both pictures go in one call because paintRoot replaces the whole root background; a second
    // call would lose the first picture.
    pravelo::bench::paintRoot(qtConnection(),
                              {{small, smallMonitor.topLeft()}, {large, largeMonitor.topLeft()}});
    setup.form->move(smallMonitor.x() + 100, smallMonitor.y() + 100);
    Setup::settle();

    // The full path of the executable, so the memory run can start it however this process was
    // called.
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<SizeResult> results;
    std::fprintf(stderr, "1920x1080, %d repetitions\n", reps);
    results.push_back(measureSize(setup, small, reps, self));
    // The larger size gets half the repetitions but at least five: 21 become 10.
    std::fprintf(stderr, "3840x2160, %d repetitions\n", std::max(5, reps / 2));
    results.push_back(measureSize(setup, large, std::max(5, reps / 2), self));
    printTable(results);
    return 0;
}
