#include "output/DeflateBand.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace pravelo {

namespace {

constexpr int kHashBits = 15;
constexpr std::size_t kWindow = 32768;
constexpr std::size_t kMinMatch = 4;
constexpr std::size_t kMaxMatch = 258;
// Symbols per block: enough that the codes' header (under 100 bytes) costs nothing, few enough that a block
// follows the picture's content as it changes down the page.
constexpr std::size_t kBlockSymbols = 1 << 16;
// Room a block must have left for the parse to go on in it.
constexpr std::size_t kMinRoom = 16;
constexpr std::uint32_t kMatchFlag = 0x80000000u;
constexpr int kEndOfBlock = 256;

struct CodeTables {
    std::array<std::uint8_t, 256> lengthCode{};   // match length - 3 -> length code (0..28)
    std::array<std::uint8_t, 512> distanceCode{}; // zlib's split table: distance - 1 below 256, then by 128s
    std::array<std::uint16_t, 29> lengthBase{};
    std::array<std::uint8_t, 29> lengthExtra{};
    std::array<std::uint16_t, 30> distanceBase{};
    std::array<std::uint8_t, 30> distanceExtra{};

    CodeTables() {
        int length = 0;
        for (int code = 0; code < 28; ++code) {
            lengthExtra[std::size_t(code)] = std::uint8_t(code < 8 ? 0 : (code - 4) / 4);
            lengthBase[std::size_t(code)] = std::uint16_t(length);
            for (int n = 0; n < 1 << lengthExtra[std::size_t(code)]; ++n)
                lengthCode[std::size_t(length++)] = std::uint8_t(code);
        }
        // 258 has a code of its own rather than the last of code 27's range.
        lengthCode[255] = 28;
        lengthBase[28] = 255;
        lengthExtra[28] = 0;
        int distance = 0;
        for (int code = 0; code < 30; ++code) {
            distanceExtra[std::size_t(code)] = std::uint8_t(code < 4 ? 0 : (code - 2) / 2);
            distanceBase[std::size_t(code)] = std::uint16_t(distance);
            for (int n = 0; n < 1 << distanceExtra[std::size_t(code)]; ++n, ++distance) {
                if (distance < 256)
                    distanceCode[std::size_t(distance)] = std::uint8_t(code);
                else
                    distanceCode[std::size_t(256 + (distance >> 7))] = std::uint8_t(code);
            }
        }
    }

