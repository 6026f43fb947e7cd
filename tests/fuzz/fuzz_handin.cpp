// Any bytes as a student's name line: one to three pictures of the same second kept in the 未提出 box under
// the name the rule makes, then handed into a folder. Each must arrive whole, once, under a name that fits,
// and neither folder may keep a note or a temporary file.
#include "FuzzRequire.h"
#include "base/Text.h"
#include "output/HandInBox.h"
#include "output/HandInName.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

using namespace pravelo;
namespace fs = std::filesystem;

namespace {

using fuzz::require;

// A folder of the run's own, in memory where the system has one: every keep and delivery flushes to disk.
fs::path runFolder() {
    static const fs::path folder = [] {
        std::error_code error;
        fs::path base =
            fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path made = base / ("pravelo-fuzz-handin-" + std::to_string(::getpid()));
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

std::map<std::string, std::string> filesIn(const fs::path &folder, bool &hidden) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = utf8FromPath(it->path().filename());
        // The box's lock file stays, by design.
        if (name == HandInBox::kLockName)
            continue;
        if (name.front() == '.') {
            hidden = true;
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const int pictures = 1 + data[0] % 3;
    const std::string extension = data[0] & 0x80 ? ".jpg" : ".png";
    const std::string nameLine(reinterpret_cast<const char *>(data) + 1, size - 1);

    const fs::path box = runFolder() / "box";
    const fs::path share = runFolder() / "share";
    std::error_code ignored;
    fs::remove_all(box, ignored);
    fs::remove_all(share, ignored);
    fs::create_directories(share);

    HandInBox handInBox(box);
    const auto nameFor = [&](int number) {
        return handInFileName(nameLine, "20270102-030405", extension, number);
    };
    std::vector<std::string> sent;
    for (int i = 0; i < pictures; ++i) {
        sent.push_back("picture " + std::to_string(i));
        handInBox.keep(nameFor, std::vector<std::uint8_t>(sent.back().begin(), sent.back().end()));
    }
    const DeliveryReport report = handInBox.deliver(share);
    require(report.halt == DeliveryHalt::None, "the delivery stopped");
    require(report.stuck.empty(), "a picture of the rule's own naming was stuck");
    require(report.waiting == 0, "a picture still waits");

    bool hidden = false;
    const std::map<std::string, std::string> arrived = filesIn(share, hidden);
    require(!hidden, "a temporary file stayed in the folder");
    require(filesIn(box, hidden).empty() && !hidden, "the box kept a picture, a note or a temporary file");
    require(arrived.size() == sent.size(), "not every picture arrived once");
    std::map<std::string, int> contents;
    for (const auto &[name, bytes] : arrived) {
        ++contents[bytes];
        require(name.size() <= 255 && utf16FromUtf8(name).size() <= 255, "a name too long for a file system");
        require(name.find('/') == std::string::npos && name.find('\\') == std::string::npos,
                "a name with a separator");
    }
    for (const std::string &bytes : sent)
        require(contents[bytes] == 1, "a picture arrived torn or twice");
    return 0;
}
