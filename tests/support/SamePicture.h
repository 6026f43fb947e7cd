/*
 * Compares pictures for tests and leaves evidence when they differ. samePixels gives a plain yes
 * or no, while samePicture counts the differing pixels, finds the box around them and saves both
 * pictures through savePpm for viewing.
 */
#pragma once

#include "imaging/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace pravelo::testing {

// Binary PPM, which any image viewer opens; rows turned from B, G, R into R, G, B.
inline void savePpm(const Image &picture, const std::filesystem::path &path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P6\n" << picture.width() << " " << picture.height() << "\n255\n";
    std::string row(std::size_t(picture.width()) * 3, '\0');
    // Going row by row keeps any padding between rows out of the file.
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t *p = picture.row(y);
        // Stored bytes 10, 20, 30 (blue, green, red) are written as 30, 20, 10.
        for (std::size_t i = 0; i < row.size(); i += 3) {
            row[i] = char(p[i + 2]);
            row[i + 1] = char(p[i + 1]);
            row[i + 2] = char(p[i]);
        }
        out.write(row.data(), std::streamsize(row.size()));
    }
}

// The same pixels and size (padding ignored).
inline bool samePixels(const Image &a, const Image &b) {
    if (a.size() != b.size())
        return false;
    // Three bytes a pixel, so padding after the last pixel is not compared.
    const std::size_t rowBytes = std::size_t(a.width()) * 3;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), rowBytes) != 0)
            return false;
    return true;
}

// Equal pixels, or a message that says how the pictures differ (both are left in the temp folder to look at).
inline ::testing::AssertionResult samePicture(const Image &actual, const Image &expected, const char *tag) {
    // The loops below use one size for both pictures, so a mismatch returns here, before any
    // picture is saved.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << tag << ": size " << actual.width() << "x" << actual.height() << " instead of "
               << expected.width() << "x" << expected.height();
    int differing = 0;
    // The box starts inside out, so the first differing pixel sets all four edges.
    int left = actual.width();
    int top = actual.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (std::memcmp(actual.row(y) + x * 3, expected.row(y) + x * 3, 3) != 0) {
                ++differing;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    // The tag names the files, so a later failure with the same tag overwrites them.
    const std::string base = "pravelo-" + std::string(tag);
    savePpm(actual, folder / (base + "-actual.ppm"));
    savePpm(expected, folder / (base + "-expected.ppm"));
    // Both edges belong to the box, hence the +1: columns 2 to 4 are reported as 3 wide.
    return ::testing::AssertionFailure() << tag << ": " << differing << " pixels differ within (" << left
                                         << "," << top << " " << right - left + 1 << "x" << bottom - top + 1
                                         << "), see " << (folder / base).string() << "-*.ppm";
}

} // namespace pravelo::testing
