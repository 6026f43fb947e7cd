#pragma once

#include "imaging/Image.h"
#include "imaging/PixelConversion.h"

#include <cstdint>
#include <optional>

namespace pravelo {

// How a wl_shm format packs its pixels; empty for the formats the program does not read (it asks for a
// 32-bit one with eight bits per colour, which every wlroots compositor offers).
std::optional<PixelLayout> shmPixelLayout(std::uint32_t format);

// The output's picture as people see it, from the compositor's copy of its buffer: rows bottom first when
// `yInverted`, and in the panel's own orientation, which the output's transform (wl_output.transform) turns
// or mirrors on the way to the screen.
void pictureOfOutput(const std::uint8_t *pixels, std::uint32_t bytesPerLine, int width, int height,
                     const PixelLayout &layout, bool yInverted, int transform, Image &into);

} // namespace pravelo
