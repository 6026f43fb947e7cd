#include "output/PngWriter.h"

#include "base/AppError.h"
#include "output/DeflateBand.h"
#include "output/PngKernels.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <utility>
#include <zlib.h>

namespace pravelo {

namespace {

// Below this many pixels a second thread costs more than it saves.
constexpr std::ptrdiff_t kSplitPixels = 512 * 512;
// Filtered bytes handed to the source, filtered and compressed at a time: still in the cache when read.
constexpr std::size_t kStepBytes = 64 * 1024;
// What a match may reach back into.
constexpr std::size_t kHistoryBytes = 32 * 1024;
// Data of an IDAT chunk: small enough that the upper band's file starts reaching the disk early.
constexpr std::size_t kIdatBytes = 64 * 1024;
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// zlib header: deflate with a 32 KiB window, no dictionary, "fastest" (FLEVEL 0); a multiple of 31.
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};
constexpr std::size_t kHeaderBytes = 8 + 12 + 13;

void put32(std::uint8_t *at, std::uint32_t value) {
    at[0] = std::uint8_t(value >> 24);
    at[1] = std::uint8_t(value >> 16);
    at[2] = std::uint8_t(value >> 8);
    at[3] = std::uint8_t(value);
}

void append32(std::vector<std::uint8_t> &file, std::uint32_t value) {
    std::uint8_t bytes[4];
    put32(bytes, value);
    file.insert(file.end(), bytes, bytes + 4);
}

void appendChunk(std::vector<std::uint8_t> &file, const char *type, const std::uint8_t *data,
                 std::size_t size) {
    append32(file, std::uint32_t(size));
    const std::size_t typeAt = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data, data + size);
    append32(file, std::uint32_t(crc32(0, file.data() + typeAt, uInt(4 + size))));
}

// The compressed stream cut into IDAT chunks as it comes.
class IdatChunks {
public:
    explicit IdatChunks(std::vector<std::uint8_t> &file) : m_file(file), m_closedEnd(file.size()) {}

    void append(const std::uint8_t *data, std::size_t size) {
        while (size > 0) {
            if (!m_open) {
                m_start = m_file.size();
                append32(m_file, 0); // the length, once known
                static constexpr std::uint8_t kType[4] = {'I', 'D', 'A', 'T'};
                m_file.insert(m_file.end(), kType, kType + 4);
                m_crc = crc32(0, kType, 4);
                m_open = true;
            }
            const std::size_t room = kIdatBytes - (m_file.size() - m_start - 8);
            const std::size_t take = std::min(room, size);
            m_file.insert(m_file.end(), data, data + take);
            m_crc = crc32(m_crc, data, uInt(take));
            data += take;
            size -= take;
            if (take == room)
                close();
        }
    }
    void close() {
        if (!m_open)
            return;
        put32(m_file.data() + m_start, std::uint32_t(m_file.size() - m_start - 8));
        append32(m_file, std::uint32_t(m_crc));
        m_open = false;
        m_closedEnd = m_file.size();
    }
    // The end of the last whole chunk: bytes before it are final.
    std::size_t closedEnd() const { return m_closedEnd; }

private:
    std::vector<std::uint8_t> &m_file;
    std::size_t m_start = 0;
    std::size_t m_closedEnd;
    uLong m_crc = 0;
    bool m_open = false;
};

} // namespace

struct PngWriter::Band {
    DeflateBand deflate;
    std::vector<std::uint8_t> window;     // the last 32 KiB filtered, then the step being compressed
    std::vector<std::uint8_t> compressed; // whole bytes of the stream not yet in a chunk
    std::vector<std::uint8_t> chunks;     // the lower band's IDAT chunks
    std::uint32_t adler = 1;
    std::size_t bytes = 0; // filtered bytes, for joining the checksums
    std::exception_ptr error;

