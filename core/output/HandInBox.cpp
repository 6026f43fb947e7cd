/*
 * Keeps pictures in a box folder until they can be copied to a hand-in folder, in steps that a
 * later run can pick up if one is cut short. A picture is written under a temporary name in the
 * hand-in folder, recorded in a note in the box, published under its final name, then removed from
 * the box along with the note. A delivery settles leftover notes first, then sends the waiting
 * pictures, oldest first. The courier runs deliveries on a detached thread that shares one
 * mutex-guarded state with its callers.
 */
#include "output/HandInBox.h"

#include "base/AppError.h"
#include "base/AtomicFile.h"
#include "base/FileAccess.h"
#include "base/FileLock.h"
#include "base/Text.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace pravelo {

namespace fs = std::filesystem;

namespace {

// Notes of the earlier form carry this ending too, so one search finds both; changing it would
// strand notes already lying in a box.
constexpr std::string_view kNoteEnding = ".sending";

// Only the reason: the message that shows it names the folder and the picture itself.
std::string reasonOnly(const std::string &, const std::string &reason) {
    return reason;
}

// Sixteen hex digits of the picture's name: a note's name never grows with the picture's.
std::string digestOf(std::string_view name) {
    // FNV-1a over the UTF-8 bytes. The cast to an unsigned byte matters: a signed char above 0x7F
    // would sign-extend and give another digest, so a note's name would depend on the platform.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name) {
        hash ^= std::uint8_t(c);
        hash *= 0x100000001b3ull;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4)
        out[std::size_t(i)] = kHex[hash & 0xF];
    return out;
}

// The empty check is needed because all_of is true for no characters: a stem ending in a dash
// would otherwise reach std::stoi with nothing to parse.
bool isAllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "name.png" in the folder, then "name-2.png", "name-3.png", ... A name the box numbered already
// ("..._20270102-030405-3.png") counts on from its number instead of gaining a second one, which the name's
// room would not hold.
std::function<std::string(int)> numberedAfter(const fs::path &kept) {
    std::string stem = utf8FromPath(kept.stem());
    const std::string extension = utf8FromPath(kept.extension());
    int first = 1;
    const std::size_t dash = stem.rfind('-');
    constexpr std::size_t kClock = 15; // "yyyymmdd-hhnnss"
    // For "a_20270102-030405-3" the last dash is at 17, so '_' is looked for at 1, the date at 2
    // to 9, the inner dash at 10 and the time at 11 to 16. dash > kClock keeps these indexes from
    // going below zero, and the limit of three digits keeps a bare clock's six-digit time from
    // being read as a number.
    if (dash != std::string::npos && dash > kClock && stem.size() - dash - 1 <= 3 &&
        isAllDigits(std::string_view(stem).substr(dash + 1)) && stem[dash - kClock - 1] == '_' &&
        stem[dash - kClock + 8] == '-' && isAllDigits(std::string_view(stem).substr(dash - kClock, 8)) &&
        isAllDigits(std::string_view(stem).substr(dash - 6, 6))) {
        first = std::stoi(stem.substr(dash + 1));
        stem.resize(dash);
    }
    // With first = 3, number 1 gives "-3" and number 2 gives "-4"; with first = 1, number 1 gives
    // the bare name. The captures are copies, so the function can outlive this call.
    return [stem, extension, first](int number) {
        const int n = first + number - 1;
        return n == 1 ? stem + extension : stem + "-" + std::to_string(n) + extension;
    };
}

// A file that was already gone counts as removed, since fs::remove reports no error for it.
// Repeating a clean-up step that was done before therefore succeeds.
bool removed(const fs::path &file) {
    std::error_code error;
    fs::remove(file, error);
    return !error;
}

} // namespace

// The name depends on the picture's file name alone, so the same picture gets the same note in
// every delivery. The leading dot keeps waiting() from taking the note for a picture.
fs::path HandInBox::noteFor(const fs::path &picture) {
    return picture.parent_path() /
           pathFromUtf8("." + digestOf(utf8FromPath(picture.filename())) + std::string(kNoteEnding));
}

HandInBox::HandInBox(fs::path folder) : m_folder(std::move(folder)) {}

// The bytes are all written before publish gives the file its name, so waiting() does not list a
// half-written picture. The result of creating the folder is ignored because a missing folder
// makes creating the file in it fail anyway.
fs::path HandInBox::keep(const std::function<std::string(int number)> &nameFor,
                         const std::vector<std::uint8_t> &bytes) {
    std::error_code ignored;
    fs::create_directories(m_folder, ignored);
    NewFile file(m_folder);
    file.write(bytes.data(), bytes.size());
    return file.publish(nameFor);
}

