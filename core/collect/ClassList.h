#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pravelo {

inline constexpr std::string_view kClassListFileName = "名簿.csv";

struct ClassListEntry {
    int seat = 0;
    std::string name; // empty: the list gives the seat alone

    friend bool operator==(const ClassListEntry &, const ClassListEntry &) = default;
};

// A row the list could not use: where it starts (1 is the file's first line) and why, in Japanese.
struct SkippedRow {
    int line = 0;
    std::string reason;

    friend bool operator==(const SkippedRow &, const SkippedRow &) = default;
};

enum class ClassListEncoding { Utf8, Utf8Bom, Utf16LeBom, Cp932 };

// Who should hand in: seats with names from a spreadsheet's file, or seats 1 to n from a count.
struct ClassList {
    std::vector<ClassListEntry> entries; // by seat, each seat once
    std::vector<SkippedRow> skipped;
    int blankRows = 0;
    ClassListEncoding encoding = ClassListEncoding::Utf8;

    // Seats 1 to `count`, without names.
    static ClassList seats(int count);
    const ClassListEntry *find(int seat) const;
};

// A class list as a spreadsheet saves it: rows of seat number and name, a header row allowed (whose "番"/
// "番号"/"出席番号" and "氏名"/"名前" columns are then used, in any order), fields separated by commas or
// tabs and quoted as spreadsheets quote them. UTF-8 with or without a BOM, UTF-16LE with a BOM ("Unicode
// text"), or else CP932, as spreadsheets write in Japan: bytes that are not valid UTF-8 are read as CP932. A
// seat may be written in full-width digits or end in "番"; blank rows are counted, and rows without a seat
// from 1 to kMaxSeat, a seat given twice or an unclosed quote are skipped with their reason, the rest read
// on.
ClassList parseClassList(std::string_view bytes);

// Files larger than this are no class list.
inline constexpr std::size_t kMaxClassListBytes = 1 << 20;

struct ClassListFile {
    std::optional<ClassList> list;
    std::string problem; // why the file could not be read, in Japanese; empty when it was
};

// Reads the file; never writes anything.
ClassListFile readClassListFile(const std::filesystem::path &file);

} // namespace pravelo
