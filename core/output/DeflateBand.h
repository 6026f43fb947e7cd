#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pravelo {

// Raw deflate (RFC 1951) of one band of a file's bytes, made for the speed of a screenshot's save: greedy
// matches of 4 bytes and more found through a hash table of one position per entry (no chains, no lazy
// matching), in blocks with Huffman codes of their own. A band starts with no history and ends on a byte
// boundary, so bands compressed at the same time on several cores follow each other in one stream.
class DeflateBand {
public:
    DeflateBand();

    // Starts a new band: forgets the history and any bits not yet written.
    void reset();
    // Compresses input[begin, end); input[0, begin) is the end of what this band was given before, which
    // matches may reach back into (32 KiB at most). Appends the stream's whole bytes to out; the bits of a
    // byte not yet full wait for the next call.
    void add(const std::uint8_t *input, std::size_t begin, std::size_t end, std::vector<std::uint8_t> &out);
    // Tells that the caller moved its bytes `by` places towards the front of its buffer (dropping the first
    // `by`), so that a band needs a buffer of its last 32 KiB and one step only.
    void slide(std::size_t by) { m_offset += by; }
    // Ends the band on a byte boundary. `last`: the stream's final block; otherwise an empty stored block (as
    // zlib's Z_SYNC_FLUSH writes), after which the next band's blocks follow.
    void finish(bool last, std::vector<std::uint8_t> &out);

private:
    void writeBlock(bool last, std::vector<std::uint8_t> &out);

    std::vector<std::uint32_t> m_table;   // hash of 4 bytes -> the last position that had them
    std::vector<std::uint32_t> m_symbols; // the block's literals and matches, as the parse found them
    std::size_t m_symbolCount = 0;
    std::size_t m_offset =
        0; // bytes slid out of the caller's buffer: a position in the band is this plus the index
    std::uint32_t m_literalCounts[286];
    std::uint32_t m_distanceCounts[30];
    std::uint64_t m_bits = 0;
    int m_bitCount = 0;
};

} // namespace pravelo
