// The copy of one output as a press makes it on a Wayland desktop (the compositor's output list, then the
// copy into a picture in memory), through the compositor's own copy (wlr-screencopy) and through the desktop
// portal, the two in turns. Prints the medians (ms).
//   bench_wayland_copy REPS OUTPUT [WHOLE_DESKTOP_PNG]   (the last one: time its reading alone)
#include "BenchClock.h"
#include "qt/platform/wayland/CompositorOutputs.h"
#include "qt/platform/wayland/PortalOutputCopy.h"
#include "qt/platform/wayland/PortalScreenshot.h"
#include "qt/platform/wayland/WaylandScreenSource.h"
#include "qt/platform/wayland/WlrScreencopy.h"

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace pravelo;

namespace {

using pravelo::bench::median;

template <typename F> double timed(F &&step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// What a press asks of the screen source once the wait is over.
double copyOnce(WaylandScreenSource &source, const std::string &output, Image &picture) {
    return timed([&] {
        for (const Monitor &monitor : source.monitors())
            if (monitor.name == output)
                return source.grab(monitor, picture);
        std::fprintf(stderr, "no output %s\n", output.c_str());
        std::exit(1);
    });
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_wayland_copy REPS OUTPUT [WHOLE_DESKTOP_PNG]\n");
        return 2;
    }
    const int reps = std::max(1, std::atoi(argv[1]));
    const std::string output = argv[2];

    const std::shared_ptr<CompositorOutputs> outputs = CompositorOutputs::connect();
    if (!outputs) {
        std::fprintf(stderr, "no Wayland compositor to connect to\n");
        return 1;
    }
    std::unique_ptr<WlrScreencopy> screencopy = WlrScreencopy::offeredBy(outputs);
    if (!screencopy) {
        std::fprintf(stderr, "the compositor offers no wlr-screencopy\n");
        return 1;
    }
    WaylandScreenSource direct(outputs, std::move(screencopy));
    WaylandScreenSource portal(outputs, std::make_unique<PortalOutputCopy>());
    PortalScreenshot screenshot;
    Image directPicture, portalPicture;
    // Warm-up: the first buffer, the portal's first grim, Qt's PNG plugin.
    copyOnce(direct, output, directPicture);
    copyOnce(portal, output, portalPicture);

    std::vector<double> directTimes, portalTimes, takeTimes;
    for (int i = 0; i < reps; ++i) {
        directTimes.push_back(copyOnce(direct, output, directPicture));
        portalTimes.push_back(copyOnce(portal, output, portalPicture));
        takeTimes.push_back(timed([&] { screenshot.take(); }));
    }
    std::printf("picture %dx%d of %s (portal: %dx%d)\n", directPicture.width(), directPicture.height(),
                output.c_str(), portalPicture.width(), portalPicture.height());
    std::printf("direct (wlr-screencopy), output list + copy + conversion: median %.1f ms\n",
                median(directTimes));
    std::printf("portal back end, output list + screenshot + read + cut: median %.1f ms\n",
                median(portalTimes));
    std::printf("portal screenshot + read (PortalScreenshot::take): median %.1f ms\n", median(takeTimes));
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
