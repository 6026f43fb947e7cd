/*
 * Turns a collection into the CSV text of the grade-book record and saves it in a backup folder.
 * The writer makes the folder, builds the file name and the whole text in memory, then hands both
 * to one atomic write. Only seats' names go through the quoting step, since the other columns are
 * numbers, times or fixed words.
 */
#include "collect/GradeBook.h"

#include "base/AtomicFile.h"
#include "base/Text.h"
#include "output/HandInName.h"

#include <system_error>

namespace pravelo {

namespace {

// The apostrophe goes in first, so the quoting test and the copy below see the final text. =A,"B"
// becomes '=A,"B" and, because of its comma and quotes, is written as "'=A,""B""".
std::string field(std::string text) {
    if (!text.empty() &&
        (text.front() == '=' || text.front() == '+' || text.front() == '-' || text.front() == '@'))
        text.insert(text.begin(), '\'');
    const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t'));
    if (!quote)
        return text;
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Reads the digits by position, skipping the separator at index 8: 20250407-093005 gives
// 2025/04/07 09:30:05. Text of any other length, such as the empty time of a seat without
// pictures, passes through unchanged.
std::string recordTime(const std::string &clock) {
    if (clock.size() != 15)
        return clock;
    return clock.substr(0, 4) + "/" + clock.substr(4, 2) + "/" + clock.substr(6, 2) + " " +
           clock.substr(9, 2) + ":" + clock.substr(11, 2) + ":" + clock.substr(13, 2);
}

} // namespace

std::string gradeBookCsv(const Collection &collection) {
    std::string csv = "\xEF\xBB\xBF年,組,番,氏名,枚数,最終時刻,状況\r\n";
    for (const ClassGroup &group : collection.classes) {
        // Year and class stay blank for a group that is not named, so its numbers are never
        // printed as if they were real.
        const std::string year = group.named ? std::to_string(group.year) : "";
        const std::string room = group.named ? std::to_string(group.group) : "";
        for (const SeatRow &seat : group.seats) {
            csv += year + "," + room + "," + std::to_string(seat.seat) + "," + field(seat.name) + "," +
                   std::to_string(seat.pictures.size()) + "," + recordTime(seat.lastTime()) + "," +
                   (seat.pictures.empty() ? "未提出" : "提出") + "\r\n";
        }
    }
    return csv;
}

std::string gradeBookFileName(const Collection &collection) {
    return safeFileName("回収_" + collection.folderName, "_" + collection.collectedAt + ".csv");
}

std::filesystem::path writeGradeBook(const std::filesystem::path &backupFolder,
                                     const Collection &collection) {
    std::error_code
        ignored; // a folder that cannot be made fails the write, which names the path and the reason
    std::filesystem::create_directories(backupFolder, ignored);
    const std::filesystem::path path = backupFolder / pathFromUtf8(gradeBookFileName(collection));
    const std::string csv = gradeBookCsv(collection);
    writeFileAtomically(path, reinterpret_cast<const std::uint8_t *>(csv.data()), csv.size());
    return path;
}

} // namespace pravelo
