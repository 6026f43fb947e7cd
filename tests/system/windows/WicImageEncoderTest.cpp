// The Windows encoders (WIC), checked by decoding what they write with the system's own decoders.
#include "system/windows/WicImageEncoder.h"
#include "ports/ImageEncoder.h"
#include "base/AppError.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

namespace pravelo {
namespace {

using Microsoft::WRL::ComPtr;

// Odd widths pad every row, so an encoder that ignores the stride shifts the rows; 17 rows and more span
// more than one band of rows handed to the codec.
const Size oddSizes[] = {{1, 1}, {3, 2}, {7, 5}, {101, 37}, {255, 17}};

Image noise(Size size, unsigned seed) {
    Image image(size);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t *row = image.row(y);
        for (int x = 0; x < image.width() * 3; ++x)
            row[x] = static_cast<std::uint8_t>(byte(random));
    }
    return image;
}

// Smooth content (two levels per pixel at most) that differs per row and column and per channel, which
// JPEG keeps close even with halved chroma.
Image gradient(Size size) {
    const auto triangle = [](int i) { return i % 128 < 64 ? i % 128 : 127 - i % 128; };
    Image image(size);
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t *row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            row[3 * x] = static_cast<std::uint8_t>(60 + 2 * triangle(x));
            row[3 * x + 1] = static_cast<std::uint8_t>(200 - 2 * triangle(y));
            row[3 * x + 2] = 128;
        }
    }
    return image;
}

// Alternating blue and red columns over the left 16 columns: halved chroma averages them to purple.
void paintRedBlueColumns(Image &image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < std::min(16, image.width()); ++x) {
            std::uint8_t *pixel = image.row(y) + 3 * x;
            pixel[0] = x % 2 ? 0 : 255;
            pixel[1] = 0;
            pixel[2] = x % 2 ? 255 : 0;
        }
    }
}

void fill(Image &image, std::uint8_t value) {
    for (int y = 0; y < image.height(); ++y)
        std::memset(image.row(y), value, std::size_t(image.width()) * 3);
}

int redAt(const Image &image, int x, int y) {
    return image.row(y)[3 * x + 2];
}

// Wine's JPEG encoder takes the quality and chroma options and ignores them (quality about 0.76, 4:2:0).
bool underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The system's decoders on a COM apartment of the test's own; a null picture when the bytes are no file the
// system reads.
class SystemDecoder {
public:
    SystemDecoder() : m_apartment(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_factory));
    }
    ~SystemDecoder() {
        m_factory.Reset();
        if (SUCCEEDED(m_apartment))
            CoUninitialize();
    }
    SystemDecoder(const SystemDecoder &) = delete;
    SystemDecoder &operator=(const SystemDecoder &) = delete;

    Image decode(const std::vector<std::uint8_t> &bytes, GUID expectedContainer) {
        ComPtr<IWICStream> stream;
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> frame;
        ComPtr<IWICFormatConverter> converter;
        GUID container{};
        UINT width = 0, height = 0;
        if (!m_factory || FAILED(m_factory->CreateStream(&stream)) ||
            FAILED(stream->InitializeFromMemory(const_cast<BYTE *>(bytes.data()), DWORD(bytes.size()))) ||
            FAILED(m_factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                      &decoder)) ||
            FAILED(decoder->GetContainerFormat(&container)) || !IsEqualGUID(container, expectedContainer) ||
            FAILED(decoder->GetFrame(0, &frame)) || FAILED(m_factory->CreateFormatConverter(&converter)) ||
            FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                                         nullptr, 0.0, WICBitmapPaletteTypeCustom)) ||
            FAILED(converter->GetSize(&width, &height)))
            return {};
        Image image{int(width), int(height)};
        if (FAILED(
                converter->CopyPixels(nullptr, UINT(image.stride()), UINT(image.byteCount()), image.bits())))
            return {};
        return image;
    }

private:
    HRESULT m_apartment;
    ComPtr<IWICImagingFactory> m_factory;
};

// The sampling factors (horizontal, vertical) of each component in a baseline or progressive JPEG's frame
// header; empty when there is none before the scan.
std::vector<std::pair<int, int>> samplingFactors(const std::vector<std::uint8_t> &file) {
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const std::uint8_t marker = file[at + 1];
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        if (marker == 0xDA)
            break;
        if ((marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && at + 10 <= file.size()) {
            std::vector<std::pair<int, int>> factors;
            const int components = file[at + 9];
            for (int c = 0; c < components && at + 12 + 3 * std::size_t(c) <= file.size(); ++c) {
                const std::uint8_t sampling = file[at + 11 + 3 * std::size_t(c)];
                factors.emplace_back(sampling >> 4, sampling & 0x0F);
            }
            return factors;
        }
        at += 2 + length;
    }
    return {};
}

class WicImageEncoderTest : public ::testing::Test {
protected:
    WicImageEncoder encoder; // made before the decoder: its apartment is the thread's first
    SystemDecoder decoder;
};

