/*
 * Reads PNG and JPEG files through Windows Imaging Component into opaque pictures of three bytes a
 * pixel. Both probe() and decode() go through Com::open(), which checks the first bytes and the
 * size they claim before a codec gets the file, then returns the first frame. probe() takes only
 * its size, while decode() converts it and copies it band by band. Com holds the COM apartment and
 * a factory made at first use and then kept. Failed steps are raised as AppError.
 */
#include "system/windows/WicImageDecoder.h"

#include "base/AppError.h"
#include "imaging/DecodeLimits.h"
#include "imaging/PictureSignature.h"
#include "system/windows/ComApartment.h"
#include "system/windows/SystemMessage.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <vector>

namespace pravelo {

using Microsoft::WRL::ComPtr;

namespace {

// Rows converted at a time: the buffer for them stays small whatever the picture's size.
constexpr int kBandRows = 64;

// The first frame of a PNG or JPEG file, opened without decoding its pixels.
struct OpenedPicture {
    // Outlives the decoder and the stream, which are locals of open(); COM reference counts keep
    // what the frame still needs for decode().
    ComPtr<IWICBitmapFrameDecode> frame;
    const char *formatName = "";
    Size size;
};

std::string corruptText(const char *formatName, HRESULT result) {
    return unreadablePicture(std::string(formatName) + " のデータが壊れています (" + hresultText(result) +
                             ")。");
}

// Non-premultiplied blue, green, red and alpha onto white, as libpng does for the Linux program (which does
// it in linear light; the difference shows only on partly transparent pixels).
void flattenOntoWhite(const std::uint8_t *bgra, std::uint8_t *bgr, int width) {
    for (int x = 0; x < width; ++x, bgra += 4, bgr += 3) {
        const int alpha = bgra[3];
        // The 127 rounds to the nearest value. Alpha 255 gives the channel back unchanged and
        // alpha 0 gives 255; black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127.
        for (int c = 0; c < 3; ++c)
            bgr[c] = std::uint8_t((bgra[c] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
}

} // namespace

class WicImageDecoder::Com {
public:
    // Raises the failure that stops the codecs from loading.
    IWICImagingFactory *factory() {
        // A failed creation leaves the pointer null, so the next call tries again.
        if (!m_factory) {
            const HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                                    IID_PPV_ARGS(m_factory.ReleaseAndGetAddressOf()));
            if (FAILED(result))
                throw AppError(
                    unreadablePicture("画像の読み込み部品を使えません (" + hresultText(result) + ")。"));
        }
        return m_factory.Get();
    }

    OpenedPicture open(const std::filesystem::path &file) {
        IWICImagingFactory *wic = factory();
        ComPtr<IWICStream> stream;
        HRESULT result = wic->CreateStream(stream.GetAddressOf());
        if (SUCCEEDED(result))
            result = stream->InitializeFromFilename(file.c_str(), GENERIC_READ);
        if (FAILED(result))
            throw AppError(unreadablePicture("ファイルを開けません (" + hresultText(result) + ")。"));

        // The codec is chosen by the first bytes, as on Linux, and never one for another format.
        std::uint8_t head[kHeadBytes];
        ULONG read = 0;
        result = stream->Read(head, sizeof head, &read);
        if (FAILED(result))
            throw AppError(unreadablePicture("ファイルを読めません (" + hresultText(result) + ")。"));
        // A short file fills only part of the buffer, so just the bytes actually read are judged.
        const PictureKind kind = pictureKind(head, read);
        if (kind != PictureKind::Png && kind != PictureKind::Jpeg)
            throw AppError(notAPictureText(kind));
        if (const auto refusal = claimedSizeRefusal(head, read))
            throw AppError(*refusal);
        const LARGE_INTEGER start{};
        // Reading the head moved the stream on; the codec has to start at the first byte again.
        result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
        if (FAILED(result))
            throw AppError(unreadablePicture("ファイルを読めません (" + hresultText(result) + ")。"));

        OpenedPicture picture;
        picture.formatName = kind == PictureKind::Png ? "PNG" : "JPEG";
        // Names the format in its message, so formatName is set before the first use.
        const auto check = [&](HRESULT step) {
            if (FAILED(step))
                throw AppError(corruptText(picture.formatName, step));
        };
        ComPtr<IWICBitmapDecoder> decoder;
        check(
            wic->CreateDecoder(kind == PictureKind::Png ? GUID_ContainerFormatPng : GUID_ContainerFormatJpeg,
                               nullptr, decoder.GetAddressOf()));
        check(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand));
        check(decoder->GetFrame(0, picture.frame.GetAddressOf()));
        UINT width = 0, height = 0;
        check(picture.frame->GetSize(&width, &height));
        // The codec's own size is checked as well as the claimed one, while it is still unsigned
        // and before it is narrowed to int.
        if (const auto refusal = decodeRefusal(width, height))
            throw AppError(*refusal);
        picture.size = {int(width), int(height)};
        return picture;
    }

private:
    // Declared first: released after the factory.
    ComApartment m_apartment;
    ComPtr<IWICImagingFactory> m_factory;
};

WicImageDecoder::WicImageDecoder() : m_com(std::make_unique<Com>()) {}

// Defined here, where Com is a complete type, because unique_ptr needs that to delete it.
WicImageDecoder::~WicImageDecoder() = default;

// Raises the same refusals as decode() for whatever open() finds, but damage further on in the
// pixel data shows up only in decode().
Size WicImageDecoder::probe(const std::filesystem::path &file) {
    return m_com->open(file).size;
}

Image WicImageDecoder::decode(const std::filesystem::path &file) {
    const OpenedPicture opened = m_com->open(file);
    const auto check = [&](HRESULT result) {
        if (FAILED(result))
            throw AppError(corruptText(opened.formatName, result));
    };
    // Every source format converts to this one; transparency is flattened here.
    ComPtr<IWICFormatConverter> converter;
    check(m_com->factory()->CreateFormatConverter(converter.GetAddressOf()));
    check(converter->Initialize(opened.frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                nullptr, 0.0, WICBitmapPaletteTypeCustom));

    Image picture(opened.size);
    const int width = picture.width();
    // Four bytes a pixel without padding: a width of 100 gives 400 bytes a row and 25,600 for a
    // full band of 64 rows.
    const UINT bandStride = UINT(width) * 4;
    std::vector<std::uint8_t> band(std::size_t(bandStride) *
                                   std::size_t(std::min(kBandRows, picture.height())));
    for (int first = 0; first < picture.height(); first += kBandRows) {
        // The last band may be shorter: a height of 150 is copied as 64, 64 and 22 rows.
        const int count = std::min(kBandRows, picture.height() - first);
        const WICRect rows{0, first, width, count};
        // The converter pulls the source pixels at this point, so damaged picture data can fail in
        // any band; the exception then drops the partly filled picture.
        check(converter->CopyPixels(&rows, bandStride, bandStride * UINT(count), band.data()));
        for (int y = 0; y < count; ++y)
            flattenOntoWhite(band.data() + std::size_t(y) * bandStride, picture.row(first + y), width);
    }
    return picture;
}

std::unique_ptr<ImageDecoder> makeSystemImageDecoder() {
    return std::make_unique<WicImageDecoder>();
}

} // namespace pravelo
