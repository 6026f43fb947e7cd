#pragma once

#include "collect/ClassList.h"
#include "collect/HandInFolder.h"
#include "ports/Printer.h"
#include "settings/CollectSettings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pravelo {

// One seat of a class on the cover and in the record.
struct SeatRow {
    int seat = 0;
    std::string name;                   // from the class list, else from the newest picture's name
    std::vector<FoundPicture> pictures; // oldest first
    bool missing = false;               // on the class list, no picture
    bool namedByList = false;
    bool onList = false; // a seat of the class list held against this class

    // The newest picture's time ("yyyymmdd-hhnnss"); empty when none.
    std::string lastTime() const;
};

struct ClassGroup {
    int year = 0;
    int group = 0;
    // False for the class list's seats when no picture named a class.
    bool named = true;
    bool listed = false;        // the class list was held against this class
    std::vector<SeatRow> seats; // by seat

    std::string label() const; // "3年2組"
    int handedIn() const;      // seats with a picture
    int pictureCount() const;
    std::vector<const SeatRow *> missingSeats() const;
};

// A lesson's hand-in folder read back: what the cover, the print job and the record are made from.
struct Collection {
    std::string folderName;  // the folder's own name, for the cover and the record's file name
    std::string collectedAt; // "yyyymmdd-hhnnss"
    std::vector<ClassGroup> classes;
    std::vector<FoundPicture> nobody;
    std::vector<FoundPicture> otherNames;
    std::vector<UnreadablePicture> unreadable;
    bool hasClassList = false; // a list with at least one seat, or a count of seats, was given
    std::vector<SkippedRow> skippedRows;
    std::string classListProblem; // why a named class list could not be read; empty when none
};

// Seats of hand-ins grouped by class; the class list, when given, is held against the class with the most
// seats handed in (the first of those in order), its seats without a picture marked missing.
Collection collectPictures(const FolderContents &contents, const std::optional<ClassList> &classList,
                           std::string folderName, std::string collectedAt);

// Moves a picture the decoder refused to the unreadable ones, with the reason; a seat of the class list left
// without pictures becomes missing, any other seat left without pictures goes.
void markUnreadable(Collection &collection, const std::string &fileName, const std::string &reason);

// The class list for a folder: the file named by 名簿= (relative to the folder), else 名簿.csv in the folder,
// else 人数= as seats without names; none without any. A list that cannot be read leaves its reason in
// `problem` and the count, if any, is used.
std::optional<ClassList> classListFor(const std::filesystem::path &folder, const CollectSettings &settings,
                                      std::string &problem);

// The whole reading of a folder, read only; AppError when the folder cannot be listed.
Collection collectFolder(const std::filesystem::path &folder, const CollectSettings &settings,
                         const std::string &collectedAt);

// The box shown before printing, e.g. "3年2組: 38人提出 (45枚)、未提出 2人: 5番 佐藤、17番 鈴木。無記名 2枚、
// 名前の形でないもの 1枚、読めないもの 1枚。印刷しますか?"
std::string collectionSummary(const Collection &collection);

// What is printed after the cover, in order: the classes' seats, the 無記名 pictures, the other names.
struct PrintItem {
    std::string fileName;
    PageCaption caption; // the name from the file name, and the time as "yyyy/mm/dd hh:nn"
};
std::vector<PrintItem> printOrder(const Collection &collection);

// "yyyy/mm/dd hh:nn" of a clock text; the text itself when it is none.
std::string printedClock(const std::string &clock);

} // namespace pravelo
