// The hand-in press against the backup, and a whole class handing in at once against one pupil alone. Prints
// figures; asserts nothing.
//   bench_handin [presses]            (and, for its own children: bench_handin --writer FOLDER PICTURE
//   START_MS)
#include "BenchChild.h"
#include "BenchClock.h"
#include "BenchData.h"
#include "LibpngReference.h"

#include "base/AtomicFile.h"
#include "base/Text.h"
#include "imaging/URotateImage.h"
#include "output/BackupName.h"
#include "output/HandInBox.h"
#include "output/HandInName.h"
#include "output/ImageFileWriter.h"
#include "ports/ImageEncoder.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using pravelo::bench::Clock;
using pravelo::bench::median;
using pravelo::bench::msSince;

namespace fs = std::filesystem;

// Turns a counter into a clock text: 75 gives "20270102-030115". The minutes wrap after an hour,
// so values below 3600 give different texts.
std::string clockOf(int second) {
    char text[32];
    std::snprintf(text, sizeof text, "20270102-03%02d%02d", second / 60 % 60, second % 60);
    return text;
}

// One pupil: at the agreed moment, the picture into the folder as a press does; prints its milliseconds.
int writer(const char *folder, const char *picturePath, long long startMs) {
    std::ifstream in(picturePath, std::ios::binary);
    // The picture is read in full before the wait, so that reading it is not part of the measured
    // time.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // The moment is given in system_clock milliseconds because separate processes share that
    // clock. A moment already past does not block at all.
    std::this_thread::sleep_until(std::chrono::system_clock::time_point{std::chrono::milliseconds(startMs)});
    const Clock::time_point start = Clock::now();
    pravelo::NewFile file(folder);
    file.write(bytes.data(), bytes.size());
    // Every pupil asks for the same clock text and the same empty form, so the names can differ
    // only through n. This makes the class compete for names as well as for the disk.
    file.publish(
        [](int n) { return pravelo::handInFileName("( )年( )組( )番 氏名( )", clockOf(0), ".png", n); });
    std::printf("%.3f\n", msSince(start));
    return 0;
}

// The slowest of `count` pupils pressing at once, in ms.
double classAtOnce(const char *self, const fs::path &folder, const fs::path &picture, int count) {
    // Starts from an empty folder, so that names taken in an earlier round do not add to this one.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // One second ahead: all the children have to be started and have read the picture within it,
    // or they do not press together.
    const long long startMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(
            (std::chrono::system_clock::now() + std::chrono::seconds(1)).time_since_epoch())
            .count();
    std::vector<std::pair<pid_t, fs::path>> children;
    for (int i = 0; i < count; ++i) {
        // The times go beside the class folder, not into it, so that it holds nothing but the
        // pupils' files.
        const fs::path out = folder.parent_path() / ("time-" + std::to_string(i));
        const pid_t pid = pravelo::bench::spawnWritingTo(
            {self, "--writer", folder.string(), picture.string(), std::to_string(startMs)}, out);
        children.emplace_back(pid, out);
    }
    double slowest = 0;
    for (const auto &[pid, out] : children) {
        int status = 0;
        // Waiting in the order of starting loses nothing, since only the maximum counts and each
        // child has timed itself.
        waitpid(pid, &status, 0);
        double ms = 0;
        std::ifstream(out) >> ms;
        slowest = std::max(slowest, ms);
    }
    return slowest;
}

} // namespace

