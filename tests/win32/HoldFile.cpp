// Another program holding files, as a virus scanner or a picture viewer does: open for reading, others may
// read and write them but not delete or rename them. Says "held" on its output once every file is open, and
// lets go when its input ends.
//   hold_file.exe PATH...
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hold_file PATH...\n");
        return 2;
    }
    std::vector<HANDLE> files;
    for (int i = 1; i < argc; ++i) {
        const HANDLE file = CreateFileW(argv[i], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "hold_file: cannot open %ls (error %lu)\n", argv[i], GetLastError());
            return 1;
        }
        files.push_back(file);
    }
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[64];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    }
    for (const HANDLE file : files)
        CloseHandle(file);
    return 0;
}
