/*
 * Finds and deletes temporary files that an interrupted write left in a folder. removeLeftovers
 * lists the regular files with their ages, leftoverNames picks among them by age and name pattern,
 * and each picked name is joined to the folder again for deletion. The choice itself works on
 * names and ages alone, without touching the disk.
 */
#include "base/Leftovers.h"

#include "base/Text.h"

#include <algorithm>
#include <system_error>

namespace pravelo {

namespace {

bool isLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The name a temporary name stands for; empty when it is not an AtomicFile temporary name.
std::string_view replacedName(std::string_view name) {
    constexpr std::string_view kEnd = ".tmp";
    constexpr std::size_t kHex = 8;
    // The shortest match is 15 characters: two dots, one name character, eight digits and ".tmp".
    // The check also keeps the subtraction below from wrapping.
    if (name.size() < 1 + 1 + 1 + kHex + kEnd.size() || name.front() != '.' || !name.ends_with(kEnd))
        return {};
    // Counted from the end, since the replaced name may hold dots itself: ".a.jpg.0123abcd.tmp"
    // has 19 characters, so dot is 6 and "a.jpg" is returned.
    const std::size_t dot = name.size() - kEnd.size() - kHex - 1;
    if (name[dot] != '.' || !isLowerHex(name.substr(dot + 1, kHex)))
        return {};
    return name.substr(1, dot - 1);
}

bool isNewFileName(std::string_view name) {
    constexpr std::string_view kStart = ".pravelo-";
    constexpr std::string_view kEnd = ".tmp";
    return name.size() == kStart.size() + 16 + kEnd.size() && name.starts_with(kStart) &&
           name.ends_with(kEnd) && isLowerHex(name.substr(kStart.size(), 16));
}

} // namespace

std::vector<std::string> leftoverNames(const std::vector<LeftoverEntry> &entries, std::string_view onlyFor) {
    std::vector<std::string> names;
    for (const LeftoverEntry &entry : entries) {
        // A file dated in the future has a negative age and is kept.
        if (entry.age <= kLeftoverAge)
            continue;
        const std::string_view replaced = replacedName(entry.name);
        // With onlyFor set, the names isNewFileName accepts stay, as they don't tell which file
        // they were for.
        const bool ours =
            onlyFor.empty() ? !replaced.empty() || isNewFileName(entry.name) : replaced == onlyFor;
        if (ours)
            names.push_back(entry.name);
    }
    return names;
}

std::size_t removeLeftovers(const std::filesystem::path &folder, std::string_view onlyFor) {
    namespace fs = std::filesystem;
    std::vector<LeftoverEntry> entries;
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError))
            continue;
        const auto written = it->last_write_time(entryError);
        if (entryError)
            continue;
        entries.push_back({utf8FromPath(it->path().filename()),
                           std::chrono::duration_cast<std::chrono::seconds>(now - written)});
    }
    std::size_t removed = 0;
    // Deletion waits until the listing is over, so the folder doesn't change under the iterator.
    for (const std::string &name : leftoverNames(entries, onlyFor)) {
        std::error_code removeError;
        if (fs::remove(folder / pathFromUtf8(name), removeError))
            ++removed;
    }
    return removed;
}

} // namespace pravelo
