// The change watch on Windows: ReadDirectoryChangesW on the file's folder, for the file's
// name, and on each folder above it, for the name of the next one, so that a folder on the
// path that is moved, deleted or replaced ends the watch (the handle goes back to the stamps)
// instead of leaving it on a folder the path no longer names. Each watch has its own thread,
// which keeps one overlapped read pending on every folder.
//
// Settled looks (VANTOR_WATCH=settle) cannot be made exact here: Windows tells no count of
// the notifications it holds for a folder, so nothing says when those of a write made just
// before have been taken in. SettleWatches says so, and in that mode a handle runs the stamp
// rule at every look (its watch still runs, and is still told), which sees such a write at
// once.
//
// Windows says that it may tell of a write (last write time, size) only once the cache holds
// it on disk: a writer that keeps its file open may be told late. The exchange's writers
// close or rename the file when a version is complete, and that is told at once.
#include <windows.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/analyzer/change_watch.h"

namespace vantor::analyzer {
namespace {

constexpr DWORD kFileFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                              FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                              FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_ATTRIBUTES;
constexpr DWORD kPathFilter = FILE_NOTIFY_CHANGE_DIR_NAME;

// Windows keeps a folder's notifications between two reads in a buffer as large as the
// first read's: the file's folder may see many files written between two reads, a folder
// above it only the renames of folders.
constexpr size_t kFileBufferBytes = 64 * 1024;
constexpr size_t kPathBufferBytes = 4 * 1024;

// One thread waits on its stop event and a read per folder.
constexpr size_t kMostFolders = MAXIMUM_WAIT_OBJECTS - 1;

// A handle closed with its owner.
class Owned {
 public:
  Owned() = default;
  explicit Owned(HANDLE handle) : handle_(handle) {}
  ~Owned() { Reset(nullptr); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE handle) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The code page the file calls of the A family read a char path in, as file_io.cc makes them.
UINT PathCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

bool Widen(const std::string& text, std::wstring* out) {
  out->clear();
  if (text.empty()) return true;
  const int n = MultiByteToWideChar(PathCodePage(), 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  if (n <= 0) return false;
  out->resize(static_cast<size_t>(n));
  return MultiByteToWideChar(PathCodePage(), 0, text.data(), static_cast<int>(text.size()),
                             &(*out)[0], n) == n;
}

// For the reasons given: the path as the host would spell it.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(PathCodePage(), 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return "?";
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(PathCodePage(), 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                      nullptr, nullptr);
  return out;
}

std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no such file or folder";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    default:
      return "error " + std::to_string(error);
  }
}

// Names compare as the file system compares them: without regard to case.
bool SameName(const wchar_t* a, size_t a_size, const std::wstring& b) {
  return !b.empty() && CompareStringOrdinal(a, static_cast<int>(a_size), b.data(),
                                            static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// One folder watched: for the file's name in it (the leaf), or for the next folder's.
struct Folder {
  std::wstring path;
  std::wstring name;
  std::wstring short_name;  // its 8.3 name, which notifications may give instead; or empty
  bool leaf = false;
  Owned dir;
  Owned done;  // the event of the pending read
  OVERLAPPED overlapped{};
  std::vector<DWORD> buffer;  // notifications are DWORD-aligned
  bool pending = false;
};

class WinWatch final : public ChangeWatch {
 public:
  explicit WinWatch(std::vector<std::unique_ptr<Folder>> folders) : folders_(std::move(folders)) {}
  ~WinWatch() override {
    if (thread_.joinable()) {
      SetEvent(stop_.get());
      thread_.join();
    }
  }

  // Starts the thread and returns once it has a read pending on every folder: a change made
  // after that is told. False with *why.
  bool Begin(std::string* why) {
    stop_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ready_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop_.valid() || !ready_.valid()) {
      *why = "no event for the watch: " + ErrorText(GetLastError());
      return false;
    }
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (...) {
      *why = "no thread for the watch";
      return false;
    }
    // The reads are made on the watch's thread: a thread's pending reads end with it.
    WaitForSingleObject(ready_.get(), INFINITE);
    if (!start_error_.empty()) {
      *why = start_error_;
      return false;
    }
    return true;
  }

 private:
  void Run() {
    for (auto& f : folders_) {
      if (!Arm(f.get())) {
        const DWORD error = GetLastError();
        start_error_ = "cannot watch " + Narrow(f->path) + ": " + ErrorText(error);
        break;
      }
    }
    const bool started = start_error_.empty();
    SetEvent(ready_.get());
    if (started) Watch();
    CancelReads();
  }

  bool Arm(Folder* f) {
    f->overlapped = OVERLAPPED{};
    f->overlapped.hEvent = f->done.get();
    if (ReadDirectoryChangesW(f->dir.get(), f->buffer.data(),
                              static_cast<DWORD>(f->buffer.size() * sizeof(DWORD)),
                              /*bWatchSubtree=*/FALSE, f->leaf ? kFileFilter : kPathFilter, nullptr,
                              &f->overlapped, nullptr) == 0) {
      return false;
    }
    f->pending = true;
    return true;
  }

  // Takes in notifications until stopped, or until the watch is lost: then it only waits.
  void Watch() {
    HANDLE waits[MAXIMUM_WAIT_OBJECTS];
    waits[0] = stop_.get();
    for (size_t i = 0; i < folders_.size(); ++i) waits[i + 1] = folders_[i]->done.get();
    const DWORD count = static_cast<DWORD>(folders_.size() + 1);
    for (;;) {
      if (WatchPausedForTesting()) {
        // Reads completed meanwhile stay untaken, the rest wait in Windows' buffer.
        if (WaitForSingleObject(stop_.get(), 1) == WAIT_OBJECT_0) return;
        continue;
      }
      const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0) return;
      if (woke < WAIT_OBJECT_0 + 1 || woke >= WAIT_OBJECT_0 + count) {
        Lost("the watch ended: its wait failed (" + ErrorText(GetLastError()) + ")");
        break;
      }
      // Every folder whose read is done, so that a busy one leaves none unread.
      bool going = true;
      for (size_t i = 0; i < folders_.size() && going; ++i) {
        Folder* f = folders_[i].get();
        if (WaitForSingleObject(f->done.get(), 0) == WAIT_OBJECT_0) going = Take(f);
      }
      if (!going) break;
    }
    // A lost watch holds its folders no longer: one deleted meanwhile can go.
    CancelReads();
    for (auto& f : folders_) f->dir.Reset(nullptr);
    WaitForSingleObject(stop_.get(), INFINITE);
  }

  // Takes in a done read and starts the next one; false once the watch is lost.
  bool Take(Folder* f) {
    f->pending = false;
    DWORD bytes = 0;
    if (GetOverlappedResult(f->dir.get(), &f->overlapped, &bytes, FALSE) == 0) {
      const DWORD error = GetLastError();
      if (error == ERROR_NOTIFY_ENUM_DIR) {
        Lost("its change queue overflowed");
      } else if (error == ERROR_ACCESS_DENIED) {  // what the read of a deleted folder ends with
        Lost("the watch ended: a folder on its path was deleted, or access to it denied");
      } else {
        Lost("the watch ended: " + ErrorText(error));
      }
      return false;
    }
    if (bytes == 0) {  // more happened than the buffer held: what, Windows does not keep
      Lost("its change queue overflowed");
      return false;
    }
    bool changed = false;
    bool lost = false;
    const char* at = reinterpret_cast<const char*>(f->buffer.data());
    for (;;) {
      const auto* n = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
      const size_t length = n->FileNameLength / sizeof(WCHAR);
      if (f->leaf) {
        changed = changed || Ours(*f, n->FileName, length);
      } else if (n->Action != FILE_ACTION_MODIFIED &&
                 (SameName(n->FileName, length, f->name) ||
                  SameName(n->FileName, length, f->short_name))) {
        lost = true;
      }
      if (n->NextEntryOffset == 0) break;
      at += n->NextEntryOffset;
    }
    if (changed) Changed();
    if (lost) {
      Lost("a folder on its path was moved, deleted or replaced");
      return false;
    }
    if (!Arm(f)) {
      Lost("the watch ended: " + ErrorText(GetLastError()));
      return false;
    }
    return true;
  }

  // Whether a notification of the file's folder may be about the file. An 8.3 name other
  // than the file's own (a file renamed over it has one of its own) is looked up; one that
  // names nothing any more may have been the file, and a look too many costs one stat.
  static bool Ours(const Folder& f, const wchar_t* name, size_t length) {
    if (SameName(name, length, f.name) || SameName(name, length, f.short_name)) return true;
    if (std::wstring(name, length).find(L'~') == std::wstring::npos) return false;
    const bool at_root = !f.path.empty() && f.path.back() == L'\\';
    const std::wstring full = f.path + (at_root ? L"" : L"\\") + std::wstring(name, length);
    wchar_t long_path[MAX_PATH * 2];
    const DWORD n = GetLongPathNameW(full.c_str(), long_path, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return true;
    const std::wstring found(long_path, n);
    const size_t slash = found.find_last_of(L'\\');
    const std::wstring leaf = slash == std::wstring::npos ? found : found.substr(slash + 1);
    return SameName(leaf.data(), leaf.size(), f.name);
  }

  // No read may outlive its buffer: each pending one is cancelled and waited for.
  void CancelReads() {
    for (auto& f : folders_) {
      if (!f->pending) continue;
      CancelIoEx(f->dir.get(), &f->overlapped);
      DWORD bytes = 0;
      GetOverlappedResult(f->dir.get(), &f->overlapped, &bytes, TRUE);
      f->pending = false;
    }
  }

  std::vector<std::unique_ptr<Folder>> folders_;
  Owned stop_;
  Owned ready_;
  std::string start_error_;  // written by the thread before ready_ is set
  std::thread thread_;
};

// The absolute form of path: its drive's root ("C:\") and its names from there down. False
// with *why for a path that is not on a drive letter (a network path, a device).
bool Components(const std::wstring& path, std::wstring* root, std::vector<std::wstring>* names,
                std::string* why) {
  std::wstring full;
  if (path.compare(0, 4, L"\\\\?\\") == 0) {
    full = path.substr(4);  // taken as it stands: no . or .. is resolved in this form
    if (full.compare(0, 4, L"UNC\\") == 0) full = L"\\\\" + full.substr(4);
  } else {
    // The names resolved as every file call resolves them: . and .., / for \, trailing dots.
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) {
      *why = "its path cannot be made absolute: " + ErrorText(GetLastError());
      return false;
    }
    full.resize(n);
    const DWORD got = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    if (got == 0 || got >= n) {
      *why = "its path cannot be made absolute: " + ErrorText(GetLastError());
      return false;
    }
    full.resize(got);
  }
  if (full.compare(0, 4, L"\\\\.\\") == 0) {
    *why = "its path names a device, not a file on a drive";
    return false;
  }
  if (full.compare(0, 2, L"\\\\") == 0) {
    *why = "not on a local file system (a network path)";
    return false;
  }
  const bool drive = full.size() >= 3 && full[1] == L':' && full[2] == L'\\' &&
                     ((full[0] >= L'A' && full[0] <= L'Z') || (full[0] >= L'a' && full[0] <= L'z'));
  if (!drive) {
    *why = "its path names no drive";
    return false;
  }
  *root = full.substr(0, 3);
  std::wstring name;
  for (size_t at = 3; at <= full.size(); ++at) {
    if (at == full.size() || full[at] == L'\\' || full[at] == L'/') {
      if (name == L"." || name == L"..") {
        *why = "its path holds . or ..";
        return false;
      }
      if (!name.empty()) names->push_back(name);
      name.clear();
    } else {
      name += full[at];
    }
  }
  if (names->empty()) {
    *why = "it names no file";
    return false;
  }
  return true;
}

}  // namespace

