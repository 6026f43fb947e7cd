/*
 * Reads a hand-in folder in two steps. Listing touches the disk and yields plain entries;
 * classifying works on those entries alone, so it needs no file system. Classifying drops what is
 * not a picture by name, sets empty files apart, and sorts the rest into lists by the kind read
 * from the name. Times travel as fixed-width text throughout, which lets them be compared as
 * strings.
 */
#include "collect/HandInFolder.h"

#include "base/AppError.h"
#include "base/Text.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>
#include <tuple>

namespace pravelo {

namespace fs = std::filesystem;

namespace {

// Year-first text of fixed width sorts in time order, and an empty time comes before every other.
// The number and then the file name settle ties, so pictures of the same second keep a stable
// order.
bool byTime(const FoundPicture &a, const FoundPicture &b) {
    return std::tie(a.time, a.parts.number, a.fileName) < std::tie(b.time, b.parts.number, b.fileName);
}

bool bySeat(const FoundPicture &a, const FoundPicture &b) {
    return std::tie(a.parts.year, a.parts.group, a.parts.seat) <
               std::tie(b.parts.year, b.parts.group, b.parts.seat) ||
           (std::tie(a.parts.year, a.parts.group, a.parts.seat) ==
                std::tie(b.parts.year, b.parts.group, b.parts.seat) &&
            byTime(a, b));
}

// strftime returns the characters written without the terminator, and the pattern gives 15 for a
// four-digit year. Any other result counts as an unknown time and gives an empty string.
std::string clockOf(fs::file_time_type time) {
    const auto system =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(time));
    const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &seconds) != 0)
        return {};
#else
    if (!localtime_r(&seconds, &local))
        return {};
#endif
    char text[32];
    if (std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local) != 15)
        return {};
    return text;
}

} // namespace

FolderContents classifyEntries(const std::vector<FolderEntry> &entries) {
    FolderContents contents;
    for (const FolderEntry &entry : entries) {
        if (entry.name.empty() || entry.name.front() == '.' || !entry.regularFile)
            continue;
        const std::optional<HandInFileNameParts> parts = readHandInFileName(entry.name);
        if (!parts)
            continue;
        // Tested after the name, so an empty file that is no picture by name is dropped and not
        // reported as unreadable.
        if (entry.size == 0) {
            contents.unreadable.push_back({entry.name, "空のファイルです"});
            continue;
        }
        FoundPicture picture{entry.name, *parts, parts->clock.empty() ? entry.modified : parts->clock,
                             entry.size};
        switch (parts->kind) {
        case HandInNameKind::Seat:
            contents.handIns.push_back(std::move(picture));
            break;
        case HandInNameKind::Nobody:
            contents.nobody.push_back(std::move(picture));
            break;
        case HandInNameKind::OtherName:
            contents.otherNames.push_back(std::move(picture));
            break;
        }
    }
    // A directory is listed in no particular order, so each list is sorted here before anyone sees
    // it.
    std::sort(contents.handIns.begin(), contents.handIns.end(), bySeat);
    std::sort(contents.nobody.begin(), contents.nobody.end(), byTime);
    std::sort(contents.otherNames.begin(), contents.otherNames.end(), byTime);
    std::sort(contents.unreadable.begin(), contents.unreadable.end(),
              [](const UnreadablePicture &a, const UnreadablePicture &b) { return a.fileName < b.fileName; });
    return contents;
}

std::vector<FolderEntry> listFolder(const fs::path &folder) {
    std::vector<FolderEntry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // The error-code form of increment does not throw: on failure the loop stops and the error is
    // still set for the test below, so a listing broken off halfway is not returned as complete.
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        FolderEntry entry;
        entry.name = utf8FromPath(it->path().filename());
        std::error_code detail;
        entry.regularFile = it->is_regular_file(detail);
        if (entry.regularFile) {
            const std::uintmax_t size = it->file_size(detail);
            // A failed file_size returns the largest possible number; 0 instead makes
            // classifyEntries list the file as unreadable.
            entry.size = detail ? 0 : size;
            const fs::file_time_type time = it->last_write_time(detail);
            if (!detail)
                entry.modified = clockOf(time);
        }
        entries.push_back(std::move(entry));
    }
    if (error)
        throw AppError("フォルダ " + nativeUtf8(folder) + " を読み込めません。" + error.message());
    return entries;
}

} // namespace pravelo
