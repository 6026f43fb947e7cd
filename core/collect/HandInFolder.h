#pragma once

#include "output/HandInName.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pravelo {

// One entry of a folder as listed: its name (UTF-8), whether it is a plain file, its size and the local time
// it was last written ("yyyymmdd-hhnnss", empty when unknown).
struct FolderEntry {
    std::string name;
    bool regularFile = false;
    std::uintmax_t size = 0;
    std::string modified;
};

// A picture found in the folder: its name read back, and the time it is sorted and shown by (the press time
// of its name, else the time it was written).
struct FoundPicture {
    std::string fileName;
    HandInFileNameParts parts;
    std::string time; // "yyyymmdd-hhnnss", or empty
    std::uintmax_t size = 0;
};

struct UnreadablePicture {
    std::string fileName;
    std::string reason; // in Japanese
};

// What a hand-in folder holds, sorted: hand-ins by year, class and seat as numbers, then by time; the
// others by time.
struct FolderContents {
    std::vector<FoundPicture> handIns;
    std::vector<FoundPicture> nobody;     // 無記名
    std::vector<FoundPicture> otherNames; // pictures whose name has another shape
    std::vector<UnreadablePicture> unreadable;
};

// Sorts entries into pictures. Dot names (temporary files of a hand-in under way, notes), folders and files
// that are not .png/.jpg/.jpeg are left out silently; an empty picture file is unreadable.
FolderContents classifyEntries(const std::vector<FolderEntry> &entries);

// The folder's entries, read only: nothing is written, renamed or held open there. AppError
// "フォルダ <path> を読み込めません。<reason>" when it cannot be listed; an entry whose details cannot be
// read is listed as a file of size 0.
std::vector<FolderEntry> listFolder(const std::filesystem::path &folder);

} // namespace pravelo
