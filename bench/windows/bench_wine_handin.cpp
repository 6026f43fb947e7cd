// The hand-in press as PNG on the Windows build, timed in one process (under Wine here): the program's path
// (the core's PNG writer) against WIC's PNG encoder, which the program used before, and press -> backup (WIC
// JPEG, atomic write) as in bench_handin. Each PNG is read back through WIC's decoder and must equal the
// picture. Prints figures; asserts nothing but the pixels.
//   bench_wine_handin [presses] [picture.png]     (default: 15, desktop1920x1080.png of the bench pictures)
#include "BenchClock.h"
#include "imaging/URotateImage.h"
#include "output/BackupName.h"
#include "output/HandInBox.h"
#include "output/HandInName.h"
#include "output/ImageFileWriter.h"
#include "ports/ImageEncoder.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using pravelo::bench::Clock;
using pravelo::bench::median;
using pravelo::bench::msSince;

namespace fs = std::filesystem;
using Microsoft::WRL::ComPtr;

// Turns a running second into a clock text on a fixed date and hour: 75 gives "20270102-030115".
// The minutes wrap at 60, so texts repeat after 3600 seconds.
std::string clockOf(int second) {
    char text[32];
    std::snprintf(text, sizeof text, "20270102-03%02d%02d", second / 60 % 60, second % 60);
    return text;
}

// Ends the process with status 1 from whatever depth it is called, so the code after a check needs
// no error path.
[[noreturn]] void fail(const char *what, HRESULT result) {
    std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(result));
    std::exit(1);
}

// Passes every success code, not just S_OK, because FAILED looks only at the sign of the result.
void check(HRESULT result, const char *what) {
    if (FAILED(result))
        fail(what, result);
}

// The file's pixels as 24-bit BGR through WIC's decoder.
pravelo::Image decode(IWICImagingFactory *factory, const std::vector<std::uint8_t> &bytes) {
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT width = 0, height = 0;
    check(factory->CreateStream(&stream), "CreateStream");
    // The stream reads straight from the vector and makes no copy, so the bytes must outlive it;
    // the const_cast only satisfies the signature, since the decoder just reads.
    check(stream->InitializeFromMemory(const_cast<BYTE *>(bytes.data()), DWORD(bytes.size())), "stream");
    check(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder),
          "decoder");
    check(decoder->GetFrame(0, &frame), "GetFrame");
    check(factory->CreateFormatConverter(&converter), "converter");
    // Whatever pixel format the file has, the converter delivers three bytes per pixel in BGR
    // order, which is what samePixels compares.
    check(converter->Initialize(frame.Get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr,
                                0.0, WICBitmapPaletteTypeCustom),
          "converter");
    check(converter->GetSize(&width, &height), "GetSize");
    pravelo::Image image{int(width), int(height)};
    // A null rectangle means the whole picture. The rows are laid out with the image's own stride,
    // so any padding at their ends matches what row() expects.
    check(converter->CopyPixels(nullptr, UINT(image.stride()), UINT(image.byteCount()), image.bits()),
          "CopyPixels");
    return image;
}

// The sizes are compared first, which keeps the row reads of b in range. Of each row only width *
// 3 bytes count, for a width of 5 the first 15, because padding behind them is not part of the
// picture.
bool samePixels(const pravelo::Image &a, const pravelo::Image &b) {
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), std::size_t(a.width()) * 3) != 0)
            return false;
    return true;
}

// What the program did before: WIC's PNG encoder, rows handed over in bands of 16.
void encodeWicPng(IWICImagingFactory *factory, const pravelo::Image &picture,
                  std::vector<std::uint8_t> &out) {
    ComPtr<IStream> stream;
    // TRUE ties the memory block to the stream, which frees it on its last release.
    check(CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()), "CreateStreamOnHGlobal");
    ComPtr<IWICBitmapEncoder> encoder;
    check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.GetAddressOf()), "CreateEncoder");
    check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), "Initialize");
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    check(encoder->CreateNewFrame(frame.GetAddressOf(), options.GetAddressOf()), "CreateNewFrame");
    check(frame->Initialize(options.Get()), "frame");
    check(frame->SetSize(UINT(picture.width()), UINT(picture.height())), "SetSize");
    // SetPixelFormat takes this as input and output, hence a variable and not the constant itself.
    WICPixelFormatGUID pixelFormat = GUID_WICPixelFormat24bppBGR;
    check(frame->SetPixelFormat(&pixelFormat), "SetPixelFormat");
    const UINT stride = UINT(picture.stride());
    for (int first = 0; first < picture.height(); first += 16) {
        // The last band takes what is left: 1080 rows make 67 bands of 16 and one of 8. Without
        // the minimum the encoder would read past the end of the picture.
        const int count = std::min(16, picture.height() - first);
        check(frame->WritePixels(UINT(count), stride, stride * UINT(count),
                                 const_cast<BYTE *>(picture.row(first))),
              "WritePixels");
    }
    // The frame has to be committed before the encoder; only after both is the PNG complete in the
    // stream.
    check(frame->Commit(), "frame Commit");
    check(encoder->Commit(), "Commit");
    STATSTG status{};
    // The length comes from the stream, since the memory block behind it can be larger than what
    // was written. STATFLAG_NONAME saves a name string that would have to be freed here.
    check(stream->Stat(&status, STATFLAG_NONAME), "Stat");
    HGLOBAL memory = nullptr;
    check(GetHGlobalFromStream(stream.Get(), &memory), "GetHGlobalFromStream");
    const void *bits = GlobalLock(memory);
    // Copied out because the block still belongs to the stream and goes away with it on return.
    out.assign(static_cast<const std::uint8_t *>(bits),
               static_cast<const std::uint8_t *>(bits) + status.cbSize.QuadPart);
    GlobalUnlock(memory);
}

} // namespace