    // Rows first .. last - 1, filtered and compressed into `out`; the first row's filter needs no row
    // above, so no band reads a row another band's source writes. `stepDone` runs after each step.
    template <typename AfterStep>
    void compress(const Image &picture, int first, int last, bool final, const RowSource &rows,
                  IdatChunks &out, AfterStep stepDone) {
        const std::size_t rowBytes = 1 + 3 * std::size_t(picture.width());
        const int rowsPerStep = int(std::max<std::size_t>(1, kStepBytes / rowBytes));
        bytes = std::size_t(last - first) * rowBytes;
        window.resize(kHistoryBytes + std::size_t(rowsPerStep) * rowBytes);
        compressed.clear();
        deflate.reset();
        adler = 1;
        std::size_t held = 0; // history at the front of the window
        for (int y = first; y < last;) {
            const int count = std::min(rowsPerStep, last - y);
            if (rows)
                rows(y, count);
            for (int row = y; row < y + count; ++row)
                filterPngRow(window.data() + held + std::size_t(row - y) * rowBytes, picture.row(row),
                             row == first ? nullptr : picture.row(row - 1), picture.width());
            const std::size_t end = held + std::size_t(count) * rowBytes;
            adler = adler32Of(adler, window.data() + held, end - held);
            deflate.add(window.data(), held, end, compressed);
            out.append(compressed.data(), compressed.size());
            compressed.clear();
            stepDone();
            y += count;
            // The window's last 32 KiB move to its front for the next step's matches.
            held = std::min(end, kHistoryBytes);
            std::memmove(window.data(), window.data() + end - held, held);
            deflate.slide(end - held);
        }
        deflate.finish(final, compressed);
        out.append(compressed.data(), compressed.size());
        compressed.clear();
    }
};

PngWriter::PngWriter() : m_upper(std::make_unique<Band>()), m_lower(std::make_unique<Band>()) {}

PngWriter::~PngWriter() = default;

void PngWriter::prepare() {
    m_worker.ensureStarted();
}

void PngWriter::encode(const Image &picture, std::vector<std::uint8_t> &out, const RowSource &rows,
                       const ByteSink &early) {
    if (picture.isNull())
        throw AppError("空の画像は保存できません。");
    try {
        out.clear();
        out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
        std::uint8_t header[13] = {};
        put32(header, std::uint32_t(picture.width()));
        put32(header + 4, std::uint32_t(picture.height()));
        header[8] = 8; // bits per sample
        header[9] = 2; // RGB
        appendChunk(out, "IHDR", header, sizeof header);

        // Asked once: each call reads /sys.
        static const unsigned cores = std::thread::hardware_concurrency();
        const int height = picture.height();
        int cut = height;
        m_lower->chunks.clear();
        IdatChunks lowerChunks(m_lower->chunks);
        if (cores > 1 && height >= 2 && std::ptrdiff_t(picture.width()) * height >= kSplitPixels) {
            const bool started = m_worker.start([&, middle = height / 2] {
                try {
                    m_lower->compress(picture, middle, height, true, rows, lowerChunks, [] {});
                } catch (...) {
                    m_lower->error = std::current_exception();
                }
            });
            if (started)
                cut = height / 2;
        }

        IdatChunks upperChunks(out);
        upperChunks.append(kZlibHeader, sizeof kZlibHeader);
        std::size_t sent = kHeaderBytes;
        std::exception_ptr upperError;
        try {
            m_upper->compress(picture, 0, cut, cut == height, rows, upperChunks, [&] {
                if (early && upperChunks.closedEnd() > sent) {
                    early(sent, out.data() + sent, upperChunks.closedEnd() - sent);
                    sent = upperChunks.closedEnd();
                }
            });
        } catch (...) {
            upperError = std::current_exception();
        }
        if (cut < height) {
            m_worker.wait();
            if (!upperError)
                upperError = std::exchange(m_lower->error, nullptr);
        }
        if (upperError)
            std::rethrow_exception(upperError);

        std::uint8_t checksum[4];
        if (cut < height) {
            put32(checksum,
                  std::uint32_t(adler32_combine(m_upper->adler, m_lower->adler, z_off_t(m_lower->bytes))));
            upperChunks.close();
            lowerChunks.append(checksum, sizeof checksum);
            lowerChunks.close();
            out.insert(out.end(), m_lower->chunks.begin(), m_lower->chunks.end());
        } else {
            put32(checksum, std::uint32_t(m_upper->adler));
            upperChunks.append(checksum, sizeof checksum);
            upperChunks.close();
        }
        static constexpr std::uint8_t kNoData[1] = {};
        appendChunk(out, "IEND", kNoData, 0);
    } catch (const std::bad_alloc &) {
        out.clear();
        throw AppError("PNG 形式に変換できません。メモリが足りません。");
    }
}

} // namespace pravelo
