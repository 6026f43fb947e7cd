// The portal copy as the program makes it, in a Wayland session: monitor list, whole-desktop screenshot
// through the portal, cut to one monitor. Prints each repetition and the medians (ms).
//   bench_portal REPS OUTPUT [WHOLE_DESKTOP_PNG]   (the last one: time its reading alone)
#include "qt/platform/wayland/PortalScreenSource.h"
#include "qt/platform/wayland/PortalScreenshot.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace pravelo;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F> double timed(F &&step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_portal REPS OUTPUT\n");
        return 2;
    }
    const int reps = std::max(1, std::atoi(argv[1]));
    const std::string output = argv[2];

    PortalScreenSource source;
    Image picture;
    const auto copy = [&] {
        for (const Monitor &monitor : source.monitors())
            if (monitor.name == output)
                return source.grab(monitor, picture);
        std::fprintf(stderr, "no output %s\n", output.c_str());
        std::exit(1);
    };
    PortalScreenshot screenshot;
    copy(); // warm-up: the portal starts its back end's first grim, Qt loads the PNG plugin

    std::vector<double> whole, take;
    for (int i = 0; i < reps; ++i) {
        whole.push_back(timed(copy));
        take.push_back(timed([&] { screenshot.take(); }));
    }
    std::printf("picture %dx%d of %s\n", picture.width(), picture.height(), output.c_str());
    std::printf("portal back end, monitor list + screenshot + read + cut: median %.1f ms\n", median(whole));
    std::printf("portal screenshot + read (PortalScreenshot::take): median %.1f ms\n", median(take));
    if (argc > 3) {
        std::vector<double> read;
        QImage whole;
        for (int i = 0; i < reps; ++i)
            read.push_back(timed([&] { whole = QImage(QString::fromLocal8Bit(argv[3])); }));
        std::printf("reading the %dx%d desktop PNG alone: median %.1f ms\n", whole.width(), whole.height(),
                    median(read));
    }
    return 0;
}