bool SettleWatches() { return false; }

std::unique_ptr<ChangeWatch> StartOsWatch(const std::string& path, std::string* why) {
  std::string reason;
  std::string& r = why != nullptr ? *why : reason;
  std::wstring wide;
  if (!Widen(path, &wide)) {
    r = "its path cannot be read in this system's code page";
    return nullptr;
  }
  std::wstring root;
  std::vector<std::wstring> names;
  if (!Components(wide, &root, &names, &r)) return nullptr;
  if (names.size() > kMostFolders) {
    r = "its path is too deep to watch";
    return nullptr;
  }
  switch (GetDriveTypeW(root.c_str())) {
    case DRIVE_REMOTE:
      r = "not on a local file system (a network drive)";
      return nullptr;
    case DRIVE_UNKNOWN:
    case DRIVE_NO_ROOT_DIR:
      r = "its drive cannot be told (" + Narrow(root) + ")";
      return nullptr;
    default:
      break;
  }
  // Every folder on the path, and the file, by what they are: no reparse point (a symbolic
  // link, a junction or a mounted volume, whose target's changes are told elsewhere); and
  // their short names, which notifications may give.
  std::vector<std::unique_ptr<Folder>> folders;
  std::wstring holder = root;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::wstring at = holder + names[i];
    WIN32_FIND_DATAW found;
    HANDLE search = at.find_first_of(L"*?") == std::wstring::npos
                        ? FindFirstFileW(at.c_str(), &found)
                        : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      r = "cannot look at " + Narrow(at) + ": " + ErrorText(error);
      return nullptr;
    }
    FindClose(search);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      r = "its path goes through a symbolic link or junction (" + Narrow(at) + ")";
      return nullptr;
    }
    auto f = std::make_unique<Folder>();
    f->path = holder.size() > 3 ? holder.substr(0, holder.size() - 1) : holder;
    f->name = found.cFileName;
    f->short_name = found.cAlternateFileName;
    f->leaf = i + 1 == names.size();
    folders.push_back(std::move(f));
    holder = at + L"\\";
  }
  {
    const std::wstring file = holder.substr(0, holder.size() - 1);
    Owned opened(CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!opened.valid() || GetFileInformationByHandle(opened.get(), &info) == 0) {
      const DWORD error = GetLastError();
      r = "cannot look at " + Narrow(file) + ": " + ErrorText(error);
      return nullptr;
    }
    if (info.nNumberOfLinks > 1) {
      r = "the file has more than one name";
      return nullptr;
    }
  }
  for (auto& f : folders) {
    f->dir.Reset(CreateFileW(f->path.c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                             nullptr));
    if (!f->dir.valid()) {
      const DWORD error = GetLastError();
      r = "cannot watch " + Narrow(f->path) + ": " + ErrorText(error);
      return nullptr;
    }
    f->done.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!f->done.valid()) {
      r = "no event for the watch: " + ErrorText(GetLastError());
      return nullptr;
    }
    f->buffer.resize((f->leaf ? kFileBufferBytes : kPathBufferBytes) / sizeof(DWORD));
  }
  auto watch = std::make_unique<WinWatch>(std::move(folders));
  if (!watch->Begin(&r)) return nullptr;
  return watch;
}

}  // namespace vantor::analyzer
