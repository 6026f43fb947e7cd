#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

namespace pravelo {

// Movable global memory (a WIC stream's, the clipboard's) locked for as long as this lives; bits() is null
// when the lock failed, with the reason in GetLastError().
class LockedGlobal final {
public:
    explicit LockedGlobal(HGLOBAL memory) : m_memory(memory), m_bits(GlobalLock(memory)) {}
    ~LockedGlobal() {
        if (m_bits)
            GlobalUnlock(m_memory);
    }
    LockedGlobal(const LockedGlobal &) = delete;
    LockedGlobal &operator=(const LockedGlobal &) = delete;
    std::uint8_t *bits() const { return static_cast<std::uint8_t *>(m_bits); }

private:
    HGLOBAL m_memory;
    void *m_bits;
};

} // namespace pravelo
