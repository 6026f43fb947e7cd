#include "output/HandInBox.h"

#include "base/AppError.h"
#include "base/AtomicFile.h"
#include "base/FileAccess.h"
#include "base/Text.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace pravelo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoteEnding = ".sending";

// Only the reason: the message that shows it names the folder and the picture itself.
std::string reasonOnly(const std::string &, const std::string &reason) {
    return reason;
}

fs::path noteFor(const fs::path &picture) {
    return picture.parent_path() /
           pathFromUtf8("." + utf8FromPath(picture.filename()) + std::string(kNoteEnding));
}

// "name.png" in the folder, then "name-2.png", "name-3.png", ...
std::function<std::string(int)> numberedAfter(const fs::path &kept) {
    const std::string stem = utf8FromPath(kept.stem());
    const std::string extension = utf8FromPath(kept.extension());
    return [stem, extension](int number) {
        return number == 1 ? stem + extension : stem + "-" + std::to_string(number) + extension;
    };
}

bool removed(const fs::path &file) {
    std::error_code error;
    fs::remove(file, error);
    return !error;
}

} // namespace

HandInBox::HandInBox(fs::path folder) : m_folder(std::move(folder)) {}

fs::path HandInBox::keep(const std::function<std::string(int number)> &nameFor,
                         const std::vector<std::uint8_t> &bytes) {
    std::error_code ignored;
    fs::create_directories(m_folder, ignored);
    NewFile file(m_folder);
    file.write(bytes.data(), bytes.size());
    return file.publish(nameFor);
}

std::vector<fs::path> HandInBox::waiting() const {
    struct Entry {
        fs::file_time_type time;
        fs::path path;
    };
    std::vector<Entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end; it.increment(error)) {
        // Dot names are this box's own: temporary files and notes.
        if (it->path().filename().native().front() == '.' || !it->is_regular_file(error))
            continue;
        std::error_code timeError;
        entries.push_back({fs::last_write_time(it->path(), timeError), it->path()});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.time != b.time ? a.time < b.time : a.path < b.path;
    });
    std::vector<fs::path> pictures;
    for (const Entry &entry : entries)
        pictures.push_back(entry.path);
    return pictures;
}

DeliveryReport HandInBox::deliver(const fs::path &handInFolder, const std::function<bool()> &stop) {
    DeliveryReport report;
    std::vector<fs::path> notes;
    std::error_code error;
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = utf8FromPath(it->path().filename());
        if (name.size() > kNoteEnding.size() + 1 && name.front() == '.' && name.ends_with(kNoteEnding))
            notes.push_back(it->path());
    }
    bool going = true;
    for (const fs::path &note : notes)
        if (going && !finishCutShort(note, report))
            going = false;
    if (going)
        for (const fs::path &picture : waiting())
            if ((stop && stop()) || !deliverOne(picture, handInFolder, report))
                break;
    report.waiting = waiting().size();
    return report;
}

bool HandInBox::finishCutShort(const fs::path &note, DeliveryReport &report) {
    std::string name = utf8FromPath(note.filename());
    name = name.substr(1, name.size() - 1 - kNoteEnding.size());
    const fs::path picture = m_folder / pathFromUtf8(name);
    std::string reason;
    const std::optional<std::string> temporary = readWholeFile(note, reason);
    std::error_code error;
    if (!temporary || temporary->empty() || !fs::exists(picture, error)) {
        removed(note);
        return true;
    }
    switch (filePresence(pathFromUtf8(*temporary), reason)) {
    case FilePresence::Unknown:
        report.reason = reason;
        return false;
    case FilePresence::Present: // cut short before the rename: the picture goes again
        if (!removed(pathFromUtf8(*temporary))) {
            report.reason = "一時ファイル " + nativeUtf8(pathFromUtf8(*temporary)) + " を削除できません。";
            return false;
        }
        removed(note);
        return true;
    case FilePresence::Linked: // the new name was linked, the temporary one not yet removed
        if (!removed(pathFromUtf8(*temporary)))
            return false;
        [[fallthrough]];
    case FilePresence::Absent: // renamed: it is in the folder
        if (removed(picture)) {
            removed(note);
            report.handedIn.push_back({picture, {}});
        }
        return true;
    }
    return true;
}

bool HandInBox::deliverOne(const fs::path &picture, const fs::path &handInFolder, DeliveryReport &report) {
    std::string reason;
    const std::optional<std::vector<std::uint8_t>> bytes = [&]() -> std::optional<std::vector<std::uint8_t>> {
        const std::optional<std::string> read = readWholeFile(picture, reason);
        if (!read)
            return std::nullopt;
        return std::vector<std::uint8_t>(read->begin(), read->end());
    }();
    if (!bytes) {
        report.reason = reason;
        return false;
    }
    const fs::path note = noteFor(picture);
    try {
        NewFile file(handInFolder, reasonOnly);
        file.write(bytes->data(), bytes->size());
        const std::string temporary = utf8FromPath(file.temporaryPath());
        writeFileAtomically(note, reinterpret_cast<const std::uint8_t *>(temporary.data()), temporary.size());
        fs::path taken;
        try {
            taken = file.publish(numberedAfter(picture));
        } catch (const AppError &) {
            // A reply lost on the way may hide a rename that was done: the note decides once the folder
            // answers.
            std::string presenceReason;
            const FilePresence presence = filePresence(file.temporaryPath(), presenceReason);
            if (presence == FilePresence::Unknown) {
                file.leave();
                throw;
            }
            if (presence == FilePresence::Present) {
                removed(note);
                throw;
            }
            finishCutShort(note, report);
            return true;
        }
        // The note goes only with the picture: a note left alone is cleared next time, a picture without one
        // would go twice.
        if (removed(picture))
            removed(note);
        report.handedIn.push_back({picture, taken});
        return true;
    } catch (const AppError &failure) {
        report.reason = failure.message();
        return false;
    }
}

HandInCourier::HandInCourier(HandInBox box) : m_state(std::make_shared<State>(std::move(box))) {}

HandInCourier::~HandInCourier() {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->stop = true;
    m_state->idle.wait_for(lock, std::chrono::seconds(1), [this] { return !m_state->running; });
}

void HandInCourier::start(const fs::path &handInFolder) {
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->handInFolder = handInFolder;
    if (m_state->running) {
        m_state->again = true;
        return;
    }
    m_state->running = true;
    std::thread([state = m_state] { run(state); }).detach();
}

void HandInCourier::run(const std::shared_ptr<State> &state) {
    for (;;) {
        fs::path folder;
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            folder = state->handInFolder;
            state->again = false;
        }
        DeliveryReport report;
        try {
            report = state->box.deliver(folder, [&state] {
                const std::lock_guard<std::mutex> lock(state->mutex);
                return state->stop;
            });
        } catch (const std::exception &failure) {
            report.reason = failure.what();
        }
        const std::lock_guard<std::mutex> lock(state->mutex);
        for (const HandedIn &picture : report.handedIn)
            state->taken[picture.kept] = picture.taken;
        state->report = std::move(report);
        if (state->again && !state->stop)
            continue;
        state->running = false;
        state->idle.notify_all();
        return;
    }
}

bool HandInCourier::waitIdle(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->idle.wait_for(lock, wait, [this] { return !m_state->running; });
}

std::optional<DeliveryReport> HandInCourier::lastReport() {
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->report;
}

std::optional<fs::path> HandInCourier::takenFor(const fs::path &kept) {
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    const auto found = m_state->taken.find(kept);
    if (found == m_state->taken.end())
        return std::nullopt;
    return found->second;
}

} // namespace pravelo
