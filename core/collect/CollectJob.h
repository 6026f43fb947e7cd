#pragma once

#include "collect/Collection.h"
#include "imaging/Image.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pravelo {

// How far the job is, for the front end to draw.
struct CollectProgress {
    std::size_t done = 0;
    std::size_t total = 0;
    std::string fileName;
};
using CollectProgressFn = std::function<bool(const CollectProgress &)>; // false: stop

// The size a picture's header claims, read without decoding it; AppError with the reason (in Japanese) when
// the file cannot be read as a picture. The decoder port gives it.
using PictureProbe = std::function<Size(const std::filesystem::path &file)>;
// The picture decoded; AppError with the reason.
using PictureDecoder = std::function<Image(const std::filesystem::path &file)>;

struct LoadedPicture {
    PrintItem item;
    Image picture;
};

// A lesson's collection from the folder's reading to its printed pages, without a toolkit: the front end
// starts it, draws its progress and hands the pages to the printer.
//   1. check(): every picture's header against the decoding limits, before anything is printed, so that a
//      refused picture is on the cover's list of unreadable ones and the box's count;
//   2. the cover (coverTable, splitCover) and then picturePages(), each loaded by loadPage() and placed with
//      pageCells and cellLayout;
//   3. the record (writeGradeBook).
class CollectJob {
public:
    CollectJob(std::filesystem::path folder, Collection collection, int picturesPerPage);

    const std::filesystem::path &folder() const { return m_folder; }
    const Collection &collection() const { return m_collection; }
    int picturesPerPage() const { return m_perPage; }

    // Probes every picture in print order; a picture whose header cannot be read or that decodeRefusal
    // refuses moves to the unreadable ones. False when `progress` stopped it.
    bool check(const PictureProbe &probe, const CollectProgressFn &progress = {});

    // The pictures in print order, picturesPerPage() a page.
    std::vector<std::vector<PrintItem>> picturePages() const;

    // Decodes the pictures of one page of picturePages(); one that fails now is left out of its page and
    // kept in lateFailures(), since the cover is printed already.
    std::vector<LoadedPicture> loadPage(const std::vector<PrintItem> &page, const PictureDecoder &decode);
    const std::vector<UnreadablePicture> &lateFailures() const { return m_lateFailures; }
    // For the box after printing: "印刷中に読めなかった画像 1枚: <file> (<reason>)。"; empty when none
    // failed.
    std::string lateFailureText() const;

    // The grade-book record into the teacher's `backupFolder` (writeGradeBook); its path. AppError when that
    // is the hand-in folder itself, which is only ever read, or when it cannot be written.
    std::filesystem::path writeRecord(const std::filesystem::path &backupFolder) const;

private:
    std::filesystem::path m_folder;
    Collection m_collection;
    int m_perPage;
    std::vector<UnreadablePicture> m_lateFailures;
};

} // namespace pravelo
