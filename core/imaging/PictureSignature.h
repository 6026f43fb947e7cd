#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pravelo {

enum class PictureKind { Png, Jpeg, Truncated, Empty, Other };

// Bytes enough to tell the kinds apart and to read a PNG's claimed size.
inline constexpr std::size_t kHeadBytes = 24;

// What a file's first bytes (up to kHeadBytes of them) say it is; its name may lie. A start of a signature
// cut short is Truncated.
PictureKind pictureKind(const std::uint8_t *head, std::size_t size);
// decodeRefusal of the size a PNG's first chunk claims, read before a library sees it: libpng and WIC turn
// down sides over their own limits with errors of their own, and every such file gets the same text.
std::optional<std::string> claimedSizeRefusal(const std::uint8_t *head, std::size_t size);

// The text of every picture that cannot be decoded, the same on each system: "画像として読めません。" and
// the reason.
std::string unreadablePicture(const std::string &reason);
// The reason for a file that is no PNG or JPEG (Truncated, Empty, Other), as unreadablePicture gives it.
std::string notAPictureText(PictureKind kind);

} // namespace pravelo