TEST_F(WicImageEncoderTest, PngDecodesToExactlyTheSamePixels) {
    std::vector<std::uint8_t> bytes;
    for (const Size size : oddSizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        const Image picture = noise(size, static_cast<unsigned>(size.width * 1000 + size.height));
        encoder.encode(picture, ImageFormat::Png,
                       bytes); // the buffer is reused from the previous size on purpose
        EXPECT_TRUE(samePixels(decoder.decode(bytes, GUID_ContainerFormatPng), picture));
    }
}

TEST_F(WicImageEncoderTest, JpegDecodesToTheSameSizeAndClosePixels) {
    std::vector<std::uint8_t> bytes;
    for (const Size size : oddSizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        const Image picture = gradient(size);
        encoder.encode(picture, ImageFormat::Jpeg, bytes);
        const Image decoded = decoder.decode(bytes, GUID_ContainerFormatJpeg);
        EXPECT_EQ(decoded.size(), picture.size());
        if (decoded.size() != picture.size())
            continue; // the next row still runs
        long long totalError = 0;
        int worst = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width() * 3; ++x) {
                const int error = std::abs(decoded.row(y)[x] - picture.row(y)[x]);
                totalError += error;
                worst = std::max(worst, error);
            }
        }
        // Swapped red and blue or shifted rows would be off by far more.
        EXPECT_LE(worst, 12);
        EXPECT_LE(static_cast<double>(totalError) / (picture.width() * picture.height() * 3), 3.0);
    }
}

// Rows written by the caller's source just before the codec reads them, in bands, each row once: the same
// file as from the finished picture, in either format.
TEST_F(WicImageEncoderTest, RowsWrittenWhileEncodingGiveTheSameFile) {
    const std::unique_ptr<ImageEncoder> system = makeSystemImageEncoder();
    for (const ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Png}) {
        for (const Size size : {Size{640, 480}, Size{255, 17}, Size{7, 5}}) {
            SCOPED_TRACE(::testing::Message() << (format == ImageFormat::Jpeg ? "JPEG " : "PNG ")
                                              << size.width << "x" << size.height);
            const Image picture = noise(size, 11);
            std::vector<std::uint8_t> finished, produced;
            system->prepare();
            system->encode(picture, format, finished);

            Image target(size);
            fill(target, 0);
            std::vector<int> written(std::size_t(size.height));
            int nextRow = 0;
            system->encode(target, format, produced, [&](int first, int count) {
                EXPECT_EQ(first, nextRow) << "rows come in order, each band after the one before";
                nextRow = first + count;
                for (int y = first; y < first + count; ++y) {
                    std::memcpy(target.row(y), picture.row(y), std::size_t(size.width) * 3);
                    ++written[std::size_t(y)];
                }
            });
            EXPECT_EQ(produced, finished);
            EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](int n) { return n == 1; }));
        }
    }
}

// 4:4:4 keeps red and blue columns apart; the codec of Windows 8 and later takes the option, Wine's does not.
TEST_F(WicImageEncoderTest, JpegKeepsFullResolutionChromaWhereTheCodecTakesTheOption) {
    Image picture = gradient({64, 32});
    paintRedBlueColumns(picture);
    std::vector<std::uint8_t> bytes;
    encoder.encode(picture, ImageFormat::Jpeg, bytes);
    const Image decoded = decoder.decode(bytes, GUID_ContainerFormatJpeg);
    ASSERT_EQ(decoded.size(), picture.size());
    const auto factors = samplingFactors(bytes);
    ASSERT_EQ(factors.size(), 3u);
    if (underWine())
        GTEST_SKIP() << "Wine's JPEG encoder ignores JpegYCrCbSubsampling (it wrote luma at "
                     << factors[0].first << "x" << factors[0].second << ")";
    for (const auto &[horizontal, vertical] : factors) {
        EXPECT_EQ(horizontal, 1);
        EXPECT_EQ(vertical, 1);
    }
    EXPECT_GT(redAt(decoded, 5, 8), 200);
    EXPECT_LT(redAt(decoded, 4, 8), 60);
}

TEST_F(WicImageEncoderTest, RejectsAnEmptyPicture) {
    std::vector<std::uint8_t> bytes;
    for (const ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Png})
        EXPECT_THROW(encoder.encode(Image(), format, bytes), AppError);
}

TEST_F(WicImageEncoderTest, ReportsCodecFailuresAndCarriesOn) {
    // Wider than JPEG allows.
    Image tooWide(70000, 2);
    ASSERT_FALSE(tooWide.isNull());
    fill(tooWide, 255);
    std::vector<std::uint8_t> bytes;
    try {
        encoder.encode(tooWide, ImageFormat::Jpeg, bytes);
        FAIL() << "a picture wider than 65535 pixels was encoded";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message().rfind("JPEG 形式に変換できません。", 0), 0u) << error.message();
        EXPECT_GT(error.message().size(), std::string("JPEG 形式に変換できません。").size())
            << "the system's reason follows";
    }
    encoder.encode(gradient({8, 8}), ImageFormat::Jpeg, bytes);
    EXPECT_EQ(decoder.decode(bytes, GUID_ContainerFormatJpeg).size(), (Size{8, 8}));
}

} // namespace
} // namespace pravelo
