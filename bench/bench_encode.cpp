/*
 * Times the program's JPEG and PNG encoders against libpng and QImage::save, on two desktop
 * pictures turned by 270 degrees. main loads the pictures, registers the in-memory and on-disk
 * benchmarks for each one with the picture's address bound in, and then runs those the command
 * line selects. Each benchmark repeats one encode or save in its timed loop and then records the
 * size of the last result; the in-memory JPEG ones also decode it and record its PSNR. The picture
 * list must be complete before the first registration and must stay in place until the run is
 * over, since the benchmarks hold pointers into it.
 */
#include "BenchData.h"
#include "LibpngReference.h"
#include "base/Text.h"
#include "output/ImageFileWriter.h"
#include "output/PngWriter.h"
#include "system/linux/JpegEncoder.h"
#include "system/linux/LinuxImageEncoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTransform>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using pravelo::ChromaSubsampling;
using pravelo::ImageFormat;
using pravelo::JpegSettings;

// One input in the two forms the encoders take. `pixels` is made from `image`, so whoever changes
// `image` must make `pixels` anew, or the encoders would be compared on different input.
struct Picture {
    std::string label;
    QImage image;          // turned by 270 as for a print, the usual input of the encoders
    pravelo::Image pixels; // the same pixels for the encoders
    QRect textRegions[2];  // the terminal and the worksheet page, in the turned picture
};

// A plain counter, not a rate, so the number of iterations does not change it: 512,000 bytes show
// as 500.
void setKiB(benchmark::State &state, std::size_t bytes) {
    state.counters["KiB"] = benchmark::Counter(static_cast<double>(bytes) / 1024.0);
}

// PSNR over the three channels of a region, original against decoded.
double psnr(const QImage &original, const QImage &decoded, const QRect &region) {
    // Both pictures must have the same size and three bytes a pixel in the same channel order, and
    // the region must lie inside them. QRect's bottom is the last row within the rectangle, hence
    // the <= in the loop.
    double squared = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const uchar *a = original.constScanLine(y) + 3 * region.left();
        const uchar *b = decoded.constScanLine(y) + 3 * region.left();
        for (int i = 0; i < region.width() * 3; ++i) {
            const double d = double(a[i]) - double(b[i]);
            squared += d * d;
        }
    }
    const double mse = squared / (double(region.width()) * region.height() * 3);
    // Identical regions have no error and would divide by zero, so they get a fixed 99 dB. A mean
    // squared error of 6.5 gives 10 * log10(65025 / 6.5), about 40 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

void setQuality(benchmark::State &state, const Picture &picture, const std::vector<std::uint8_t> &bytes) {
    QImage decoded;
    decoded.loadFromData(bytes.data(), int(bytes.size()));
    // The loader chooses its own pixel layout; psnr walks both pictures byte by byte and needs the
    // original's.
    decoded = decoded.convertToFormat(QImage::Format_BGR888);
    state.counters["psnr_all"] = psnr(picture.image, decoded, picture.image.rect());
    // The text regions are measured apart because large plain areas would average away the errors
    // around letters.
    state.counters["psnr_terminal"] = psnr(picture.image, decoded, picture.textRegions[0]);
    state.counters["psnr_worksheet"] = psnr(picture.image, decoded, picture.textRegions[1]);
}

void bmJpeg(benchmark::State &state, const Picture *picture, ChromaSubsampling subsampling) {
    // Kept between pictures, as the program keeps it.
    pravelo::JpegEncoder encoder;
    std::vector<std::uint8_t> out;
    const JpegSettings settings{90, subsampling};
    // Outside the timed loop, so the first growth of `out` is not measured.
    encoder.encode(picture->pixels, out, settings); // warm the reused buffer and the worker
    for (auto _ : state) {
        encoder.encode(picture->pixels, out, settings);
        benchmark::DoNotOptimize(out.data());
    }
    setKiB(state, out.size());
    setQuality(state, *picture, out);
}

void bmPng(benchmark::State &state, const Picture *picture) {
    // Kept between pictures, as the program keeps it.
    pravelo::PngWriter writer;
    std::vector<std::uint8_t> out;
    writer.encode(picture->pixels, out);
    for (auto _ : state) {
        writer.encode(picture->pixels, out);
        benchmark::DoNotOptimize(out.data());
    }
    setKiB(state, out.size());
}

// The encode function comes in as a pointer, so that both libpng settings go through the same loop
// and differ in nothing else.
void bmLibpng(benchmark::State &state, const Picture *picture,
              void (*encode)(const pravelo::Image &, std::vector<std::uint8_t> &)) {
    std::vector<std::uint8_t> out;
    encode(picture->pixels, out);
    for (auto _ : state) {
        encode(picture->pixels, out);
        benchmark::DoNotOptimize(out.data());
    }
    setKiB(state, out.size());
}

void bmQtSave(benchmark::State &state, const Picture *picture, const char *format, int quality) {
    QByteArray bytes;
    for (auto _ : state) {
        // Empties the array, so that no bytes of the round before can remain behind a shorter
        // picture and the size read after the loop is that of one file.
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!picture->image.save(&buffer, format, quality))
            state.SkipWithError("QImage::save failed");
        benchmark::DoNotOptimize(bytes.data());
    }
    setKiB(state, std::size_t(bytes.size()));
    // Only JPEG loses anything; PNG would give the fixed 99 dB each time. The copy into a vector
    // is made after the timing.
    if (qstrcmp(format, "JPG") == 0) {
        const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        setQuality(state, *picture, copy);
    }
}

