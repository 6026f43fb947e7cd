/*
 * Builds the name, system and session texts of a SystemFacts from the version header and fresh
 * calls to the system.
 */
#include "win32/platform/ProgramFacts.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <Version.h>

namespace pravelo {

namespace {

// GetVersionEx answers with the version the manifest names; ntdll tells the real one.
std::string systemVersion() {
    using RtlGetVersionFunction = LONG(WINAPI *)(OSVERSIONINFOW *);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    OSVERSIONINFOW info{};
    // RtlGetVersion reads this size to know which structure it is given, so it is set before the
    // call.
    info.dwOSVersionInfoSize = sizeof info;
    if (!ntdll)
        return "Windows";
    const auto getVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion")));
    std::string text = "Windows";
    // Zero is STATUS_SUCCESS; otherwise the text stays plain "Windows". Major 10, minor 0 and
    // build 19045 give "Windows 10.0.19045".
    if (getVersion && getVersion(&info) == 0)
        text += " " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                std::to_string(info.dwBuildNumber);
    // Wine says so, for a report from the tests' desktop.
    using WineVersionFunction = const char *(*)();
    // Windows' own ntdll has no such export, so the lookup gives null there and nothing is added.
    if (const auto wine = reinterpret_cast<WineVersionFunction>(
            reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version"))))
        text += std::string(" (Wine ") + wine() + ")";
    return text;
}

} // namespace

SystemFacts programFacts() {
    SystemFacts facts;
    facts.program = std::string(kProductName) + " " + kVersion;
    facts.system = systemVersion();
    facts.session = GetSystemMetrics(SM_REMOTESESSION) ? "Windows (リモート デスクトップ)" : "Windows";
    return facts;
}

} // namespace pravelo
