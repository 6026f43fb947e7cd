// The teacher's collection: its memory against the number of pictures, its picture pages against the single
// press's page, and the folder's reading. Prints figures; asserts nothing.
//   bench_collect [rounds]            (and, for its own children: bench_collect --memory FOLDER WORK)
// Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise; the printer writes a PDF file.
#include "BenchChild.h"
#include "BenchClock.h"
#include "BenchData.h"

#include "base/Text.h"
#include "collect/CollectJob.h"
#include "collect/CollectPages.h"
#include "collect/CollectRun.h"
#include "collect/Collection.h"
#include "imaging/URotateImage.h"
#include "output/PagePrinter.h"
#include "ports/Dialogs.h"
#include "ports/ImageDecoder.h"
#include "ports/ImageEncoder.h"
#include "ports/ProgressWindow.h"
#include "qt/platform/QtPrinter.h"

#include <QGuiApplication>
#include <QPrinter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using pravelo::bench::Clock;
using pravelo::bench::median;
using pravelo::bench::msSince;

namespace fs = std::filesystem;

// A 1080x1920 picture at three bytes a pixel takes 6,220,800 bytes, about 5.93 MiB. The report
// divides the memory growth by this, so that the growth reads as a number of decoded pictures;
// being a double, it keeps those divisions out of integer arithmetic.
constexpr double kFrameBytes = 1080.0 * 1920.0 * 3.0;
// A fixed collection time for every run, so that nothing in the work depends on the day the
// benchmark is started.
constexpr const char *kCollectedAt = "20270102-040000";

// A line of /proc/self/status, in bytes.
long long statusBytes(const char *key) {
    // The file is read word by word, not line by line. A line such as "VmRSS:  1234 kB" gives the
    // key as one word and the number as the next, so the key must be passed with its colon.
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == key) {
            // The kernel counts in units of 1024 bytes: 1234 becomes 1,263,616.
            long long kb = 0;
            status >> kb;
            return kb * 1024;
        }
    // Reached when the key is missing and also when the file cannot be opened, since the loop then
    // never runs. memoryOf turns down a peak that is not above zero.
    return -1;
}

// VmHWM back to the current VmRSS (Linux 4.0 and later); false when the system refuses.
bool resetPeak() {
    // Writing 5 to clear_refs resets the peak of the process's resident memory to what it holds
    // now.
    std::ofstream clear("/proc/self/clear_refs");
    // The flush sends the write to the kernel before the stream is tested; left in the buffer, a
    // refusal would come only after the result had been given.
    clear << "5" << std::flush;
    return bool(clear);
}

