#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// The system calls under the atomic writer (base/AtomicFile.cpp), one source per system implementing them
// (system/linux/FileCalls.cpp, system/windows/FileCalls.cpp), so that the writer's bookkeeping is written
// once. Paths are the system's own; errors are the system's codes (errno, GetLastError()), 0 for none.
namespace pravelo::filecalls {

using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;
using Error = unsigned long;

// Creates `path`, failing when the name exists; `hidden` where the system hides files (Windows).
Error createNew(const std::filesystem::path &path, bool hidden, Handle &handle);
// Opens an existing file for writing in place; waits a bounded time while another program holds it.
Error openExisting(const std::filesystem::path &path, Handle &handle);
// Whether an error says the name was taken.
bool nameTaken(Error error);
// Whether an error says another program holds the file for now.
bool heldByAnother(Error error);
// Whether a refused temporary file lets a writer overwrite `target` in place instead.
bool mayOverwriteInPlace(Error temporaryError, const std::filesystem::path &target);

Error writeAt(Handle handle, const std::uint8_t *data, std::size_t size, std::uint64_t offset);
// Has the system start putting a written range on disk; only a hint.
void startWriteBack(Handle handle, std::uint64_t offset, std::size_t size);
Error truncate(Handle handle, std::uint64_t size);
// What the file at `target` keeps across a replacement (permissions, attributes) given to the new file.
Error takeOverAttributes(Handle handle, const std::filesystem::path &target);
// Makes a file created hidden an ordinary one.
Error unhide(Handle handle);
Error flush(Handle handle);
Error close(Handle handle);
void remove(const std::filesystem::path &path);

// An error when `target` can never be replaced (a folder, a read-only file), 0 otherwise.
Error refusalToReplace(const std::filesystem::path &target);
// Renames over `to`; waits a bounded time while another program holds it.
Error replace(const std::filesystem::path &from, const std::filesystem::path &to);
// Renames to `to` only when no file has that name (nameTaken() otherwise).
Error renameWithoutReplacing(const std::filesystem::path &from, const std::filesystem::path &to);
// Puts a folder's entries on disk where the system needs it asked; 0 when it cannot be asked at all.
Error flushFolder(const std::filesystem::path &folder);
// The file a write to `path` replaces: where links are followed, the file a link names.
std::filesystem::path replacedTarget(const std::filesystem::path &path);

// The system's reason for an error, in the user's language (UTF-8).
std::string reasonText(Error error);

} // namespace pravelo::filecalls
