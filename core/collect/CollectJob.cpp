/*
 * Takes a collection of pictures from checking to printing and recording. check marks the
 * unreadable ones in the job's collection, and picturePages, loadPage and writeRecord work from
 * what it left, so it belongs before them. A picture that fails later, while its page is loaded,
 * goes to a separate list that lateFailureText turns into one sentence.
 */
#include "collect/CollectJob.h"

#include "base/AppError.h"
#include "base/Text.h"
#include "collect/GradeBook.h"
#include "imaging/DecodeLimits.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

namespace pravelo {

// A count other than 2 or 4 becomes 1, so picturePages can rely on a page size above zero.
CollectJob::CollectJob(std::filesystem::path folder, Collection collection, int picturesPerPage)
    : m_folder(std::move(folder)), m_collection(std::move(collection)),
      m_perPage(picturesPerPage == 2 || picturesPerPage == 4 ? picturesPerPage : 1) {}

bool CollectJob::check(const PictureProbe &probe, const CollectProgressFn &progress) {
    const std::vector<PrintItem> items = printOrder(m_collection);
    // Collected first and marked after the loop, so a check cancelled halfway leaves the
    // collection as it was.
    std::vector<UnreadablePicture> refused;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (progress && !progress(CollectProgress{i, items.size(), items[i].fileName}))
            return false;
        std::optional<std::string> reason;
        try {
            const Size size = probe(m_folder / pathFromUtf8(items[i].fileName));
            // Judged from the width and height alone, before anything is decoded at full size.
            reason = decodeRefusal(size.width, size.height);
        } catch (const AppError &error) {
            reason = error.message();
        }
        if (reason)
            refused.push_back({items[i].fileName, *reason});
    }
    for (const UnreadablePicture &picture : refused)
        markUnreadable(m_collection, picture.fileName, picture.reason);
    // Reports completion; the answer is ignored because nothing is left to cancel.
    if (progress)
        progress(CollectProgress{items.size(), items.size(), {}});
    return true;
}

std::vector<std::vector<PrintItem>> CollectJob::picturePages() const {
    std::vector<std::vector<PrintItem>> pages;
    for (PrintItem &item : printOrder(m_collection)) {
        // Five pictures at four a page give pages of 4 and 1; no pictures give no pages.
        if (pages.empty() || pages.back().size() == std::size_t(m_perPage))
            pages.emplace_back();
        pages.back().push_back(std::move(item));
    }
    return pages;
}

std::vector<LoadedPicture> CollectJob::loadPage(const std::vector<PrintItem> &page,
                                                const PictureDecoder &decode) {
    std::vector<LoadedPicture> loaded;
    for (const PrintItem &item : page) {
        try {
            Image picture = decode(m_folder / pathFromUtf8(item.fileName));
            // Thrown so that an empty picture takes the same path as a failed decode.
            if (picture.isNull())
                throw AppError("画像が空です。");
            loaded.push_back({item, std::move(picture)});
        } catch (const AppError &error) {
            // The page goes on without this picture, so the result can be shorter than `page`. The
            // list grows over all calls and is not cleared here.
            m_lateFailures.push_back({item.fileName, error.message()});
        }
    }
    return loaded;
}

std::string CollectJob::lateFailureText() const {
    if (m_lateFailures.empty())
        return {};
    std::string text = "印刷中に読めなかった画像 " + std::to_string(m_lateFailures.size()) + "枚: ";
    for (std::size_t i = 0; i < m_lateFailures.size(); ++i) {
        std::string reason = m_lateFailures[i].reason;
        // The reason goes inside brackets, so its own full stop is dropped; the sentence gets one
        // at the end.
        if (reason.ends_with("。"))
            reason.resize(reason.size() - std::string_view("。").size());
        text += (i ? "、" : "") + m_lateFailures[i].fileName + " (" + reason + ")";
    }
    return text + "。";
}

std::filesystem::path CollectJob::writeRecord(const std::filesystem::path &backupFolder) const {
    std::error_code error;
    // Two tests, because `equivalent` sees through links but gives false when a folder is missing,
    // while the comparison of normalized paths also works for a folder not made yet.
    if (std::filesystem::equivalent(backupFolder, m_folder, error) ||
        std::filesystem::absolute(backupFolder, error).lexically_normal() ==
            std::filesystem::absolute(m_folder, error).lexically_normal())
        throw AppError("回収の記録を提出先フォルダ " + nativeUtf8(m_folder) + " には書き込みません。");
    return writeGradeBook(backupFolder, m_collection);
}

} // namespace pravelo