int main(int argc, char **argv) {
    // Fewer than three presses are raised to three, and so is text that is no number, which atoi
    // turns into 0.
    const int presses = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    const fs::path picturePath =
        argc > 2 ? fs::path(argv[2]) : fs::path(PRAVELO_BENCH_DATA_DIR) / "desktop1920x1080.png";
    // The program's encoder joins this thread to its apartment first, as the window thread does.
    const std::unique_ptr<pravelo::ImageEncoder> encoder = pravelo::makeSystemImageEncoder();
    ComPtr<IWICImagingFactory> factory;
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)),
          "CoCreateInstance");

    std::ifstream in(picturePath, std::ios::binary);
    const std::vector<std::uint8_t> desktopFile{std::istreambuf_iterator<char>(in), {}};
    // A file that cannot be opened yields no bytes either, so one test covers both a missing and
    // an empty file.
    if (desktopFile.empty()) {
        std::fprintf(stderr, "cannot read %s\n", picturePath.string().c_str());
        return 1;
    }
    pravelo::Image turned;
    // Turned once, outside the timing, so that both PNG paths encode the very same pixels.
    pravelo::RotateImage(decode(factory.Get(), desktopFile), turned, 270.0f);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps runs that overlap out of each other's folders.
    const fs::path root = fs::path(temp) / ("pravelo-bench-handin-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(root / "share");

    pravelo::ImageFileWriter writer(*encoder);
    writer.warmUp(turned);
    pravelo::HandInBox box(root / "未提出");
    pravelo::HandInCourier courier(box);
    std::vector<double> backup, ours, wic;
    std::vector<std::uint8_t> oursBytes, wicBytes;
    int serial = 0;
    // Times one hand-in from the start of the encoding until the wait for the courier returns. The
    // bytes live outside, so the last file of each path is still there for the pixel check.
    const auto handIn = [&](std::vector<std::uint8_t> &bytes, auto encode) {
        const Clock::time_point start = Clock::now();
        encode(bytes);
        // One counter serves both paths, so no two hand-ins of a round share a clock text: the
        // first round uses seconds 1 and 2, the next 3 and 4.
        const int second = ++serial;
        box.keep(
            [&](int n) {
                return pravelo::handInFileName("(3)年(2)組(5)番 氏名(山田)", clockOf(second), ".png", n);
            },
            bytes);
        courier.start(root / "share");
        courier.waitIdle(std::chrono::minutes(1));
        return msSince(start);
    };
    // In turns, so that both paths meet the same load.
    for (int i = 0; i <= presses; ++i) {
        const Clock::time_point start = Clock::now();
        // Finding the backup's name is part of the measured time, as it is part of a press.
        writer.write(turned, pravelo::prepareBackupPath(root / "BACKUP", clockOf(i)),
                     pravelo::ImageFormat::Jpeg);
        const double backupMs = msSince(start);
        const double oursMs = handIn(oursBytes, [&](std::vector<std::uint8_t> &bytes) {
            encoder->encode(turned, pravelo::ImageFormat::Png, bytes);
        });
        const double wicMs = handIn(
            wicBytes, [&](std::vector<std::uint8_t> &bytes) { encodeWicPng(factory.Get(), turned, bytes); });
        if (i > 0) { // the first press of each warms up
            backup.push_back(backupMs);
            ours.push_back(oursMs);
            wic.push_back(wicMs);
        }
    }
    // Checked after the loop, so that decoding does not count in the figures; the vectors now hold
    // the files of the last round.
    const bool oursSame = samePixels(decode(factory.Get(), oursBytes), turned);
    const bool wicSame = samePixels(decode(factory.Get(), wicBytes), turned);
    fs::remove_all(root);

    std::printf("%dx%d picture, %d presses each in turns, median ms\n", turned.width(), turned.height(),
                presses);
    std::printf("press -> backup (WIC JPEG)                       %8.1f\n", median(backup));
    std::printf("press -> picture in the folder, PNG, core writer  %8.1f   %zu bytes, WIC decodes it %s\n",
                median(ours), oursBytes.size(), oursSame ? "to the same pixels" : "to OTHER PIXELS");
    std::printf("press -> picture in the folder, PNG, WIC encoder  %8.1f   %zu bytes, WIC decodes it %s\n",
                median(wic), wicBytes.size(), wicSame ? "to the same pixels" : "to OTHER PIXELS");
    // Above 1 the core writer is the faster one: medians of 300 and 120 ms print 2.50x.
    std::printf("WIC encoder / core writer                         %8.2fx\n", median(wic) / median(ours));
    // Only differing pixels make the run fail; the timings have no influence on the exit status.
    return oursSame && wicSame ? 0 : 1;
}
