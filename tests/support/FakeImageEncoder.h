#pragma once

#include "base/AppError.h"
#include "output/ImageFileWriter.h"
#include "ports/ImageEncoder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace pravelo::testing {

// Writes a file the tests can read back without a codec: the format's signature, the size, then the rows
// as they are. Reads the rows in bands through the row source, as the real encoders do, and hands the rows'
// bytes over early in runs.
class FakeImageEncoder final : public ImageEncoder {
public:
    static constexpr std::string_view kJpegSignature{"\xFF\xD8\xFF", 3};
    static constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1A\n", 8};
    static constexpr int kBand = 4;

    int prepared = 0;

    void prepare() override { ++prepared; }
    void encode(const Image &picture, ImageFormat format, std::vector<std::uint8_t> &out,
                const RowSource &rows, const ByteSink &early) override {
        if (picture.isNull())
            throw AppError("空の画像は保存できません。");
        out.clear();
        const std::string_view signature = format == ImageFormat::Jpeg ? kJpegSignature : kPngSignature;
        out.insert(out.end(), signature.begin(), signature.end());
        for (const int value : {picture.width(), picture.height()})
            for (int shift = 0; shift < 32; shift += 8)
                out.push_back(std::uint8_t(unsigned(value) >> shift));
        const std::size_t header = out.size();
        const std::size_t rowBytes = std::size_t(picture.width()) * 3;
        for (int first = 0; first < picture.height(); first += kBand) {
            const int count = std::min(kBand, picture.height() - first);
            if (rows)
                rows(first, count);
            const std::size_t start = out.size();
            for (int y = first; y < first + count; ++y)
                out.insert(out.end(), picture.row(y), picture.row(y) + rowBytes);
            // The header stays back, as a real encoder's may still change.
            if (early && start > header)
                early(start, out.data() + start, out.size() - start);
        }
    }
};

// The picture a file of the fake encoder holds, and its format; a null picture when it is none.
inline Image decodeFake(const std::string &bytes, ImageFormat *format = nullptr) {
    for (const ImageFormat candidate : {ImageFormat::Jpeg, ImageFormat::Png}) {
        const std::string_view signature = candidate == ImageFormat::Jpeg ? FakeImageEncoder::kJpegSignature
                                                                          : FakeImageEncoder::kPngSignature;
        if (bytes.size() < signature.size() + 8 || bytes.compare(0, signature.size(), signature) != 0)
            continue;
        const auto number = [&](std::size_t at) {
            unsigned value = 0;
            for (int i = 3; i >= 0; --i)
                value = value << 8 | std::uint8_t(bytes[at + std::size_t(i)]);
            return int(value);
        };
        const int width = number(signature.size());
        const int height = number(signature.size() + 4);
        const std::size_t rowBytes = std::size_t(width) * 3;
        if (width <= 0 || height <= 0 ||
            bytes.size() != signature.size() + 8 + rowBytes * std::size_t(height))
            return {};
        Image picture(width, height);
        for (int y = 0; y < height; ++y)
            std::memcpy(picture.row(y), bytes.data() + signature.size() + 8 + rowBytes * std::size_t(y),
                        rowBytes);
        if (format)
            *format = candidate;
        return picture;
    }
    return {};
}

// A one-off write through a writer of its own.
inline void writeImageFile(const Image &picture, const std::filesystem::path &path, ImageFormat format) {
    FakeImageEncoder encoder;
    ImageFileWriter(encoder).write(picture, path, format);
}

} // namespace pravelo::testing