    int codeOfDistance(std::uint32_t distanceMinus1) const {
        return distanceMinus1 < 256 ? distanceCode[distanceMinus1]
                                    : distanceCode[256 + (distanceMinus1 >> 7)];
    }
};

const CodeTables kTables;

std::uint32_t load32(const std::uint8_t *p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::uint64_t load64(const std::uint8_t *p) {
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::uint32_t hashOf(std::uint32_t fourBytes) {
    return (fourBytes * 0x9E3779B1u) >> (32 - kHashBits);
}

// Bytes equal at a and b, up to max. b is before a, so reading b never passes a's end.
std::size_t matchLength(const std::uint8_t *a, const std::uint8_t *b, std::size_t max) {
    std::size_t n = 0;
    while (n + 8 <= max) {
        const std::uint64_t difference = load64(a + n) ^ load64(b + n);
        if (difference) {
            // The first differing byte is the lowest set one on a little-endian machine, the highest
            // otherwise.
            if constexpr (std::endian::native == std::endian::little)
                return n + std::size_t(__builtin_ctzll(difference)) / 8;
            else
                return n + std::size_t(__builtin_clzll(difference)) / 8;
        }
        n += 8;
    }
    while (n < max && a[n] == b[n])
        ++n;
    return n;
}

// Code lengths of an optimal prefix code over counts[0, n), none longer than maxBits; a symbol never seen
// gets 0. The caller gives at least two symbols a count, as decoders want a complete code.
void buildLengths(const std::uint32_t *counts, int n, int maxBits, std::uint8_t *lengths) {
    std::array<std::uint32_t, 2 * 286> weight{};
    std::array<std::uint16_t, 2 * 286> parent{};
    std::array<std::uint16_t, 286> symbols{};
    int leaves = 0;
    for (int s = 0; s < n; ++s) {
        lengths[s] = 0;
        if (counts[s])
            symbols[std::size_t(leaves++)] = std::uint16_t(s);
    }
    std::sort(symbols.begin(), symbols.begin() + leaves, [&](std::uint16_t a, std::uint16_t b) {
        return counts[a] < counts[b] || (counts[a] == counts[b] && a < b);
    });
    for (int i = 0; i < leaves; ++i)
        weight[std::size_t(i)] = counts[symbols[std::size_t(i)]];
    // Two queues: the sorted leaves, and the inner nodes, whose weights come out in order as they are made.
    int nextLeaf = 0, nextInner = leaves, made = leaves;
    const auto takeLightest = [&] {
        if (nextLeaf < leaves &&
            (nextInner >= made || weight[std::size_t(nextLeaf)] <= weight[std::size_t(nextInner)]))
            return nextLeaf++;
        return nextInner++;
    };
    while (made < 2 * leaves - 1) {
        const int a = takeLightest();
        const int b = takeLightest();
        weight[std::size_t(made)] = weight[std::size_t(a)] + weight[std::size_t(b)];
        parent[std::size_t(a)] = parent[std::size_t(b)] = std::uint16_t(made);
        ++made;
    }
    // Depths from the root down (a parent is always made after its children); reuse `weight` for them.
    std::array<int, 286> perLength{};
    weight[std::size_t(2 * leaves - 2)] = 0;
    for (int i = 2 * leaves - 3; i >= 0; --i) {
        weight[std::size_t(i)] = weight[parent[std::size_t(i)]] + 1;
        if (i < leaves)
            ++perLength[std::min<std::size_t>(weight[std::size_t(i)], std::size_t(maxBits))];
    }
    // Leaves cut to maxBits overfill the code; move leaves down a level until it is exactly full again.
    std::uint32_t total = 0;
    for (int bits = maxBits; bits > 0; --bits)
        total += std::uint32_t(perLength[std::size_t(bits)]) << (maxBits - bits);
    while (total > (1u << maxBits)) {
        --perLength[std::size_t(maxBits)];
        for (int bits = maxBits - 1; bits > 0; --bits) {
            if (perLength[std::size_t(bits)]) {
                --perLength[std::size_t(bits)];
                perLength[std::size_t(bits + 1)] += 2;
                break;
            }
        }
        --total;
    }
    // The rarest symbols take the longest codes.
    int leaf = 0;
    for (int bits = maxBits; bits > 0; --bits)
        for (int i = 0; i < perLength[std::size_t(bits)]; ++i)
            lengths[symbols[std::size_t(leaf++)]] = std::uint8_t(bits);
}

// Canonical codes for the lengths, bit-reversed: deflate sends a code's first bit first into the low end of
// each byte.
void buildCodes(const std::uint8_t *lengths, int n, std::uint16_t *codes) {
    int perLength[16] = {};
    for (int s = 0; s < n; ++s)
        ++perLength[lengths[s]];
    perLength[0] = 0;
    int next[16] = {};
    int code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + perLength[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int s = 0; s < n; ++s) {
        const int bits = lengths[s];
        if (!bits)
            continue;
        int forward = next[bits]++;
        int reversed = 0;
        for (int i = 0; i < bits; ++i, forward >>= 1)
            reversed = reversed << 1 | (forward & 1);
        codes[s] = std::uint16_t(reversed);
    }
}

// Run-length form of code lengths (RFC 1951 3.2.7): 16 repeats the previous length 3-6 times, 17 and 18
// give 3-10 and 11-138 zeros. Each entry is symbol | extra value << 8.
void runLengths(const std::uint8_t *lengths, int n, std::vector<std::uint16_t> &out, std::uint32_t *counts) {
    for (int i = 0; i < n;) {
        const std::uint8_t length = lengths[i];
        int run = 1;
        while (i + run < n && lengths[i + run] == length)
            ++run;
        i += run;
        if (length == 0) {
            while (run >= 11) {
                const int take = std::min(run, 138);
                out.push_back(std::uint16_t(18 | (take - 11) << 8));
                ++counts[18];
                run -= take;
            }
            if (run >= 3) {
                out.push_back(std::uint16_t(17 | (run - 3) << 8));
                ++counts[17];
                run = 0;
            }
        } else {
            out.push_back(length);
            ++counts[length];
            --run;
            while (run >= 3) {
                const int take = std::min(run, 6);
                out.push_back(std::uint16_t(16 | (take - 3) << 8));
                ++counts[16];
                run -= take;
            }
        }
        for (; run > 0; --run) {
            out.push_back(length);
            ++counts[length];
        }
    }
}

// Appends bits, first bit lowest, into a buffer the caller has made room in.
class BitWriter {
public:
    BitWriter(std::uint8_t *at, std::uint64_t bits, int count) : m_at(at), m_bits(bits), m_count(count) {}

    // At most 32 bits at a time.
    void put(std::uint32_t value, int count) {
        m_bits |= std::uint64_t(value) << m_count;
        m_count += count;
        if (m_count >= 32) {
            for (int i = 0; i < 4; ++i)
                *m_at++ = std::uint8_t(m_bits >> (8 * i));
            m_bits >>= 32;
            m_count -= 32;
        }
    }
    // Writes the whole bytes; with `pad`, the last partial one too, filled with zeros.
    void flush(bool pad) {
        if (pad)
            m_count = (m_count + 7) & ~7;
        while (m_count >= 8) {
            *m_at++ = std::uint8_t(m_bits);
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    std::uint8_t *at() const { return m_at; }
    std::uint64_t bits() const { return m_bits; }
    int count() const { return m_count; }

private:
    std::uint8_t *m_at;
    std::uint64_t m_bits;
    int m_count;
};

} // namespace

DeflateBand::DeflateBand() : m_table(std::size_t(1) << kHashBits), m_symbols(kBlockSymbols) {
    reset();
}

void DeflateBand::reset() {
    std::fill(m_table.begin(), m_table.end(), 0u);
    m_symbolCount = 0;
    m_offset = 0;
    std::fill(std::begin(m_literalCounts), std::end(m_literalCounts), 0u);
    std::fill(std::begin(m_distanceCounts), std::end(m_distanceCounts), 0u);
    m_bits = 0;
    m_bitCount = 0;
}

void DeflateBand::add(const std::uint8_t *input, std::size_t begin, std::size_t end,
                      std::vector<std::uint8_t> &out) {
    std::uint32_t *table = m_table.data();
    std::size_t p = begin;
    while (p < end) {
        // One symbol per byte at most: the block takes what fits before the loop checks again.
        if (m_symbolCount + kMinRoom > kBlockSymbols)
            writeBlock(false, out);
        const std::size_t stop = std::min(end, p + (kBlockSymbols - m_symbolCount));
        std::uint32_t *symbol = m_symbols.data() + m_symbolCount;
        while (p + kMinMatch <= stop) {
            const std::uint32_t four = load32(input + p);
            std::uint32_t &slot = table[hashOf(four)];
            // Positions in the band are kept modulo 2^32; whatever an old entry points at, the bytes are
            // compared.
            const std::uint32_t here = std::uint32_t(p + m_offset);
            const std::uint32_t distance = here - slot;
            slot = here;
            if (distance - 1 < kWindow && distance <= p && load32(input + p - distance) == four) {
                const std::size_t length =
                    kMinMatch + matchLength(input + p + kMinMatch, input + p - distance + kMinMatch,
                                            std::min(kMaxMatch, end - p) - kMinMatch);
                *symbol++ = kMatchFlag | std::uint32_t(length - 3) << 15 | (distance - 1);
                ++m_literalCounts[257 + kTables.lengthCode[length - 3]];
                ++m_distanceCounts[kTables.codeOfDistance(distance - 1)];
                p += length;
                // One position near the match's end, where the next repeat of what follows is likeliest
                // found.
                if (p + 2 <= end) {
                    const std::size_t q = p - 2;
                    table[hashOf(load32(input + q))] = std::uint32_t(q + m_offset);
                }
            } else {
                *symbol++ = input[p];
                ++m_literalCounts[input[p]];
                ++p;
            }
        }
        if (stop == end) {
            for (; p < end; ++p) {
                *symbol++ = input[p];
                ++m_literalCounts[input[p]];
            }
        }
        m_symbolCount = std::size_t(symbol - m_symbols.data());
    }
}

void DeflateBand::finish(bool last, std::vector<std::uint8_t> &out) {
    if (last || m_symbolCount > 0)
        writeBlock(last, out);
    const std::size_t used = out.size();
    out.resize(used + 16);
    BitWriter writer(out.data() + used, m_bits, m_bitCount);
    if (!last) {
        writer.put(0, 3); // not final, stored
        writer.flush(true);
        writer.put(0xFFFF0000u, 32); // LEN 0, NLEN
    }
    writer.flush(true);
    out.resize(std::size_t(writer.at() - out.data()));
    m_bits = 0;
    m_bitCount = 0;
}

void DeflateBand::writeBlock(bool last, std::vector<std::uint8_t> &out) {
    ++m_literalCounts[kEndOfBlock];
    // Decoders want two codes at least in each tree, as zlib writes them.
    if (std::count_if(std::begin(m_literalCounts), std::end(m_literalCounts), [](auto c) { return c; }) < 2)
        ++m_literalCounts[m_literalCounts[0] ? 1 : 0];
    for (int s = 0; std::count_if(std::begin(m_distanceCounts), std::end(m_distanceCounts),
                                  [](auto c) { return c; }) < 2;
         ++s)
        m_distanceCounts[s] += m_distanceCounts[s] ? 0 : 1;

    std::uint8_t literalLengths[286], distanceLengths[30];
    std::uint16_t literalCodes[286] = {}, distanceCodes[30] = {};
    buildLengths(m_literalCounts, 286, 15, literalLengths);
    buildLengths(m_distanceCounts, 30, 15, distanceLengths);
    buildCodes(literalLengths, 286, literalCodes);
    buildCodes(distanceLengths, 30, distanceCodes);
    int literals = 286, distances = 30;
    while (literals > 257 && !literalLengths[literals - 1])
        --literals;
    while (distances > 1 && !distanceLengths[distances - 1])
        --distances;

    std::vector<std::uint16_t> runs;
    runs.reserve(316);
    std::uint32_t runCounts[19] = {};
    runLengths(literalLengths, literals, runs, runCounts);
    runLengths(distanceLengths, distances, runs, runCounts);
    for (int s = 0; std::count_if(std::begin(runCounts), std::end(runCounts), [](auto c) { return c; }) < 2;
         ++s)
        runCounts[s] += runCounts[s] ? 0 : 1;
    std::uint8_t runLengthsOfCodes[19];
    std::uint16_t runCodes[19] = {};
    buildLengths(runCounts, 19, 7, runLengthsOfCodes);
    buildCodes(runLengthsOfCodes, 19, runCodes);
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
    int orderCount = 19;
    while (orderCount > 4 && !runLengthsOfCodes[kOrder[orderCount - 1]])
        --orderCount;

    // A symbol takes at most 15 + 5 + 15 + 13 bits; the header well under 400 bytes.
    const std::size_t used = out.size();
    out.resize(used + m_symbolCount * 6 + 512);
    BitWriter writer(out.data() + used, m_bits, m_bitCount);
    writer.put(last ? 1 : 0, 1);
    writer.put(2, 2); // dynamic Huffman codes
    writer.put(std::uint32_t(literals - 257), 5);
    writer.put(std::uint32_t(distances - 1), 5);
    writer.put(std::uint32_t(orderCount - 4), 4);
    for (int i = 0; i < orderCount; ++i)
        writer.put(runLengthsOfCodes[kOrder[i]], 3);
    static constexpr int kRunExtraBits[3] = {2, 3, 7};
    for (const std::uint16_t run : runs) {
        const int symbol = run & 0xFF;
        writer.put(runCodes[symbol], runLengthsOfCodes[symbol]);
        if (symbol >= 16)
            writer.put(std::uint32_t(run >> 8), kRunExtraBits[symbol - 16]);
    }

    // A match's length code with its extra bits, and its distance code with its own, in one write each.
    std::uint32_t lengthBits[256];
    std::uint8_t lengthBitCount[256];
    for (int lengthMinus3 = 0; lengthMinus3 < 256; ++lengthMinus3) {
        const int code = kTables.lengthCode[std::size_t(lengthMinus3)];
        const int codeLength = literalLengths[257 + code];
        lengthBits[lengthMinus3] =
            literalCodes[257 + code] | std::uint32_t(lengthMinus3 - kTables.lengthBase[std::size_t(code)])
                                           << codeLength;
        lengthBitCount[lengthMinus3] = std::uint8_t(codeLength + kTables.lengthExtra[std::size_t(code)]);
    }
    const std::uint32_t *symbols = m_symbols.data();
    for (std::size_t i = 0; i < m_symbolCount; ++i) {
        const std::uint32_t symbol = symbols[i];
        if (!(symbol & kMatchFlag)) {
            writer.put(literalCodes[symbol], literalLengths[symbol]);
            continue;
        }
        const std::uint32_t lengthMinus3 = (symbol >> 15) & 0xFF;
        writer.put(lengthBits[lengthMinus3], lengthBitCount[lengthMinus3]);
        const std::uint32_t distanceMinus1 = symbol & 0x7FFF;
        const int distanceCode = kTables.codeOfDistance(distanceMinus1);
        const int codeLength = distanceLengths[distanceCode];
        writer.put(distanceCodes[distanceCode] |
                       (distanceMinus1 - kTables.distanceBase[std::size_t(distanceCode)]) << codeLength,
                   codeLength + kTables.distanceExtra[std::size_t(distanceCode)]);
    }
    writer.put(literalCodes[kEndOfBlock], literalLengths[kEndOfBlock]);
    writer.flush(false);
    out.resize(std::size_t(writer.at() - out.data()));
    m_bits = writer.bits();
    m_bitCount = writer.count();

    m_symbolCount = 0;
    std::fill(std::begin(m_literalCounts), std::end(m_literalCounts), 0u);
    std::fill(std::begin(m_distanceCounts), std::end(m_distanceCounts), 0u);
}

} // namespace pravelo