// Oldest first, with the path deciding between equal times so that the order is stable. A file
// whose time cannot be read gets the minimum time and sorts to the front. A folder that cannot be
// opened gives an empty list.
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

DeliveryReport HandInBox::deliver(const fs::path &handInFolder, const std::function<bool()> &stop,
                                  std::chrono::milliseconds lockWait) {
    DeliveryReport report;
    // A box that cannot hold the lock file (a read-only folder) cannot let a picture go either: the delivery
    // below says so itself.
    const FileLock lock(m_folder / kLockName, lockWait);
    if (lock.state() == FileLock::State::Busy) {
        report.halt = DeliveryHalt::Busy;
        report.waiting = waiting().size();
        return report;
    }
    // Notes are collected before they are acted on, because settling one deletes files from the
    // very folder being iterated.
    std::vector<fs::path> notes;
    std::error_code error;
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = utf8FromPath(it->path().filename());
        // The length test asks for at least one character between the dot and the ending, which
        // the earlier form needs to yield a name.
        if (name.size() > kNoteEnding.size() + 1 && name.front() == '.' && name.ends_with(kNoteEnding))
            notes.push_back(it->path());
    }
    bool going = true;
    // Notes come before pictures: one may show that its picture has already reached the hand-in
    // folder, and settling it takes that picture out of the list built below. The first note that
    // halts ends the whole delivery.
    for (const fs::path &note : notes)
        if (going && !finishCutShort(note, report))
            going = false;
    if (going)
        for (const fs::path &picture : waiting())
            if ((stop && stop()) || deliverOne(picture, handInFolder, report) == Outcome::Halted)
                break;
    report.waiting = waiting().size();
    return report;
}

// Settles one note by looking at what became of its temporary file. True means the delivery may go
// on, false that it must halt, with the reason in the report; the note then stays for the next
// delivery.
bool HandInBox::finishCutShort(const fs::path &note, DeliveryReport &report) {
    std::string reason;
    std::optional<std::string> temporary = readWholeFile(note, reason);
    std::string name;
    if (temporary && temporary->find('\n') != std::string::npos) {
        name = temporary->substr(temporary->find('\n') + 1);
        temporary->resize(temporary->find('\n'));
    } else {
        // The earlier form, ".<picture's name>.sending" holding only the temporary file's path.
        name = utf8FromPath(note.filename());
        // ".a.png.sending" has 14 characters: 14 - 1 - 8 leaves the 5 of "a.png".
        name = name.substr(1, name.size() - 1 - kNoteEnding.size());
    }
    const fs::path picture = m_folder / pathFromUtf8(name);
    std::error_code error;
    // The file this name leads to may be deleted below, so names with a separator, "." and ".."
    // are turned down. If the picture is no longer in the box, there is nothing left to settle and
    // the note goes.
    if (!temporary || temporary->empty() || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        !fs::is_regular_file(picture, error)) {
        removed(note);
        return true;
    }
    switch (filePresence(pathFromUtf8(*temporary), reason)) {
    case FilePresence::Unknown:
        report.halt = DeliveryHalt::Folder;
        report.reason = reason;
        return false;
    case FilePresence::Present: // cut short before the rename: the picture goes again
        // The temporary file goes before the note, since the note is what records its path.
        if (!removed(pathFromUtf8(*temporary))) {
            report.halt = DeliveryHalt::Folder;
            report.reason = "一時ファイル " + nativeUtf8(pathFromUtf8(*temporary)) + " を削除できません。";
            return false;
        }
        removed(note);
        return true;
    case FilePresence::Linked: // the new name was linked, the temporary one not yet removed
        if (!removed(pathFromUtf8(*temporary))) {
            report.halt = DeliveryHalt::Folder;
            report.reason = "一時ファイル " + nativeUtf8(pathFromUtf8(*temporary)) + " を削除できません。";
            return false;
        }
        [[fallthrough]];
    case FilePresence::Absent: // renamed: it is in the folder
        if (removed(picture)) {
            removed(note);
            // The second path is left empty because the note does not hold the final name the
            // picture was given.
            report.handedIn.push_back({picture, {}});
        }
        return true;
    }
    return true;
}

