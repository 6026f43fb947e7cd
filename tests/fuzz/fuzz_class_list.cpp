// Any bytes as a class list: the rows read are well formed, and what was read, written again as a
// spreadsheet would (commas or tabs, quoted), reads back the same.
#include "FuzzRequire.h"
#include "base/Text.h"
#include "collect/ClassList.h"
#include "settings/CollectSettings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pravelo;

namespace {

using fuzz::require;

// Doubles each quote and wraps the whole, so a"b becomes "a""b". With every name quoted, a
// separator inside one cannot end its field.
std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

void checkWellFormed(const ClassList &list, std::size_t bytes) {
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        const ClassListEntry &entry = list.entries[i];
        require(entry.seat >= 1 && entry.seat <= kMaxSeat, "a seat out of range");
        // Strictly rising seats also rule out duplicates, so comparing neighbours is enough.
        require(i == 0 || list.entries[i - 1].seat < entry.seat, "seats not in order or given twice");
        require(isValidUtf8(entry.name), "a name that is not UTF-8");
        // Without the cast, UTF-8 bytes from 0x80 up could be negative and count as control
        // characters.
        require(std::none_of(entry.name.begin(), entry.name.end(),
                             [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; }),
                "a control character in a name");
        require(entry.name.empty() || (entry.name.front() != ' ' && entry.name.back() != ' '),
                "blanks around a name");
        // Compares addresses: find must give the entry in the list itself, not an equal copy.
        require(list.find(entry.seat) == &entry, "find misses a seat");
    }
    int last = 0;
    for (const SkippedRow &row : list.skipped) {
        require(row.line > last, "skipped rows not in order");
        require(std::size_t(row.line) <= bytes + 1, "a skipped row past the end");
        require(!row.reason.empty() && isValidUtf8(row.reason), "a skipped row without a reason");
        last = row.line;
    }
}

// Only the entries are written, under a header row. Skipped and blank rows of the input are left
// out, so the second reading must report none.
void checkRoundTrip(const ClassList &list, char separator, bool bom) {
    std::string text = bom ? "\xEF\xBB\xBF" : "";
    text += std::string("番号") + separator + "氏名\r\n";
    for (const ClassListEntry &entry : list.entries)
        text += std::to_string(entry.seat) + separator + quoted(entry.name) + "\r\n";
    const ClassList again = parseClassList(text);
    require(again.entries == list.entries, "the list written again reads differently");
    require(again.skipped.empty() && again.blankRows == 0, "the list written again has bad rows");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const ClassList list = parseClassList(bytes);
    checkWellFormed(list, size);
    // The two calls cover both separators and a text with and without a BOM.
    checkRoundTrip(list, ',', false);
    checkRoundTrip(list, '\t', true);
    return 0;
}
