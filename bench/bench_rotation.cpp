/*
 * Times the turning of desktop pictures by 90, 180, 270 and 45 degrees, next to Qt's own turn and
 * a plain memcpy of the same pixels. main loads the pictures, then registers benchmarks under
 * names built from kind, size and, for turns, angle. The reporter takes those names apart again to
 * divide each time by the memcpy of the same size, so names and parsing must change together. The
 * benchmarks keep pointers to the pictures, which must therefore outlive the run.
 */
#include "BenchData.h"
#include "imaging/URotateImage.h"
#include "qt/platform/QtImage.h"

#include <QTransform>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using pravelo::RotateImage;

struct Picture {
    // Width and height as in "1920x1080", taken from the loaded image; it becomes the size part of
    // the benchmark names.
    std::string label;
    QImage image;          // for Qt's own turn
    pravelo::Image pixels; // the same pixels for ours
};

void bmMemcpy(benchmark::State &state, const pravelo::Image *source) {
    // Three bytes per pixel with no padding between rows: 1920x1080 makes 6220800 bytes.
    const size_t bytes = size_t(source->width()) * source->height() * 3;
    std::vector<std::uint8_t> target(bytes, 1); // touched once here, like a reused capture buffer
    for (auto _ : state) {
        std::memcpy(target.data(), source->bits(), bytes);
        // Nothing reads the target, so without these two calls the compiler could drop the copy.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

void bmRotate(benchmark::State &state, const pravelo::Image *source, float angle) {
    pravelo::Image destination;
    RotateImage(*source, destination, angle); // allocate outside the timed loop
    for (auto _ : state) {
        RotateImage(*source, destination, angle);
        benchmark::DoNotOptimize(destination.bits());
        benchmark::ClobberMemory();
    }
}

// Each pass creates a new QImage, so its allocation and release are part of the time, while
// bmRotate writes into one destination throughout.
void bmQtTransformed(benchmark::State &state, const QImage *source, float angle) {
    const QTransform turn = QTransform().rotate(angle);
    for (auto _ : state) {
        QImage turned = source->transformed(turn);
        benchmark::DoNotOptimize(turned.constBits());
    }
}

// The reporter prints the adjusted time under the heading "ms", which holds only if each benchmark
// uses this unit.
void inMs(benchmark::internal::Benchmark *b) {
    b->Unit(benchmark::kMillisecond);
}

// CPU time: the two cores are shared with other jobs, and time spent waiting for them says nothing.
// Prints the usual table, then each figure as a multiple of the memcpy of the same picture in this run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // With repetitions only the median aggregate is kept; without them the single run
            // stands in for it. Either way a name gets one figure.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if ((median || single) && !run.error_occurred)
                m_ms[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %10s %10s %8s\n", "median", "ms", "x memcpy", "goal");
        for (const auto &[name, ms] : m_ms) {
            // The part between the first and second slash: "rotate/1920x1080/90" has them at 6 and
            // 16, giving 9 characters from 7. "memcpy/1920x1080" has no second slash, so the count
            // becomes huge and substr stops at the end.
            const std::string size =
                name.substr(name.find('/') + 1, name.find('/', name.find('/') + 1) - name.find('/') - 1);
            const auto base = m_ms.find("memcpy/" + size);
            // A filter on the command line can leave out the memcpy run; the ratio then prints as
            // 0.00.
            const double ratio = base == m_ms.end() ? 0.0 : ms / base->second;
            std::printf("%-28s %10.3f %10.2f %8s\n", name.c_str(), ms, ratio, goalFor(name));
        }
    }

private:
    // The goal is text for the table; nothing compares the ratio with it.
    static const char *goalFor(const std::string &name) {
        if (name.rfind("rotate/", 0) != 0)
            return "";
        if (name.ends_with("/90") || name.ends_with("/270"))
            return "<= 4";
        if (name.ends_with("/180"))
            return "<= 3";
        if (name.ends_with("/45"))
            return "<= 16";
        return "";
    }

    // Sorted by name, so the table lists memcpy, then qt, then rotate, whatever the order of the
    // runs.
    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so what is left is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // Loaded once and kept for the whole run; the benchmarks hold pointers into this vector.
    static std::vector<Picture> pictures;
    for (const char *file : {"desktop1920x1080.png", "desktop3840x2160.png"}) {
        QImage image = pravelo::bench::loadBenchImage(QString::fromLatin1(file), QImage::Format_BGR888);
        pictures.push_back({std::to_string(image.width()) + "x" + std::to_string(image.height()), image,
                            pravelo::imageFromQImage(image)});
    }

    // A second loop, because push_back may move the pictures; addresses are taken once the vector
    // has stopped growing.
    for (const Picture &picture : pictures) {
        const QImage *image = &picture.image;
        const pravelo::Image *pixels = &picture.pixels;
        inMs(benchmark::RegisterBenchmark(("memcpy/" + picture.label).c_str(), bmMemcpy, pixels));
        for (const float angle : {90.0f, 180.0f, 270.0f, 45.0f}) {
            // The cast turns 90.0f into "90", the ending that goalFor looks for.
            const std::string suffix = picture.label + "/" + std::to_string(int(angle));
            inMs(benchmark::RegisterBenchmark(("rotate/" + suffix).c_str(), bmRotate, pixels, angle));
            inMs(benchmark::RegisterBenchmark(("qt/" + suffix).c_str(), bmQtTransformed, image, angle));
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
