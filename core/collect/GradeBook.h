#pragma once

#include "collect/Collection.h"

#include <filesystem>
#include <string>

namespace pravelo {

// The record for the grade book, as a spreadsheet in Japan opens it: UTF-8 with a BOM, CRLF, a header row
// "年,組,番,氏名,枚数,最終時刻,状況" and one row a seat, 状況 "提出" or "未提出", the time as
// "yyyy/mm/dd hh:nn:ss". Fields holding a comma, a quote, a line break or blanks at an end are quoted; a name
// a spreadsheet would take for a formula (=, +, -, @ first) gets a "'" in front.
std::string gradeBookCsv(const Collection &collection);

// "回収_<folder name>_yyyymmdd-hhnnss.csv", made safe by the hand-in name's character rule.
std::string gradeBookFileName(const Collection &collection);

// Writes the record into `backupFolder` (made when missing; never the hand-in folder), whole or not at all;
// the file's path. AppError when it cannot be written.
std::filesystem::path writeGradeBook(const std::filesystem::path &backupFolder, const Collection &collection);

} // namespace pravelo
