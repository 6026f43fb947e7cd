// Any bytes as the names in a hand-in folder and a class list: every name the rule writes reads back and
// writes again to itself, and the folder's reading, the box, the cover, its pages and the record never fail.
#include "FuzzRequire.h"
#include "base/Text.h"
#include "collect/ClassList.h"
#include "collect/Collection.h"
#include "collect/CoverSheet.h"
#include "collect/GradeBook.h"
#include "output/HandInName.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace pravelo;

namespace {

using fuzz::require;

// Right for 0 to 99 only: 7 gives "07".
std::string twoDigits(int value) {
    return std::string(1, char('0' + value / 10)) + char('0' + value % 10);
}

// A real clock text from four bytes.
std::string clockFrom(const std::string &bytes, std::size_t at) {
    // Bytes past the end count as 0, so even an empty input gives a valid clock, 20270101-000000.
    const auto byte = [&](std::size_t i) {
        return at + i < bytes.size() ? (unsigned char)bytes[at + i] : 0u;
    };
    // Days stop at 28 so that every month has them. The fourth byte gives both minutes and
    // seconds: 125 becomes minute 5 and second 25.
    return "2027" + twoDigits(int(byte(0) % 12) + 1) + twoDigits(int(byte(1) % 28) + 1) + "-" +
           twoDigits(int(byte(2) % 24)) + twoDigits(int(byte(3) % 60)) + twoDigits(int(byte(3) / 5 % 60));
}

void checkReadBack(const std::string &line, const std::string &clock, int number,
                   const std::string &extension) {
    const std::string fileName = handInFileName(line, clock, extension, number);
    const std::optional<HandInFileNameParts> parts = readHandInFileName(fileName);
    require(parts.has_value(), "a name the rule wrote is no picture");
    require(parts->clock == clock, "the press time did not read back");
    require(parts->number == number, "the -n did not read back");
    require(parts->extension == extension, "the extension did not read back");
    // Writes from the name part that was read, not from the line: the rule may alter a line to
    // make it fit a file name, but its own result has to come back unchanged.
    require(handInFileName(parts->namePart, parts->clock, parts->extension, parts->number) == fileName,
            "the name read back does not write the same file name");
    if (parts->kind == HandInNameKind::Seat)
        require(parts->namePart.ends_with(parts->name), "the seat's name is not the end of the name part");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    // Lines up to a NUL are names and name lines; what follows is the class list.
    const std::size_t nul = bytes.find('\0');
    const std::string names = bytes.substr(0, nul);
    // The check for npos is needed because npos + 1 wraps to 0 and would take the whole input as
    // the class list.
    const std::string listBytes = nul == std::string::npos ? std::string() : bytes.substr(nul + 1);

    std::vector<FolderEntry> entries;
    std::size_t start = 0;
    int index = 0;
    // The <= lets an empty input still give one empty line; after the last line start is size + 1
    // and the loop ends. Each line adds two entries, so 200 entries are at most 100 lines.
    while (start <= names.size() && entries.size() < 200) {
        const std::size_t end = std::min(names.find('\n', start), names.size());
        const std::string line = names.substr(start, end - start);
        const std::string clock = clockFrom(bytes, start);
        // The cycles of 4, 3, 5, 7 and 2 taken from index repeat together only after 420 lines, so
        // no two lines of a run share the same combination.
        const int number = 1 + index % 4;
        const std::string extension = index % 3 == 0 ? ".png" : index % 3 == 1 ? ".jpg" : ".JPEG";
        checkReadBack(line, clock, number, extension);
        // The line as a file name of its own, and as the rule names it.
        entries.push_back(FolderEntry{utf8FromUtf16(utf16FromUtf8(line)), index % 5 != 4,
                                      std::uintmax_t(index % 7), index % 2 ? clock : ""});
        entries.push_back(FolderEntry{handInFileName(line, clock, extension, number), true, 100, ""});
        start = end + 1;
        ++index;
    }

    const FolderContents contents = classifyEntries(entries);
    std::optional<ClassList> list;
    // No list at all and a list without entries are different cases, so list stays unset when no
    // bytes follow the NUL.
    if (!listBytes.empty())
        list = parseClassList(listBytes);
    // The cut at 40 counts bytes and may split a UTF-8 character; the summary must be valid UTF-8
    // all the same.
    Collection collection = collectPictures(contents, list, names.substr(0, 40), clockFrom(bytes, 0));
    if (!contents.handIns.empty())
        markUnreadable(collection, contents.handIns.front().fileName, "読めません");
    require(isValidUtf8(collectionSummary(collection)), "the summary is not UTF-8");
    const CoverTable table = coverTable(collection);
    std::size_t rows = 0;
    // The input's size varies the last argument from 0 to 399, so page breaks fall in different
    // places.
    for (const CoverPage &page : splitCover(table, 6720, int(size % 400)))
        for (const CoverRow &row : page.rows)
            rows += row.name.ends_with(" (続き)") && row.kind == CoverRowKind::Heading ? 0 : 1;
    // A heading repeated on the next page ends in " (続き)" and was not counted above, so the sum
    // must equal the table's rows exactly.
    require(rows == table.rows.size(), "a cover row was lost or doubled between pages");
    require(gradeBookCsv(collection).starts_with("\xEF\xBB\xBF"), "the record has no BOM");
    require(gradeBookFileName(collection).ends_with(".csv"), "the record's name lost its extension");
    // The result is dropped; the call only has to return without failing.
    printOrder(collection);
    return 0;
}
