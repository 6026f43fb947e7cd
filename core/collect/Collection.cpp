/*
 * Builds the model of a lesson's hand-ins and derives the summary text and the print order from
 * it. collectFolder lists the folder, finds a class list and passes both to collectPictures, which
 * groups the pictures by class and seat, holds the list against one class and then fills in the
 * names. markUnreadable later takes refused pictures out again, so the summary and the print order
 * must be made after it. Seats stay sorted by number and their pictures oldest first, which the
 * searches and the "newest" lookups depend on.
 */
#include "collect/Collection.h"

#include "base/Text.h"
#include "output/PagePrinter.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

namespace pravelo {

namespace fs = std::filesystem;

namespace {

// Past this, the box names no more missing seats: the cover lists them all.
constexpr std::size_t kMissingNamedInSummary = 10;

std::string seatText(const SeatRow &row) {
    std::string text = std::to_string(row.seat) + "番";
    if (!row.name.empty())
        text += " " + row.name;
    return text;
}

// Run after the list's seats are inserted, so that missing seats get names too. A seat that the
// list leaves unnamed falls back to its newest picture's name. namedByList records which source
// won, because markUnreadable may have to choose the name again.
void fillNames(ClassGroup &group, const ClassList *list) {
    for (SeatRow &row : group.seats) {
        const ClassListEntry *entry = list ? list->find(row.seat) : nullptr;
        row.namedByList = entry && !entry->name.empty();
        if (row.namedByList)
            row.name = entry->name;
        else if (!row.pictures.empty())
            row.name = row.pictures.back().parts.name;
    }
}

// Needs the seats sorted and keeps them so. With seats 1 and 3 handed in and a list of 2 and 3,
// seat 2 is inserted before 3 as missing, and 3 is only marked as on the list. A seat listed twice
// finds its own row the second time, so it is not added again.
void holdAgainst(ClassGroup &group, const ClassList &list) {
    group.listed = true;
    for (const ClassListEntry &entry : list.entries) {
        const auto at = std::lower_bound(group.seats.begin(), group.seats.end(), entry.seat,
                                         [](const SeatRow &row, int seat) { return row.seat < seat; });
        // The three flags are missing, namedByList and onList; fillNames sets the second
        // afterwards.
        if (at == group.seats.end() || at->seat != entry.seat)
            group.seats.insert(at, SeatRow{entry.seat, {}, {}, true, false, true});
        else
            at->onList = true;
    }
}

} // namespace

std::string SeatRow::lastTime() const {
    return pictures.empty() ? std::string() : pictures.back().time;
}

// A group made from the list alone has year and group 0, which must not be shown as a class.
std::string ClassGroup::label() const {
    if (!named)
        return "名簿の組";
    return std::to_string(year) + "年" + std::to_string(group) + "組";
}

// Counts seats, not pictures: a seat with three pictures is one hand-in. collectPictures also
// compares classes by this number.
int ClassGroup::handedIn() const {
    return int(
        std::count_if(seats.begin(), seats.end(), [](const SeatRow &row) { return !row.pictures.empty(); }));
}

int ClassGroup::pictureCount() const {
    std::size_t n = 0;
    for (const SeatRow &row : seats)
        n += row.pictures.size();
    return int(n);
}

// The pointers lead into `seats`, so they hold only until a seat is inserted or erased.
std::vector<const SeatRow *> ClassGroup::missingSeats() const {
    std::vector<const SeatRow *> rows;
    for (const SeatRow &row : seats)
        if (row.missing)
            rows.push_back(&row);
    return rows;
}

Collection collectPictures(const FolderContents &contents, const std::optional<ClassList> &classList,
                           std::string folderName, std::string collectedAt) {
    Collection collection;
    collection.folderName = std::move(folderName);
    collection.collectedAt = std::move(collectedAt);
    collection.nobody = contents.nobody;
    collection.otherNames = contents.otherNames;
    collection.unreadable = contents.unreadable;
    // A list without one usable row would call every seat handed in.
    collection.hasClassList = classList && !classList->entries.empty();
    if (classList) {
        collection.skippedRows = classList->skipped;
        if (classList->entries.empty())
            collection.classListProblem = "名簿に番号の書かれた行がありません。";
    }

    // The hand-ins come sorted by class and seat, so each class and each seat is one run.
    for (const FoundPicture &picture : contents.handIns) {
        // Only the last class and the last seat are compared. Class 3-2 with seats 5, 5, 7 and
        // then class 3-3 with seat 1 give two classes, the first with two rows, of two pictures
        // and one. Unsorted input would open the same class twice.
        const HandInFileNameParts &parts = picture.parts;
        if (collection.classes.empty() || collection.classes.back().year != parts.year ||
            collection.classes.back().group != parts.group)
            collection.classes.push_back(ClassGroup{parts.year, parts.group, true, false, {}});
        std::vector<SeatRow> &seats = collection.classes.back().seats;
        if (seats.empty() || seats.back().seat != parts.seat)
            seats.push_back(SeatRow{parts.seat, {}, {}, false, false});
        seats.back().pictures.push_back(picture);
    }

    ClassGroup *listed = nullptr;
    if (collection.hasClassList) {
        // The strict comparison keeps the earlier class on a tie: with 12, 30 and 30 seats handed
        // in, the second class is taken.
        for (ClassGroup &group : collection.classes)
            if (!listed || group.handedIn() > listed->handedIn())
                listed = &group;
        // No picture named a class, so the list gets a group of its own in which every seat is
        // missing. The pointer is taken after the insertion, which may move the groups.
        if (!listed) {
            collection.classes.push_back(ClassGroup{0, 0, false, false, {}});
            listed = &collection.classes.back();
        }
        holdAgainst(*listed, *classList);
    }
    // Only the matched class gets the list: seat 5 of another class is another pupil and keeps the
    // name from the picture.
    for (ClassGroup &group : collection.classes)
        fillNames(group, &group == listed ? &*classList : nullptr);
    return collection;
}

void markUnreadable(Collection &collection, const std::string &fileName, const std::string &reason) {
    // Matches by file name alone, and `take` removes the first match only, so one call moves at
    // most one picture.
    const auto named = [&](const FoundPicture &picture) { return picture.fileName == fileName; };
    const auto take = [&](std::vector<FoundPicture> &pictures) {
        const auto it = std::find_if(pictures.begin(), pictures.end(), named);
        if (it == pictures.end())
            return false;
        pictures.erase(it);
        return true;
    };
    // Stops at the first group that had the picture; the seats are searched only when neither did.
    bool found = take(collection.nobody) || take(collection.otherNames);
    for (ClassGroup &group : collection.classes) {
        for (auto row = group.seats.begin(); !found && row != group.seats.end(); ++row) {
            if (!take(row->pictures))
                continue;
            found = true;
            // The name may have come from the picture just removed, so it is taken from the newest
            // one left. A name from the class list stays.
            if (!row->namedByList)
                row->name = row->pictures.empty() ? std::string() : row->pictures.back().parts.name;
            if (!row->pictures.empty())
                break;
            // Missing is said of the class list's seats only: another seat is no one the class lacks.
            if (row->onList)
                row->missing = true;
            else
                group.seats.erase(row);
            // The row may have been erased, which invalidates the iterator, so the loop must end
            // before advancing it.
            break;
        }
    }
    // Done after the loop, since erasing a class inside it would upset the iteration. A class
    // whose last seat went would otherwise stay as an empty heading on the cover.
    std::erase_if(collection.classes, [](const ClassGroup &group) { return group.seats.empty(); });
    // An unknown file name adds nothing, so the unreadable count covers only pictures that were in
    // the collection.
    if (!found)
        return;
    collection.unreadable.push_back({fileName, reason});
}

std::optional<ClassList> classListFor(const fs::path &folder, const CollectSettings &settings,
                                      std::string &problem) {
    problem.clear();
    std::error_code error;
    fs::path file;
    // A list named in the settings is the only file tried: if it cannot be read, the default file
    // is not looked for. The error_code form makes a failed lookup count as "no such file" instead
    // of throwing.
    if (settings.classList && !settings.classList->empty())
        file = folder / pathFromUtf8(*settings.classList); // an absolute path replaces the folder
    else if (fs::is_regular_file(folder / pathFromUtf8(kClassListFileName), error))
        file = folder / pathFromUtf8(kClassListFileName);
    if (!file.empty()) {
        ClassListFile read = readClassListFile(file);
        if (read.list)
            return std::move(read.list);
        // No return here: the reason is kept for the caller while the count of seats below may
        // still supply a list.
        problem = read.problem;
    }
    if (settings.classSize)
        return ClassList::seats(*settings.classSize);
    return std::nullopt;
}

Collection collectFolder(const fs::path &folder, const CollectSettings &settings,
                         const std::string &collectedAt) {
    const FolderContents contents = classifyEntries(listFolder(folder));
    std::string problem;
    const std::optional<ClassList> list = classListFor(folder, settings, problem);
    fs::path name = folder.filename();
    // A path ending in a separator has an empty filename; its parent_path is the same folder
    // without the separator.
    if (name.empty())
        name = folder.parent_path().filename();
    Collection collection = collectPictures(contents, list, utf8FromPath(name), collectedAt);
    collection.classListProblem = problem;
    return collection;
}

std::string collectionSummary(const Collection &collection) {
    std::string text;
    for (const ClassGroup &group : collection.classes) {
        text += group.label() + ": " + std::to_string(group.handedIn()) + "人提出 (" +
                std::to_string(group.pictureCount()) + "枚)";
        // Only the class held against the list can say who is missing; the others show their
        // counts alone.
        if (group.listed) {
            const std::vector<const SeatRow *> missing = group.missingSeats();
            if (missing.empty()) {
                text += "、未提出なし";
            } else {
                text += "、未提出 " + std::to_string(missing.size()) + "人: ";
                // With 13 missing seats, ten are named and "ほか 3人" stands for the rest.
                for (std::size_t i = 0; i < missing.size() && i < kMissingNamedInSummary; ++i)
                    text += (i ? "、" : "") + seatText(*missing[i]);
                if (missing.size() > kMissingNamedInSummary)
                    text += "、ほか " + std::to_string(missing.size() - kMissingNamedInSummary) + "人";
            }
        }
        text += "。";
    }
    // The reason may or may not bring its own full stop.
    if (!collection.classListProblem.empty())
        text += collection.classListProblem + (collection.classListProblem.ends_with("。") ? "" : "。");
    if (!collection.hasClassList && !collection.classes.empty())
        text += "名簿がないため、未提出の人はわかりません。";
    if (!collection.skippedRows.empty()) {
        text += "名簿の " + std::to_string(collection.skippedRows.size()) + "行を読み飛ばしました (";
        for (std::size_t i = 0; i < collection.skippedRows.size() && i < 3; ++i)
            text += (i ? "、" : "") + std::to_string(collection.skippedRows[i].line) +
                    "行目: " + collection.skippedRows[i].reason;
        text += collection.skippedRows.size() > 3 ? "、…)。" : ")。";
    }
    // Gathered first so that the separators come out right whichever parts are present: "、"
    // between them and "。" after the last.
    std::vector<std::string> others;
    if (!collection.nobody.empty())
        others.push_back("無記名 " + std::to_string(collection.nobody.size()) + "枚");
    if (!collection.otherNames.empty())
        others.push_back("名前の形でないもの " + std::to_string(collection.otherNames.size()) + "枚");
    if (!collection.unreadable.empty())
        others.push_back("読めないもの " + std::to_string(collection.unreadable.size()) + "枚");
    for (std::size_t i = 0; i < others.size(); ++i)
        text += (i ? "、" : "") + others[i] + (i + 1 == others.size() ? "。" : "");
    // Counts pictures that can be printed; missing seats and unreadable files do not make it true.
    const bool anything = std::any_of(collection.classes.begin(), collection.classes.end(),
                                      [](const ClassGroup &group) { return group.pictureCount() > 0; }) ||
                          !collection.nobody.empty() || !collection.otherNames.empty();
    if (collection.classes.empty() && collection.nobody.empty() && collection.otherNames.empty())
        text = "提出された画像はありません。" + text;
    text += anything ? "印刷しますか?" : "印刷するものはありません。";
    return text;
}

// Fifteen characters are eight of date, the hyphen and six of time; the seconds are dropped. Only
// the length and the hyphen are tested, not that the rest are digits.
std::string printedClock(const std::string &clock) {
    if (clock.size() != 15 || clock[8] != '-')
        return clock;
    return clock.substr(0, 4) + "/" + clock.substr(4, 2) + "/" + clock.substr(6, 2) + " " +
           clock.substr(9, 2) + ":" + clock.substr(11, 2);
}

// Caption and file name are fixed here from the names alone; no picture is opened.
std::vector<PrintItem> printOrder(const Collection &collection) {
    std::vector<PrintItem> items;
    const auto add = [&](const FoundPicture &picture, const std::string &head) {
        items.push_back({picture.fileName, pageCaption(head, printedClock(picture.time))});
    };
    for (const ClassGroup &group : collection.classes)
        for (const SeatRow &row : group.seats)
            for (const FoundPicture &picture : row.pictures)
                add(picture, (group.named ? group.label() : std::string()) + seatText(row));
    for (const FoundPicture &picture : collection.nobody)
        add(picture, picture.parts.namePart);
    for (const FoundPicture &picture : collection.otherNames)
        add(picture, picture.parts.namePart);
    return items;
}

} // namespace pravelo