int main(int argc, char **argv) {
    // The children run this same program, so their mode is settled before any picture is loaded or
    // folder made.
    if (argc == 5 && std::string(argv[1]) == "--writer")
        return writer(argv[2], argv[3], std::stoll(argv[4]));
    const int presses = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;

    const QImage desktop = pravelo::bench::loadBenchImage("desktop1920x1080.png", QImage::Format_BGR888);
    pravelo::Image turned;
    pravelo::RotateImage(pravelo::bench::borrowedImage(desktop), turned, 270.0f);
    const std::unique_ptr<pravelo::ImageEncoder> encoder = pravelo::makeSystemImageEncoder();
    const fs::path root = fs::temp_directory_path() / ("pravelo-bench-handin-" + std::to_string(::getpid()));
    fs::create_directories(root);

    // Press -> backup: what print mode writes first. Press -> picture in the folder: encoded, kept in 未提出,
    // handed in by the courier, as a press does. In turns, so that every path meets the same load.
    pravelo::ImageFileWriter writer(*encoder);
    writer.warmUp(turned);
    pravelo::bench::LibpngLevel1Encoder libpng;
    pravelo::HandInBox box(root / "未提出");
    pravelo::HandInCourier courier(box);
    fs::create_directories(root / "share");
    std::vector<std::uint8_t> bytes;
    int serial = 0;
    double encodeMs = 0;
    // Returns the time of the whole press and leaves the encode's share in encodeMs, which the
    // next call overwrites. All formats share `bytes`, so the buffer is reused from press to
    // press.
    const auto handIn = [&](pravelo::ImageEncoder &coder, pravelo::ImageFormat format,
                            const char *extension) {
        const Clock::time_point start = Clock::now();
        coder.encode(turned, format, bytes);
        encodeMs = msSince(start);
        // Each call takes a new second, so presses of the same format do not meet on one name.
        const int second = ++serial;
        box.keep(
            [&](int n) {
                return pravelo::handInFileName("(3)年(2)組(5)番 氏名(山田)", clockOf(second), extension, n);
            },
            bytes);
        courier.start(root / "share");
        // The press counts as done only when the courier has nothing left to do; without the wait,
        // the figure would stop at handing over the work.
        courier.waitIdle(std::chrono::minutes(1));
        return msSince(start);
    };
    std::vector<double> backup, handInPng, pngEncode, handInJpg, handInLibpng;
    // Runs one round more than asked for: 15 presses make 16 rounds, and round 0 is dropped below.
    for (int i = 0; i <= presses; ++i) {
        const Clock::time_point start = Clock::now();
        writer.write(turned, pravelo::prepareBackupPath(root / "BACKUP", clockOf(i)),
                     pravelo::ImageFormat::Jpeg);
        const double backupMs = msSince(start);
        const double pngMs = handIn(*encoder, pravelo::ImageFormat::Png, ".png");
        // Saved at once, before the JPEG press replaces it.
        const double pngEncodeMs = encodeMs;
        const double jpgMs = handIn(*encoder, pravelo::ImageFormat::Jpeg, ".jpg");
        const double libpngMs = handIn(libpng, pravelo::ImageFormat::Png, ".png");
        if (i == 0)
            continue; // warms every path up
        backup.push_back(backupMs);
        handInPng.push_back(pngMs);
        pngEncode.push_back(pngEncodeMs);
        handInJpg.push_back(jpgMs);
        handInLibpng.push_back(libpngMs);
    }

    std::vector<std::uint8_t> png;
    encoder->encode(turned, pravelo::ImageFormat::Png, png);
    const fs::path picture = root / "picture.png";
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
    std::vector<double> lone, forty;
    // One pupil and forty take turns, so that both meet the same state of the disk.
    for (int round = 0; round < 3; ++round) {
        lone.push_back(classAtOnce(argv[0], root / "class", picture, 1));
        forty.push_back(classAtOnce(argv[0], root / "class", picture, 40));
    }
    fs::remove_all(root);

    std::printf("1080x1920 picture, %d presses each in turns, median ms\n", presses);
    std::printf("press -> backup (JPEG)                 %8.1f\n", median(backup));
    std::printf("press -> picture in the folder (PNG)   %8.1f   ratio to the backup %.2fx (goal <= 1.5x); of "
                "it the encode %.1f\n",
                median(handInPng), median(handInPng) / median(backup), median(pngEncode));
    std::printf("press -> picture in the folder (PNG, before: libpng level 1, one core) %8.1f   ratio to the "
                "backup %.2fx\n",
                median(handInLibpng), median(handInLibpng) / median(backup));
    std::printf("press -> picture in the folder (JPEG)  %8.1f   ratio to the backup %.2fx\n",
                median(handInJpg), median(handInJpg) / median(backup));
    std::printf("write of a %zu-byte picture alone       %8.1f\n", png.size(), median(lone));
    // Each round gives the slowest child's time, and the median of the three rounds is shown.
    // Slowest times of 90 ms for forty and 30 ms for one would give 3.00x.
    std::printf("slowest of forty at once               %8.1f   ratio to the lone one %.2fx\n", median(forty),
                median(forty) / median(lone));
    return 0;
}
