#include "base/Cp932.h"

#include <cerrno>
#include <iconv.h>

namespace pravelo {

namespace {

// iconv stops at the byte it cannot convert, so that byte can become U+FFFD; codecs that put U+001A in its
// place make junk look like a real SUB character.
class Iconv {
public:
    Iconv(const char *to, const char *from) : m_handle(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid())
            iconv_close(m_handle);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    bool valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; returns the position of the first byte it could not convert.
    std::size_t convert(std::string_view in, std::size_t from, std::string &out) {
        char *inPtr = const_cast<char *>(in.data()) + from;
        std::size_t inLeft = in.size() - from;
        char buffer[16384];
        while (inLeft > 0) {
            char *outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(m_handle, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG)
                break;
        }
        iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
        return in.size() - inLeft;
    }

private:
    iconv_t m_handle;
};

std::u16string fromUtf16Le(std::string_view bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(static_cast<unsigned char>(bytes[2 * i]) |
                           static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return text;
}

std::string toUtf16Le(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(2 * text.size());
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

} // namespace

std::u16string utf16FromCp932(std::string_view bytes) {
    Iconv cd("UTF-16LE", "CP932");
    if (!cd.valid())
        return std::u16string(bytes.size(), u'\uFFFD');
    std::u16string text;
    std::string utf16;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        utf16.clear();
        pos = cd.convert(bytes, pos, utf16);
        text += fromUtf16Le(utf16);
        if (pos < bytes.size()) {
            text += u'\uFFFD';
            ++pos;
        }
    }
    return text;
}

std::optional<std::string> cp932FromUtf16(std::u16string_view text) {
    Iconv cd("CP932", "UTF-16LE");
    if (!cd.valid())
        return std::nullopt;
    const std::string utf16 = toUtf16Le(text);
    std::string bytes;
    if (cd.convert(utf16, 0, bytes) != utf16.size())
        return std::nullopt;
    // glibc's table maps some characters one way only (U+2014 is written as the code of U+2015).
    if (utf16FromCp932(bytes) != text)
        return std::nullopt;
    return bytes;
}

} // namespace pravelo
