// The Windows encoders (WIC): the contract's decoders are the system's own, on a COM apartment of the test's.
#include "ImageEncoderContract.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

namespace pravelo::testing {
namespace {

using Microsoft::WRL::ComPtr;

// Reads an encoded picture back through WIC. The factory must live and die inside the COM
// apartment that the constructor joins, so an object belongs to the thread that made it.
class WicDecoder final : public SystemDecoder {
public:
    WicDecoder() : m_apartment(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {
        // A failed call leaves m_factory null, which decode answers with an empty image.
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_factory));
    }
    ~WicDecoder() override {
        // Members are destroyed after this body has run, which would release the factory after
        // CoUninitialize; hence the release by hand first.
        m_factory.Reset();
        // S_FALSE, for a thread that had COM started already, also counts as success and needs its
        // own CoUninitialize; a failed start must not be balanced.
        if (SUCCEEDED(m_apartment))
            CoUninitialize();
    }
    WicDecoder(const WicDecoder &) = delete;
    WicDecoder &operator=(const WicDecoder &) = delete;

    Image decode(const std::vector<std::uint8_t> &bytes, ImageFormat format) override {
        const GUID expectedContainer =
            format == ImageFormat::Jpeg ? GUID_ContainerFormatJpeg : GUID_ContainerFormatPng;
        ComPtr<IWICStream> stream;
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> frame;
        ComPtr<IWICFormatConverter> converter;
        GUID container{};
        UINT width = 0, height = 0;
        // Each step needs the one before it, so the first failure ends the chain with an empty
        // image. The stream reads the caller's bytes in place, which holds because these objects
        // end with the call. The container check keeps a PNG from passing where a JPEG was asked
        // for.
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

} // namespace

std::unique_ptr<SystemDecoder> makeSystemDecoder() {
    return std::make_unique<WicDecoder>();
}

// Wine's JPEG encoder takes the quality and chroma options and ignores them (quality about 0.76, 4:2:0); the
// codec of Windows 8 and later takes them.
bool systemJpegTakesOptions() {
    // ntdll exports wine_get_version only under Wine.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}

} // namespace pravelo::testing
