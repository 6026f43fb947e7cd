#include "system/windows/WicImageEncoder.h"

#include "base/AppError.h"
#include "system/windows/ComApartment.h"
#include "system/windows/LockedGlobal.h"
#include "system/windows/SystemMessage.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pravelo {

using Microsoft::WRL::ComPtr;

namespace {

// Rows handed to the encoder at a time: a JPEG block row at full chroma, still in the cache when it is read.
constexpr int kBandRows = 16;

// An encoder option. One the codec does not know (older systems have no chroma option) is left out: the
// picture is still written, with the codec's own choice. Wine's codec takes both and ignores them.
void setOption(IPropertyBag2 *options, const wchar_t *name, VARIANT value) {
    PROPBAG2 option{};
    option.pstrName = const_cast<wchar_t *>(name);
    options->Write(1, &option, &value);
}

void setJpegOptions(IPropertyBag2 *options) {
    VARIANT quality{}; // VT_EMPTY, as VariantInit makes it, without linking OLE Automation for it
    quality.vt = VT_R4;
    quality.fltVal = 0.9f;
    setOption(options, L"ImageQuality", quality);
    // Halved chroma smears coloured text on dark backgrounds.
    VARIANT subsampling{};
    subsampling.vt = VT_UI1;
    subsampling.bVal = WICJpegYCrCbSubsampling444;
    setOption(options, L"JpegYCrCbSubsampling", subsampling);
}

} // namespace

class WicImageEncoder::Com {
public:
    // Raises the failure that stops the codecs from loading.
    IWICImagingFactory *factory(const char *formatName) {
        if (!m_factory) {
            const HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                                    IID_PPV_ARGS(m_factory.ReleaseAndGetAddressOf()));
            if (FAILED(result))
                throw AppError(std::string(formatName) + " 形式に変換できません。" + hresultText(result));
        }
        return m_factory.Get();
    }

private:
    // Declared first: released after the factory.
    ComApartment m_apartment;
    ComPtr<IWICImagingFactory> m_factory;
};

WicImageEncoder::WicImageEncoder() : m_com(std::make_unique<Com>()) {}

WicImageEncoder::~WicImageEncoder() = default;

void WicImageEncoder::prepare() {
    m_png.prepare();
    try {
        m_com->factory("JPEG");
    } catch (const AppError &) {
        // encode() reports it, with the format it was asked for.
    }
}

void WicImageEncoder::encode(const Image &picture, ImageFormat format, std::vector<std::uint8_t> &out,
                             const RowSource &rows, const ByteSink &early) {
    if (format == ImageFormat::Png) {
        m_png.encode(picture, out, rows, early);
        return;
    }
    if (picture.isNull())
        throw AppError("空の画像は保存できません。");
    const char *formatName = "JPEG";
    const auto check = [&](HRESULT result) {
        if (FAILED(result))
            throw AppError(std::string(formatName) + " 形式に変換できません。" + hresultText(result));
    };
    IWICImagingFactory *factory = m_com->factory(formatName);

    ComPtr<IStream> stream;
    check(CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()));
    ComPtr<IWICBitmapEncoder> encoder;
    check(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.GetAddressOf()));
    check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache));
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    check(encoder->CreateNewFrame(frame.GetAddressOf(), options.GetAddressOf()));
    if (options)
        setJpegOptions(options.Get());
    check(frame->Initialize(options.Get()));
    check(frame->SetSize(UINT(picture.width()), UINT(picture.height())));
    WICPixelFormatGUID pixelFormat = GUID_WICPixelFormat24bppBGR;
    check(frame->SetPixelFormat(&pixelFormat));
    // The codec takes the picture's own layout; another answer would need a converter we do not ship.
    if (!IsEqualGUID(pixelFormat, GUID_WICPixelFormat24bppBGR))
        check(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);

    const UINT stride = UINT(picture.stride());
    for (int first = 0; first < picture.height(); first += kBandRows) {
        const int count = std::min(kBandRows, picture.height() - first);
        if (rows)
            rows(first, count);
        // The codec only reads the pixels; its signature is not const.
        check(frame->WritePixels(UINT(count), stride, stride * UINT(count),
                                 const_cast<BYTE *>(picture.row(first))));
    }
    check(frame->Commit());
    check(encoder->Commit());

    STATSTG status{};
    check(stream->Stat(&status, STATFLAG_NONAME));
    HGLOBAL memory = nullptr;
    check(GetHGlobalFromStream(stream.Get(), &memory));
    const LockedGlobal locked(memory);
    if (!locked.bits())
        check(HRESULT_FROM_WIN32(GetLastError()));
    const std::size_t size = std::size_t(status.cbSize.QuadPart);
    out.resize(size);
    std::memcpy(out.data(), locked.bits(), size);
}

std::unique_ptr<ImageEncoder> makeSystemImageEncoder() {
    return std::make_unique<WicImageEncoder>();
}

} // namespace pravelo
