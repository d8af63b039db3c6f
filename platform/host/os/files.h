// Files as the host and the tools read and write them beside other processes: a file's head
// read while a writer may replace it, and a file replaced at once, as the exchange does.
#ifndef VANTOR_PLATFORM_HOST_OS_FILES_H_
#define VANTOR_PLATFORM_HOST_OS_FILES_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

// (windows.h defines ReplaceFile as a macro: a file that includes it before this header would
// call ReplaceFileA instead.)
namespace vantor::host_os {

// The first size bytes of the file at path into *out (fewer when it is shorter), opened with
// every sharing mode, so that a writer may replace or delete it meanwhile, and never waiting
// on a FIFO put in its place. False when it cannot be read.
bool ReadFileHead(const std::string& path, size_t size, std::string* out);

// Replaces the file at path with bytes at once, as the exchange's writer does: writes aside,
// then renames over it. On Windows it asks for POSIX rename semantics first (readers that
// share delete never block it, Windows 10 1809 and later) and falls back to MoveFileEx,
// trying again for up to a minute while a reader holding the file refuses it. False with
// *error when it cannot.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string* error);
// The same, calling renaming once the bytes are written aside, just before they take the
// name: from then on a reader may see them (what a measurement of readers times from).
bool ReplaceFile(const std::string& path, const std::string& bytes,
                 const std::function<void()>& renaming, std::string* error);
// The same, the new file's modification time set to mtime_ns (since the epoch) before it
// takes the name; a negative one leaves the time of the write.
bool ReplaceFileAt(const std::string& path, const std::string& bytes, int64_t mtime_ns,
                   std::string* error);
// Sets the modification time of the file at path to mtime_ns (since the epoch), as a writer
// that copies another file's times does; the access time stays. False when it cannot.
bool SetModifiedTime(const std::string& path, int64_t mtime_ns);

}  // namespace vantor::host_os

#endif  // VANTOR_PLATFORM_HOST_OS_FILES_H_