// A class's hand-in folder: `count` pictures of seats 1 to count and a class list of 40 seats.
void makeFolder(const fs::path &folder, const std::vector<std::uint8_t> &png, int count) {
    // Missing parents are made too, so the first call from main also creates the root folder.
    fs::create_directories(folder);
    for (int n = 1; n <= count; ++n) {
        // The name for seat 1 is spelled out again in memoryChild and in main's decode loop, so a
        // change to this pattern must be made there as well.
        const std::string name =
            "3年2組" + std::to_string(n) + "番_生徒" + std::to_string(n) + "_20270102-030405.png";
        // Every picture gets the same bytes, so the files differ only by name. The temporary
        // stream is flushed and closed at the end of the statement.
        std::ofstream(folder / pravelo::pathFromUtf8(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
    }
    // The list has 40 seats whatever `count` is: in the folder of 120 pictures, seats 41 to 120
    // have no line in it.
    std::string list = "番号,氏名\n";
    for (int n = 1; n <= 40; ++n)
        list += std::to_string(n) + ",生徒" + std::to_string(n) + "\n";
    std::ofstream(folder / pravelo::pathFromUtf8("名簿.csv"), std::ios::binary) << list;
}

// The teacher's answers: go on, print.
class AnsweringDialogs final : public pravelo::Dialogs {
public:
    std::optional<pravelo::SaveTarget> chooseSaveFile() override { return std::nullopt; }
    bool confirm(const std::string &) override { return true; }
    void information(const std::string &) override {}
    // Goes to stderr because stdout carries the child's four figures, which the parent parses as
    // numbers.
    void error(const std::string &text) override { std::fprintf(stderr, "error box: %s\n", text.c_str()); }
};

// Accepts each step and draws nothing, so that no window work enters the memory figures.
class SilentProgress final : public pravelo::ProgressWindow {
public:
    bool update(const std::string &, std::size_t, std::size_t) override { return true; }
    void close() override {}
};

// The Qt printer with its dialog answered: the output file set beforehand stays the choice.
class ChosenPrinter final : public pravelo::Printer {
public:
    explicit ChosenPrinter(pravelo::QtPrinter &printer) : m_printer(printer) {}
    bool choose() override { return true; }
    std::unique_ptr<pravelo::PrintJob> startJob(const std::string &name) override {
        return m_printer.startJob(name);
    }
    std::optional<std::string> defaultPrinterName() override { return m_printer.defaultPrinterName(); }

private:
    // Not owned: the QtPrinter must outlive this wrapper, as it does in memoryChild, where it is
    // declared first.
    pravelo::QtPrinter &m_printer;
};

// Must run before QGuiApplication is constructed, because Qt chooses its platform plugin there. A
// variable that is set but empty counts as unset and is replaced.
void offscreenByDefault() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// One child: a whole collection of FOLDER through runCollection; prints base, peak and after, in bytes.
int memoryChild(const fs::path &folder, const fs::path &work) {
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // locals are declared before it. The child's own arguments are not passed on to Qt.
    int argc = 1;
    char name[] = "bench_collect";
    char *argv[] = {name, nullptr};
    offscreenByDefault();
    QGuiApplication app(argc, argv);
    fs::create_directories(work);
    pravelo::QtPrinter qtPrinter;
    qtPrinter.printer().setOutputFileName(QString::fromStdString((work / "collection.pdf").string()));
    ChosenPrinter printer(qtPrinter);
    const std::unique_ptr<pravelo::ImageDecoder> decoder = pravelo::makeSystemImageDecoder();
    {
        // Fonts, the PDF engine and the decoder loaded before the base is read.
        const pravelo::Image picture =
            decoder->decode(folder / pravelo::pathFromUtf8("3年2組1番_生徒1_20270102-030405.png"));
        // The block closes right after this press, so the warm-up picture is destroyed before the
        // base is read. Without the press, one-time loading would be counted as the collection's
        // growth.
        pravelo::printPicture(printer, picture, 270,
                              pravelo::pageCaption("3年2組1番 生徒1", "2027/01/02 03:04"));
    }
    AnsweringDialogs dialogs;
    SilentProgress progress;
    // The members are filled by position, so their order matters. The two lambdas reach the
    // decoder by reference; it has to live until runCollection has returned.
    pravelo::CollectServices services{
        dialogs,
        printer,
        progress,
        [&](const fs::path &file) { return decoder->probe(file); },
        [&](const fs::path &file) { return decoder->decode(file); },
        work / "Quorvast.ini",
        work / "BACKUP",
    };
    // The order counts: base, then the reset, then the run, then the peak. With the reset done,
    // the peak belongs to runCollection alone and not to the start-up or the warm-up press.
    const long long base = statusBytes("VmRSS:");
    if (!resetPeak())
        std::fprintf(stderr, "cannot reset VmHWM: the peak is that of the whole child\n");
    const pravelo::CollectOutcome outcome = pravelo::runCollection(services, folder, kCollectedAt);
    const long long peak = statusBytes("VmHWM:");
    const long long after = statusBytes("VmRSS:");
    // An outcome other than Printed gives exit code 1, which memoryOf takes as a reason to stop
    // the whole benchmark, so a partial run never enters the figures.
    if (outcome != pravelo::CollectOutcome::Printed) {
        std::fprintf(stderr, "the collection was not printed\n");
        return 1;
    }
    // memoryOf reads these four numbers in this very order; change both places together.
    std::printf("%lld %lld %lld %lld\n", base, peak, after,
                (long long)fs::file_size(work / "collection.pdf"));
    return 0;
}

// Byte counts, kept as doubles so that the ratios in the report are not cut to whole numbers. The
// zeros let memoryOf notice a child that printed nothing.
struct Memory {
    double base = 0, peak = 0, after = 0, pdf = 0;
};

Memory memoryOf(const char *self, const fs::path &folder, const fs::path &work) {
    // The work folder "child" gives "child.out", beside the folder and not in it, so that removing
    // the work folder leaves the figures alone.
    const fs::path out = work.string() + ".out";
    const pid_t pid = pravelo::bench::spawnWritingTo({self, "--memory", folder.string(), work.string()}, out);
    int status = 0;
    // Waits for the child to end, so that its output is complete before it is read, and so that
    // two children never run side by side and disturb each other.
    waitpid(pid, &status, 0);
    Memory memory;
    std::ifstream(out) >> memory.base >> memory.peak >> memory.after >> memory.pdf;
    fs::remove_all(work);
    // Three ways to fail: ended by a signal, a non-zero exit code, or no usable peak in the
    // output. The ratios would mean nothing with one size missing, so the program ends here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || memory.peak <= 0) {
        std::fprintf(stderr, "the memory child for %s failed\n", folder.c_str());
        std::exit(1);
    }
    return memory;
}

double mib(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char **argv) {
    // Tested before main creates its own QGuiApplication, since memoryChild constructs one itself
    // and a process may have only one.
    if (argc == 4 && std::string(argv[1]) == "--memory")
        return memoryChild(argv[2], argv[3]);
    // atoi gives 0 for text that is no number, and the maximum turns that into one round. Without
    // an argument there are three.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    offscreenByDefault();
    QGuiApplication app(argc, argv);
    const QImage desktop = pravelo::bench::loadBenchImage("desktop1920x1080.png", QImage::Format_BGR888);
    pravelo::Image turned;
    pravelo::RotateImage(pravelo::bench::borrowedImage(desktop), turned, 270.0f);
    std::vector<std::uint8_t> png;
    pravelo::makeSystemImageEncoder()->encode(turned, pravelo::ImageFormat::Png, png);
    // The process id keeps two benchmarks running at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("pravelo-bench-collect-" + std::to_string(::getpid()));
    // The folder of 40 serves the memory and the page figures, the folder of 120 the memory and
    // the reading figures.
    makeFolder(root / "40", png, 40);
    makeFolder(root / "120", png, 120);

    // Memory: each size in a fresh process, twice, in turns.
    std::vector<Memory> memory40, memory120;
    // The sizes alternate as 40, 120, 40, 120, so that a slow change in the machine's state falls
    // on both.
    for (int round = 0; round < 2; ++round) {
        memory40.push_back(memoryOf(argv[0], root / "40", root / "child"));
        memory120.push_back(memoryOf(argv[0], root / "120", root / "child"));
    }

    // Pages: in one job, each picture's collection page and then its single press, so both meet the same
    // load. The single press has its picture in memory already; the collection's page decodes it.
    pravelo::QtPrinter qtPrinter;
    qtPrinter.printer().setOutputFileName(QString::fromStdString((root / "pages.pdf").string()));
    const std::unique_ptr<pravelo::ImageDecoder> decoder = pravelo::makeSystemImageDecoder();
    const pravelo::PictureDecoder decode = [&](const fs::path &file) { return decoder->decode(file); };
    // This press is not timed. It takes the first-use costs of printing in this process, which
    // would otherwise land in the first round.
    pravelo::printPicture(qtPrinter, turned, 270,
                          pravelo::pageCaption("3年2組1番 生徒1", "2027/01/02 03:04"));
    std::vector<double> collectPage, collectDecode, singlePage, collectPerPage;
    for (int round = 0; round < rounds; ++round) {
        // With one picture a page, page[0] below is the page's whole content, and a page can be
        // set against one single press.
        pravelo::CollectJob job(root / "40", pravelo::collectFolder(root / "40", {}, kCollectedAt), 1);
        const Clock::time_point jobStart = Clock::now();
        const std::unique_ptr<pravelo::PrintJob> printing = qtPrinter.startJob("回収 40");
        const pravelo::PrintableArea area = printing->area();
        // Starting the job and asking for its area open the job's total. Working out the pages, on
        // the next line, falls between the timed stretches and is not counted.
        double jobMs = msSince(jobStart);
        const std::vector<std::vector<pravelo::PrintItem>> pages = job.picturePages();
        for (const std::vector<pravelo::PrintItem> &page : pages) {
            Clock::time_point start = Clock::now();
            {
                const std::vector<pravelo::LoadedPicture> loaded = job.loadPage(page, decode);
                // Read right after loadPage and from the same start as the page, so this is the
                // decode's share of the page's time and not an addition to it.
                collectDecode.push_back(msSince(start));
                printing->page(pravelo::picturePrintedPage(loaded, job.picturesPerPage(), area));
            }
            // Taken after the block has closed, so releasing the loaded pictures counts as part of
            // the page.
            const double pageMs = msSince(start);
            collectPage.push_back(pageMs);
            jobMs += pageMs;

            // Decoded before the clock is started again, so the single press is timed without its
            // decode. jobMs has already taken its share of the page and is untouched by this part.
            const pravelo::Image picture =
                decoder->decode(root / "40" / pravelo::pathFromUtf8(page[0].fileName));
            start = Clock::now();
            pravelo::printPicture(qtPrinter, picture, 270, page[0].caption);
            singlePage.push_back(msSince(start));
        }
        const Clock::time_point endStart = Clock::now();
        printing->end();
        jobMs += msSince(endStart);
        // Shares the start and the end out over the pages: 20 ms to start, 40 pages of 50 ms and
        // 20 ms to end make 2040 ms, or 51 ms a page.
        collectPerPage.push_back(jobMs / double(pages.size()));
    }

    // The decode alone, the same file again and again.
    std::vector<double> decodeAlone;
    const fs::path first = root / "40" / pravelo::pathFromUtf8("3年2組1番_生徒1_20270102-030405.png");
    // An odd number of runs has a true middle value, so the median need not lie between two
    // measurements.
    for (int i = 0; i < 21; ++i) {
        const Clock::time_point start = Clock::now();
        const pravelo::Image picture = decoder->decode(first);
        decodeAlone.push_back(msSince(start));
    }

    // The folder's reading: listing, names, class list, grouping.
    std::vector<double> reading;
    std::size_t found = 0;
    for (int i = 0; i < 21; ++i) {
        const Clock::time_point start = Clock::now();
        const pravelo::Collection collection = pravelo::collectFolder(root / "120", {}, kCollectedAt);
        reading.push_back(msSince(start));
        // Counted after the time is taken, so that printOrder does not enter the reading. The
        // report shows the count beside the 120 files written.
        found = pravelo::printOrder(collection).size();
    }
    fs::remove_all(root);

    std::printf(
        "memory of runCollection (cover, 1080x1920 PNG pictures one a page, PDF file), a fresh process "
        "each, a frame = 1080*1920*3 bytes = %.2f MiB\n",
        mib(kFrameBytes));
    // The growth is put in frames: a base of 100 MiB and a peak of 112 MiB differ by 12 MiB, about
    // 2.02 frames, which meets the goal of 3.
    for (int round = 0; round < 2; ++round)
        for (const auto &[count, m] : {std::pair{40, memory40[round]}, std::pair{120, memory120[round]}})
            std::printf("  %3d pictures: base %7.1f MiB, peak %7.1f MiB (+%5.1f MiB, %.2f frames over base; "
                        "goal <= 3), after %7.1f MiB, PDF %6.1f MiB\n",
                        count, mib(m.base), mib(m.peak), mib(m.peak - m.base),
                        (m.peak - m.base) / kFrameBytes, mib(m.after), mib(m.pdf));
    // The base is taken off first, because a large fixed part would hide growth with the number of
    // pictures. Growths of 12.6 and 12 MiB give 1.05, within the goal; the next loop compares the
    // whole peaks.
    for (int round = 0; round < 2; ++round)
        std::printf("  peak over base, 120 / 40 pictures (run %d): %.2f (goal within 10 %%)\n", round + 1,
                    (memory120[round].peak - memory120[round].base) /
                        (memory40[round].peak - memory40[round].base));
    for (int round = 0; round < 2; ++round)
        std::printf("  peak, 120 / 40 pictures (run %d): %.3f\n", round + 1,
                    memory120[round].peak / memory40[round].peak);

    std::printf(
        "\npicture pages, %d rounds of 40 pictures, each page of the collection's job and then the same "
        "picture's single press (printPicture, a job of its own), median ms\n",
        rounds);
    std::printf("  collection page (loadPage + picturePrintedPage + page)  %7.1f   of it the decode %.1f\n",
                median(collectPage), median(collectDecode));
    std::printf("  collection per page, the job's start and end shared out  %7.1f   (rounds:",
                median(collectPerPage));
    for (double ms : collectPerPage)
        std::printf(" %.1f", ms);
    std::printf(")\n");
    std::printf("  decode alone, one %zu-byte PNG 21 times                 %7.1f\n", png.size(),
                median(decodeAlone));
    std::printf("  single press page (printPicture)                         %7.1f\n", median(singlePage));
    // The first ratio includes the shared start and end, because printPicture also opens and ends
    // a job for its one page. The second leaves them out.
    std::printf("  ratio, collection per page / single press: %.2fx (goal <= 1.2x); the page alone: %.2fx\n",
                median(collectPerPage) / median(singlePage), median(collectPage) / median(singlePage));

    std::printf(
        "\nfolder reading (collectFolder: %zu pictures found of 120 files, class list of 40 seats), 21 runs: "
        "median %.2f ms, first %.2f ms, slowest %.2f ms (goal < 50 ms)\n",
        found, median(reading), reading.front(), *std::max_element(reading.begin(), reading.end()));
    return 0;
}
