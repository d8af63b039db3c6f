// Replacing a file at once, as the exchange's writer does, on POSIX and on Windows.
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/sim/simulator.h"

#if defined(_WIN32)
#include <windows.h>
#undef ReplaceFile  // windows.h's macro for ReplaceFileA would rename ours
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#endif

namespace vantor::sim {
namespace {

// How long a refused replace is tried again: long enough for readers on a loaded machine
// (or under Wine, where every open goes through one server) to let go of the file.
constexpr auto kReplaceBound = std::chrono::seconds(60);

#if defined(_WIN32)

// FILE_RENAME_INFO as Windows 10 1809 reads it for FileRenameInfoEx: the flags word in place
// of the ReplaceIfExists byte. Spelled out here so the build needs no newer _WIN32_WINNT.
struct RenameInfoEx {
  DWORD flags;
  HANDLE root_directory;
  DWORD file_name_length;  // bytes
  WCHAR file_name[1];
};
constexpr int kFileRenameInfoEx = 22;  // FILE_INFO_BY_HANDLE_CLASS
constexpr DWORD kReplaceIfExists = 0x1, kPosixSemantics = 0x2;

std::wstring Wide(const std::string& path) {
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &out[0], n);
  if (!out.empty()) out.pop_back();  // the terminator
  return out;
}

// The rename readers never block: POSIX semantics replace the name while handles opened
// with FILE_SHARE_DELETE stay on the old file. Windows 10 1809 and later; false elsewhere
// (ERROR_INVALID_PARAMETER on older Windows and under Wine).
bool PosixRename(const std::wstring& from, const std::wstring& to) {
  HANDLE file = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const size_t name_bytes = to.size() * sizeof(WCHAR);
  std::string storage(sizeof(RenameInfoEx) + name_bytes, '\0');
  auto* info = reinterpret_cast<RenameInfoEx*>(&storage[0]);
  info->flags = kReplaceIfExists | kPosixSemantics;
  info->root_directory = nullptr;
  info->file_name_length = static_cast<DWORD>(name_bytes);
  memcpy(info->file_name, to.data(), name_bytes);
  BOOL ok =
      SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx),
                                 info, static_cast<DWORD>(storage.size()));
  CloseHandle(file);
  return ok != 0;
}

// One attempt; *refused when a reader holding the file is why it failed.
bool RenameOver(const std::string& from, const std::string& to, bool* refused, std::string* why) {
  const std::wstring wfrom = Wide(from), wto = Wide(to);
  if (PosixRename(wfrom, wto)) return true;
  if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  const DWORD error = GetLastError();
  *refused = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
             error == ERROR_LOCK_VIOLATION;
  *why = "Windows error " + std::to_string(error);
  return false;
}

bool SetModified(const std::string& path, int64_t mtime_ns) {
  HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // 100 ns intervals since 1601-01-01.
  const uint64_t ticks = static_cast<uint64_t>(mtime_ns / 100 + 116444736000000000LL);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const BOOL ok = SetFileTime(file, nullptr, nullptr, &t);
  CloseHandle(file);
  return ok != 0;
}

#else

bool RenameOver(const std::string& from, const std::string& to, bool* refused, std::string* why) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (!ec) return true;
  *refused = false;  // POSIX never refuses for a reader
  *why = ec.message();
  return false;
}

bool SetModified(const std::string& path, int64_t mtime_ns) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time as it is
  times[1].tv_sec = static_cast<time_t>(mtime_ns / 1000000000);
  times[1].tv_nsec = static_cast<long>(mtime_ns % 1000000000);
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

#endif

}  // namespace

bool ReplaceFile(const std::string& path, const std::string& bytes, std::string* error) {
  return ReplaceFileAt(path, bytes, -1, error);
}

bool ReplaceFileAt(const std::string& path, const std::string& bytes, int64_t mtime_ns,
                   std::string* error) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      *error = "cannot write " + tmp;
      return false;
    }
  }
  // Before the rename: the file appears with its time.
  if (mtime_ns >= 0 && !SetModified(tmp, mtime_ns)) {
    *error = "cannot set the time of " + tmp;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kReplaceBound;
  std::string why;
  for (;;) {
    bool refused = false;
    if (RenameOver(tmp, path, &refused, &why)) return true;
    if (!refused || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  *error = "cannot replace " + path + ": " + why;
  return false;
}

bool SetModifiedTime(const std::string& path, int64_t mtime_ns) {
  return SetModified(path, mtime_ns);
}

}  // namespace vantor::sim
