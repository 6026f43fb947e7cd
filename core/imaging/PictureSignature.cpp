/*
 * Tells picture files apart by their first bytes, checks the size a PNG header claims, and words
 * the messages for files that cannot be read. The size check relies on the kind check, so it looks
 * only at complete PNG signatures.
 */
#include "imaging/PictureSignature.h"

#include "imaging/DecodeLimits.h"

#include <algorithm>

namespace pravelo {

namespace {

constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// SOI and the first byte of the next marker.
constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};

// Compares only as many bytes as there are, so a cut-off signature still matches and the caller
// tells it from a whole one by size. Zero bytes would match anything, which is why pictureKind
// deals with them first.
template <std::size_t N>
bool startsWith(const std::uint8_t *head, std::size_t size, const std::uint8_t (&signature)[N]) {
    return std::equal(head, head + std::min(size, N), signature);
}

} // namespace

PictureKind pictureKind(const std::uint8_t *head, std::size_t size) {
    if (size == 0)
        return PictureKind::Empty;
    if (startsWith(head, size, kPng))
        return size >= sizeof kPng ? PictureKind::Png : PictureKind::Truncated;
    if (startsWith(head, size, kJpeg))
        return size >= sizeof kJpeg ? PictureKind::Jpeg : PictureKind::Truncated;
    return PictureKind::Other;
}

std::optional<std::string> claimedSizeRefusal(const std::uint8_t *head, std::size_t size) {
    constexpr std::uint8_t kIhdr[] = {'I', 'H', 'D', 'R'};
    // After the 8 signature bytes come a 4-byte length, the chunk type at 12, the width at 16 and
    // the height at 20, hence the 24 bytes needed.
    if (pictureKind(head, size) != PictureKind::Png || size < 24 || !std::equal(head + 12, head + 16, kIhdr))
        return std::nullopt;
    // PNG stores numbers high byte first: 00 00 40 01 is 16385, one over the side limit.
    const auto bigEndian = [](const std::uint8_t *bytes) {
        return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 |
               bytes[3];
    };
    return decodeRefusal(bigEndian(head + 16), bigEndian(head + 20));
}

std::string unreadablePicture(const std::string &reason) {
    return "画像として読めません。" + reason;
}

std::string notAPictureText(PictureKind kind) {
    switch (kind) {
    case PictureKind::Empty:
        return unreadablePicture("ファイルが空です。");
    case PictureKind::Truncated:
        return unreadablePicture("ファイルが途中で切れています。");
    default:
        return unreadablePicture("PNG でも JPEG でもありません。");
    }
}

} // namespace pravelo
