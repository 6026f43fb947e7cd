// Another program of the desktop changing a system colour, as the control panel or a high-contrast theme
// would (SetSysColors, which tells every window). Prints the colour the element had before, so that a test
// can put it back, as "was: RRGGBB".
//   sys_color.exe ELEMENT RRGGBB    ELEMENT: a COLOR_ number (5 window, 15 button face); the colour in hex
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sys_color.exe ELEMENT RRGGBB\n");
        return 2;
    }
    const int element = int(std::wcstol(argv[1], nullptr, 10));
    const unsigned long rgb = std::wcstoul(argv[2], nullptr, 16);
    const COLORREF was = GetSysColor(element);
    std::printf("was: %02x%02x%02x\n", GetRValue(was), GetGValue(was), GetBValue(was));
    const COLORREF colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    if (!SetSysColors(1, &element, &colour)) {
        std::printf("failed: %lu\n", GetLastError());
        return 1;
    }
    std::printf("set\n");
    return 0;
}
