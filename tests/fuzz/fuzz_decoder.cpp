// Any bytes as a handed-in picture, through the Linux decoder's entry from memory (the files' own way): a
// picture within the limits or an AppError whose text says why, never a crash or a read out of bounds.
#include "FuzzRequire.h"
#include "base/AppError.h"
#include "base/Text.h"
#include "imaging/DecodeLimits.h"
#include "system/linux/LinuxImageDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace pravelo;

namespace {

using fuzz::require;

void checkError(const AppError &error) {
    const std::string &text = error.message();
    require(isValidUtf8(text), "a reason that is not UTF-8");
    require(text.rfind("画像", 0) == 0, "a reason that does not say it is about the picture");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::optional<Size> probed;
    try {
        probed = LinuxImageDecoder::probeBytes(data, size);
        require(!decodeRefusal(probed->width, probed->height), "probe gave a size the limits refuse");
    } catch (const AppError &error) {
        checkError(error);
    }
    try {
        const Image picture = LinuxImageDecoder::decodeBytes(data, size);
        require(!picture.isNull(), "a null picture without an error");
        require(probed && picture.size() == *probed,
                "decoded a picture whose header could not be probed alike");
        // Every byte of every row is readable (the sanitizers watch it).
        unsigned sum = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width() * 3; ++x)
                sum += picture.row(y)[x];
        volatile unsigned sink = sum;
        (void)sink;
    } catch (const AppError &error) {
        checkError(error);
    }
    return 0;
}
