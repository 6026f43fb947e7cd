// One pupil's press, for the class-at-once test: waits for the agreed moment, then hands a picture into the
// folder as the program does.   handin_writer FOLDER INDEX START_MS
#include "base/AppError.h"
#include "base/AtomicFile.h"
#include "base/Text.h"
#include "output/HandInName.h"
#include "support/HandInPayload.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char **argv) {
    if (argc != 4)
        return 2;
    const int index = std::stoi(argv[2]);
    const std::chrono::system_clock::time_point start{std::chrono::milliseconds(std::stoll(argv[3]))};
    const std::vector<std::uint8_t> picture = pravelo::testing::handInPayload(index);
    std::this_thread::sleep_until(start);
    try {
        const std::string nameLine = pravelo::testing::handInNameLine(index);
        pravelo::NewFile file(pravelo::pathFromUtf8(argv[1]));
        file.write(picture.data(), picture.size());
        const auto taken = file.publish([&](int number) {
            return pravelo::handInFileName(nameLine, pravelo::testing::kHandInClock, ".png", number);
        });
        std::printf("%s\n", pravelo::utf8FromPath(taken.filename()).c_str());
    } catch (const pravelo::AppError &error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    }
    return 0;
}