// A picture that cannot be read, or whose name is refused, is stuck alone and the next one is
// tried. Failures of the folder or the box halt the delivery, as they would meet the following
// pictures too.
HandInBox::Outcome HandInBox::deliverOne(const fs::path &picture, const fs::path &handInFolder,
                                         DeliveryReport &report) {
    std::string reason;
    const std::optional<std::string> read = readWholeFile(picture, reason);
    if (!read) {
        report.stuck.push_back({picture, reason});
        return Outcome::Stuck;
    }
    const std::vector<std::uint8_t> bytes(read->begin(), read->end());
    const auto halted = [&report](DeliveryHalt halt, std::string why) {
        report.halt = halt;
        report.reason = std::move(why);
        return Outcome::Halted;
    };
    std::optional<NewFile> file;
    try {
        file.emplace(handInFolder, reasonOnly);
        file->write(bytes.data(), bytes.size());
    } catch (const AppError &failure) {
        return halted(DeliveryHalt::Folder, failure.message());
    }
    // The note must be in place before publish. If the run ends between publishing and removing
    // the picture, it is what tells the next delivery that the picture has arrived.
    const fs::path note = noteFor(picture);
    try {
        const std::string text =
            utf8FromPath(file->temporaryPath()) + "\n" + utf8FromPath(picture.filename());
        writeFileAtomically(note, reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
    } catch (const AppError &failure) {
        return halted(DeliveryHalt::Box, failure.message());
    }
    fs::path taken;
    try {
        taken = file->publish(numberedAfter(picture));
    } catch (const AppError &failure) {
        // A reply lost on the way may hide a rename that was done: the note decides once the folder answers.
        std::string presenceReason;
        switch (filePresence(file->temporaryPath(), presenceReason)) {
        // The note is kept here on purpose: the next delivery's finishCutShort asks about the
        // temporary file again.
        case FilePresence::Unknown:
            file->leave();
            return halted(DeliveryHalt::Folder, failure.message());
        case FilePresence::Present:
            // The folder took the whole picture under a temporary name and refused only this name.
            file.reset();
            removed(note);
            report.stuck.push_back({picture, failure.message()});
            return Outcome::Stuck;
        case FilePresence::Linked:
        case FilePresence::Absent:
            break;
        }
        // The publish took effect although it reported a failure, so the note just written is
        // settled at once, as after an interruption.
        return finishCutShort(note, report) ? Outcome::HandedIn : Outcome::Halted;
    }
    // The note goes only with the picture: a note left alone is cleared next time, a picture without one
    // would go twice.
    if (removed(picture))
        removed(note);
    report.handedIn.push_back({picture, taken});
    return Outcome::HandedIn;
}

HandInCourier::HandInCourier(HandInBox box) : m_state(std::make_shared<State>(std::move(box))) {}

// Waits a second at most for the run to end. A thread still busy after that goes on with its own
// shared_ptr to the state, so it does not depend on this object.
HandInCourier::~HandInCourier() {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->stop = true;
    m_state->idle.wait_for(lock, std::chrono::seconds(1), [this] { return !m_state->running; });
}

void HandInCourier::start(const fs::path &handInFolder) {
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->handInFolder = handInFolder;
    if (m_state->running) {
        // Several starts during one run merge into a single further pass, which uses the folder
        // given last.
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
            // The folder is read and again cleared under one lock, so a start that comes later
            // sets again anew and gets its own pass.
            folder = state->handInFolder;
            state->again = false;
        }
        DeliveryReport report;
        try {
            // The mutex must not be held across this call: the stop callback locks it, and
            // std::mutex is not recursive.
            report = state->box.deliver(folder, [&state] {
                const std::lock_guard<std::mutex> lock(state->mutex);
                return state->stop;
            });
        } catch (const std::exception &failure) {
            report.halt = DeliveryHalt::Folder;
            report.reason = failure.what();
        }
        const std::lock_guard<std::mutex> lock(state->mutex);
        // These entries add up over the passes, while the report is replaced by each one.
        for (const HandedIn &picture : report.handedIn)
            state->taken[picture.kept] = picture.taken;
        state->report = std::move(report);
        // Testing again and clearing running under the same lock leaves no gap: a start either is
        // seen here or finds running false and launches a new thread.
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

// Each stuck picture is returned once in the courier's life, even if later passes report it again.
// Only the latest report is looked at.
std::vector<StuckPicture> HandInCourier::untoldStuck() {
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    std::vector<StuckPicture> untold;
    if (m_state->report)
        for (const StuckPicture &picture : m_state->report->stuck)
            if (m_state->told.insert(picture.kept).second)
                untold.push_back(picture);
    return untold;
}

// No value means that no finished pass has reported the picture as handed in. An empty path means
// it was handed in but its final name is unknown, as when a note was settled.
std::optional<fs::path> HandInCourier::takenFor(const fs::path &kept) {
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    const auto found = m_state->taken.find(kept);
    if (found == m_state->taken.end())
        return std::nullopt;
    return found->second;
}

} // namespace pravelo
