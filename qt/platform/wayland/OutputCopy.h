#pragma once

#include "imaging/Image.h"
#include "qt/platform/wayland/CompositorOutputs.h"

#include <cstddef>
#include <string>
#include <vector>

namespace pravelo {

// One way of copying a single output of a Wayland desktop at its own physical pixels.
class OutputCopy {
public:
    virtual ~OutputCopy() = default;
    // What the copy goes through, for people reading the program's diagnostics.
    virtual std::string name() const = 0;
    // Copies layout[index]; `layout` is every output as the compositor has them now. Raises AppError with the
    // user's message when the copy cannot be made.
    virtual void copy(const std::vector<CompositorOutput> &layout, std::size_t index, Image &into) = 0;
};

} // namespace pravelo