// Ours to disk: encode into the writer's warm buffer, write a temporary file, fsync, rename.
void bmWriteFile(benchmark::State &state, const Picture *picture, ImageFormat format, QString path) {
    pravelo::LinuxImageEncoder encoder;
    pravelo::ImageFileWriter writer(encoder);
    const std::filesystem::path target = pravelo::pathFromUtf8(path.toStdString());
    // An untimed first write, so that the loop meets a warm buffer and a target that already
    // exists.
    writer.write(picture->pixels, target, format);
    for (auto _ : state)
        writer.write(picture->pixels, target, format);
    setKiB(state, std::size_t(QFileInfo(path).size()));
}

// Qt to disk: writes the file in place, without fsync.
void bmQtSaveFile(benchmark::State &state, const Picture *picture, const char *format, int quality,
                  QString path) {
    for (auto _ : state) {
        if (!picture->image.save(path, format, quality))
            state.SkipWithError("QImage::save failed");
    }
    setKiB(state, std::size_t(QFileInfo(path).size()));
}

// Wall-clock time is needed here: the calling thread's CPU time would leave out work done on other
// threads and the wait for the disk.
void inMs(benchmark::internal::Benchmark *b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

int main(int argc, char **argv) {
    // The JPEG writer of QImage::save is a plugin.
    QCoreApplication app(argc, argv);
    // Initialize takes the flags it knows out of argv. Whatever remains is unknown and ends the
    // program before any picture is loaded.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The folder and the files in it are deleted when main returns, after the last benchmark.
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;

    static std::vector<Picture> pictures;
    for (const char *file : {"desktop1920x1080.png", "desktop3840x2160.png"}) {
        const QImage original =
            pravelo::bench::loadBenchImage(QString::fromLatin1(file), QImage::Format_BGR888);
        const QTransform turn = QTransform().rotate(270);
        // A bare rotation would put the points at negative coordinates. trueMatrix adds the shift
        // that transformed() applies, so the regions land on the same content in the turned
        // picture.
        const QTransform onto = QImage::trueMatrix(turn, original.width(), original.height());
        const auto region = [&](double x0, double y0, double x1, double y1) {
            // The corners are fractions of the unturned picture, and both belong to the QRect,
            // hence the -1. At 1920 pixels wide, 0.01 to 0.42 becomes columns 19 to 805.
            const QRect r(QPoint(int(x0 * original.width()), int(y0 * original.height())),
                          QPoint(int(x1 * original.width()) - 1, int(y1 * original.height()) - 1));
            return onto.mapRect(r);
        };
        Picture picture;
        // The label carries the unturned size: "1920x1080" stands for a picture encoded as
        // 1080x1920.
        picture.label = std::to_string(original.width()) + "x" + std::to_string(original.height());
        picture.image = original.transformed(turn).convertToFormat(QImage::Format_BGR888);
        picture.pixels = pravelo::bench::borrowedImage(picture.image);
        picture.textRegions[0] = region(0.01, 0.02, 0.42, 0.50);
        picture.textRegions[1] = region(0.54, 0.13, 0.82, 0.93);
        pictures.push_back(picture);
    }

    // A loop of its own, after the list is full: a push_back may move the elements and leave
    // pointers taken earlier dangling.
    for (const Picture &picture : pictures) {
        const Picture *p = &picture;
        const std::string size = picture.label + "/";
        // The label keeps the two pictures' files apart, and "-qt" below keeps Qt's files from
        // overwriting the writer's.
        const QString base = folder.filePath(QString::fromStdString(picture.label));
        inMs(benchmark::RegisterBenchmark(("mem/jpeg420/" + size).c_str(), bmJpeg, p,
                                          ChromaSubsampling::Yuv420));
        inMs(benchmark::RegisterBenchmark(("mem/jpeg444/" + size).c_str(), bmJpeg, p,
                                          ChromaSubsampling::Yuv444));
        inMs(benchmark::RegisterBenchmark(("mem/qt_jpeg90/" + size).c_str(), bmQtSave, p, "JPG", 90));
        inMs(benchmark::RegisterBenchmark(("mem/qt_jpeg_default/" + size).c_str(), bmQtSave, p, "JPG", -1));
        inMs(benchmark::RegisterBenchmark(("mem/png/" + size).c_str(), bmPng, p));
        inMs(benchmark::RegisterBenchmark(("mem/libpng_level1_up/" + size).c_str(), bmLibpng, p,
                                          pravelo::bench::encodeLibpngLevel1));
        inMs(benchmark::RegisterBenchmark(("mem/libpng_default/" + size).c_str(), bmLibpng, p,
                                          pravelo::bench::encodeLibpngDefault));
        inMs(benchmark::RegisterBenchmark(("mem/qt_png_default/" + size).c_str(), bmQtSave, p, "PNG", -1));
        inMs(benchmark::RegisterBenchmark(("disk/jpeg/" + size).c_str(), bmWriteFile, p, ImageFormat::Jpeg,
                                          base + ".jpg"));
        inMs(benchmark::RegisterBenchmark(("disk/png/" + size).c_str(), bmWriteFile, p, ImageFormat::Png,
                                          base + ".png"));
        inMs(benchmark::RegisterBenchmark(("disk/qt_jpeg90/" + size).c_str(), bmQtSaveFile, p, "JPG", 90,
                                          base + "-qt.jpg"));
        inMs(benchmark::RegisterBenchmark(("disk/qt_png_default/" + size).c_str(), bmQtSaveFile, p, "PNG", -1,
                                          base + "-qt.png"));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
