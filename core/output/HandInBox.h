#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pravelo {

// A picture handed in: where it waited and the name it took in the folder (empty when a delivery cut short by
// the program's end is found done afterwards, under a name nobody wrote down).
struct HandedIn {
    std::filesystem::path kept;
    std::filesystem::path taken;
};

// A picture the box cannot hand in for a reason of its own (its name, its file), whatever the folder does.
struct StuckPicture {
    std::filesystem::path kept;
    std::string reason;
};

// What stopped a delivery before the last picture.
enum class DeliveryHalt {
    None,
    Folder, // the hand-in folder refused (away, read-only, full) or did not answer
    Box,    // the box's own folder could not be written
    Busy,   // another delivery from the box (another start of the program) ran past the wait
};

struct DeliveryReport {
    std::vector<HandedIn> handedIn;
    std::vector<StuckPicture> stuck; // passed over; later pictures still went
    std::size_t waiting = 0;         // pictures still in the box, the stuck ones too
    DeliveryHalt halt = DeliveryHalt::None;
    std::string reason; // the system's reason for the halt; empty when none
};

// The pictures waiting to be handed in: a folder of the user's own ("未提出" beside the backups) where every
// hand-in press keeps its picture first, and the way from there into the hand-in folder. A picture leaves the
// box only once its copy in the folder is whole and on disk; a note beside it names the temporary file on the
// share and the picture while it is renamed, so that a delivery cut short by a crash or a lost connection is
// finished afterwards without a second copy and without losing the picture.
class HandInBox {
public:
    explicit HandInBox(std::filesystem::path folder);

    const std::filesystem::path &folder() const { return m_folder; }
    // Keeps an encoded picture under the first of nameFor(1), nameFor(2), ... free in the box; its path. The
    // box is made when missing. AppError when it cannot be written.
    std::filesystem::path keep(const std::function<std::string(int number)> &nameFor,
                               const std::vector<std::uint8_t> &bytes);
    // The pictures waiting, oldest first.
    std::vector<std::filesystem::path> waiting() const;
    // Hands the waiting pictures into `handInFolder`, oldest first, stopping when the folder refuses one; a
    // picture stuck for a reason of its own is passed over. First finishes what a delivery cut short left.
    // `stop` is asked between pictures. One delivery at a time, whichever process runs it: the box is locked
    // meanwhile, and a delivery that does not get the lock within `lockWait` hands nothing in (Busy).
    DeliveryReport deliver(const std::filesystem::path &handInFolder, const std::function<bool()> &stop = {},
                           std::chrono::milliseconds lockWait = kLockWait);

    // Long enough for another start's delivery of a class's pictures to a share that answers.
    static constexpr std::chrono::milliseconds kLockWait{30000};
    // The lock file in the box: a dot name, never a picture.
    static constexpr const char *kLockName = ".pravelo-delivery.lock";

    // The note kept while `picture` is renamed into the folder: a dot name of fixed length, so that it fits
    // beside a picture whose name takes all a file name may hold. It holds the temporary file's path, a line
    // break and the picture's name.
    static std::filesystem::path noteFor(const std::filesystem::path &picture);

private:
    enum class Outcome { HandedIn, Stuck, Halted };
    // False when the folder did not answer and the picture must wait.
    bool finishCutShort(const std::filesystem::path &note, DeliveryReport &report);
    Outcome deliverOne(const std::filesystem::path &picture, const std::filesystem::path &handInFolder,
                       DeliveryReport &report);

    std::filesystem::path m_folder;
};

// Runs the box's deliveries on a worker thread, so that a share that takes tens of seconds to give up never
// holds the strip; a press waits for it only a bounded time.
class HandInCourier {
public:
    explicit HandInCourier(HandInBox box);
    // Asks a running delivery to stop after its current picture and waits for that a moment; one still held
    // by a share past it ends with the program, and the note beside its picture finishes it at the next
    // start.
    ~HandInCourier();
    HandInCourier(const HandInCourier &) = delete;
    HandInCourier &operator=(const HandInCourier &) = delete;

    // Starts a delivery into `handInFolder`; while one runs, another follows it.
    void start(const std::filesystem::path &handInFolder);
    // Waits at most `wait` for every delivery started so far to end; true when they have.
    bool waitIdle(std::chrono::milliseconds wait);
    // The last delivery's report, once one has ended.
    std::optional<DeliveryReport> lastReport();
    // The name a kept picture took in the folder, once it was handed in.
    std::optional<std::filesystem::path> takenFor(const std::filesystem::path &kept);
    // The pictures the last delivery passed over that were not told of before: each is told once.
    std::vector<StuckPicture> untoldStuck();

private:
    // Shared with the worker, which may outlive the courier.
    struct State {
        explicit State(HandInBox box) : box(std::move(box)) {}
        HandInBox box;
        std::mutex mutex;
        std::condition_variable idle;
        std::filesystem::path handInFolder;
        bool running = false;
        bool again = false;
        bool stop = false;
        std::optional<DeliveryReport> report;
        std::map<std::filesystem::path, std::filesystem::path> taken;
        std::set<std::filesystem::path> told;
    };
    static void run(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};

} // namespace pravelo
