#include "win32/app/StandardPlaces.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <string>

namespace pravelo {

namespace {

struct TaskMemoryFreer {
    void operator()(wchar_t *memory) const { CoTaskMemFree(memory); }
};

std::filesystem::path executableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        // A path that filled the buffer may have been cut.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

// Empty when the system names none.
std::filesystem::path knownFolder(const KNOWNFOLDERID &id) {
    wchar_t *found = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &found);
    const std::unique_ptr<wchar_t, TaskMemoryFreer> owned(found);
    if (FAILED(result) || !found)
        return {};
    return std::filesystem::path(found);
}

} // namespace

PlaceCandidates standardPlaceCandidates() {
    PlaceCandidates candidates;
    candidates.programFolder = executableFolder();
    const std::filesystem::path roaming = knownFolder(FOLDERID_RoamingAppData);
    const std::filesystem::path pictures = knownFolder(FOLDERID_Pictures);
    // A folder the system cannot name falls back to the program's own: a write there fails with the
    // system's reason, shown to the user, rather than going to whatever the working folder is.
    candidates.configFolder = roaming.empty() ? candidates.programFolder : roaming / L"Pravelo";
    candidates.picturesFolder = pictures.empty() ? candidates.programFolder : pictures;
    return candidates;
}

} // namespace pravelo
