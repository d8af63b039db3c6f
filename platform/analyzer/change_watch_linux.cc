// The change watch on Linux: one inotify instance for the process, read by one thread that
// runs while any watch exists. A watch follows the file's name in its folder, and each
// folder above it for the name of the next one, so that a folder on the path that is moved,
// deleted or replaced ends the watch (the handle goes back to the stamps) instead of leaving
// it on a folder the path no longer names.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "platform/analyzer/change_watch.h"

namespace vantor::analyzer {
namespace {

// File systems whose changes the kernel sees itself: every write to them passes through this
// machine. A network file system (NFS, SMB, FUSE mounts such as sshfs) may be written by
// another machine, unseen by inotify.
struct LocalType {
  unsigned long type;
  const char* name;
};
constexpr LocalType kLocalTypes[] = {
    {0xEF53, "ext2/3/4"},  {0x58465342, "xfs"},      {0x9123683E, "btrfs"},
    {0x01021994, "tmpfs"}, {0x858458F6, "ramfs"},    {0x794C7630, "overlayfs"},
    {0xF2F52010, "f2fs"},  {0x2FC12FC1, "zfs"},      {0x52654973, "reiserfs"},
    {0x3153464A, "jfs"},   {0xCA451A4E, "bcachefs"}, {0x4D44, "vfat"},
    {0x2011BAB0, "exfat"}, {0x5346544E, "ntfs"},     {0x7366746E, "ntfs3"},
};

bool IsLocal(unsigned long type) {
  for (const LocalType& t : kLocalTypes) {
    if (t.type == type) return true;
  }
  return false;
}

std::string Hex(unsigned long value) {
  char text[32];
  snprintf(text, sizeof(text), "0x%lX", value);
  return text;
}

// How often the thread looks at each watched file itself (LinuxWatch::Audit).
constexpr unsigned kAuditMs = 1000;

constexpr uint32_t kFileEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE;
constexpr uint32_t kPathEvents = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE;
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

class LinuxWatch;

// What one folder's watch is for: the file's name in it (leaf), or the next folder's name.
struct Interest {
  LinuxWatch* watch;
  std::string name;
  bool leaf;
};

// The process's inotify instance and its reader thread, made with the first watch and gone
// with the last (so nothing of it outlives the library's last handle). Made, used by Start
// and Settle, and removed only under g_life.
class Hub;
std::mutex g_life;
Hub* g_hub = nullptr;

class Hub {
 public:
  Hub() = default;
  bool Open(std::string* why);
  // Adds a watch of folder for interest; false with *why.
  bool Add(const std::string& folder, uint32_t mask, const Interest& interest, std::string* why);
  // Removes every interest of watch; stops the thread when none is left, and then answers
  // true (the hub may go).
  bool Remove(LinuxWatch* watch);
  // Returns once the events queued so far are dispatched: true; false when it cannot tell.
  bool Settle();

 private:
  void Run();
  void Dispatch(const inotify_event& event);
  // Every watched file looked at by the thread itself (LinuxWatch::Audit).
  void Audit();

  std::mutex mutex_;  // interests_, and every dispatch
  std::map<int, std::vector<Interest>> interests_;
  std::atomic<int> fd_{-1};
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> busy_{false};  // the thread is between a read and the end of its dispatch
};

// What the thread's second look at a watched file compares (see Hub::Audit).
struct Seen {
  bool ok = false;
  uint64_t size = 0, inode = 0, device = 0, links = 0;
  int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const Seen& o) const {
    return ok == o.ok && size == o.size && inode == o.inode && device == o.device &&
           links == o.links && mtime_ns == o.mtime_ns && ctime_ns == o.ctime_ns;
  }
};

Seen Look(const std::string& path) {
  Seen s;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return s;
  s.ok = true;
  s.size = static_cast<uint64_t>(st.st_size);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.device = static_cast<uint64_t>(st.st_dev);
  s.links = static_cast<uint64_t>(st.st_nlink);
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

class LinuxWatch final : public ChangeWatch {
 public:
  explicit LinuxWatch(std::string path) : path_(std::move(path)), seen_(Look(path_)) {}
  ~LinuxWatch() override {
    if (!registered_) return;
    std::lock_guard<std::mutex> life(g_life);
    if (g_hub != nullptr && g_hub->Remove(this)) {
      delete g_hub;
      g_hub = nullptr;
    }
  }
  void OnChange() { Changed(); }
  void OnLost(const std::string& why) { Lost(why); }
  // The thread's own look at the file, away from the readers: a second name made since the
  // watch began ends it; a change no event told (a write through a shared memory mapping,
  // made visible by the file's times) counts as one.
  void Audit() {
    const Seen now = Look(path_);
    if (now.ok && now.links > 1) {
      OnLost("the file has more than one name");
    } else if (!(now == seen_)) {
      OnChange();
    }
    seen_ = now;
  }
  bool registered_ = true;  // false once removed from the hub

 private:
  const std::string path_;
  Seen seen_;  // under the hub's mutex
};

bool Hub::Open(std::string* why) {
  if (fd_ >= 0) return true;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    *why = std::string("no inotify instance: ") + strerror(errno);
    return false;
  }
  if (pipe2(stop_, O_CLOEXEC | O_NONBLOCK) != 0) {
    *why = std::string("no pipe for the watch: ") + strerror(errno);
    close(fd_);
    fd_ = -1;
    return false;
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    *why = "no thread for the watch";
    close(fd_);
    close(stop_[0]);
    close(stop_[1]);
    fd_ = stop_[0] = stop_[1] = -1;
    return false;
  }
  return true;
}

bool Hub::Add(const std::string& folder, uint32_t mask, const Interest& interest,
              std::string* why) {
  const int wd = inotify_add_watch(fd_, folder.c_str(), mask | IN_MASK_ADD | IN_ONLYDIR);
  if (wd < 0) {
    *why = "cannot watch " + folder + ": " + strerror(errno);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  interests_[wd].push_back(interest);
  return true;
}

bool Hub::Remove(LinuxWatch* watch) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = interests_.begin(); it != interests_.end();) {
      std::vector<Interest>& list = it->second;
      for (size_t i = list.size(); i-- > 0;) {
        if (list[i].watch == watch) list.erase(list.begin() + static_cast<long>(i));
      }
      if (list.empty()) {
        inotify_rm_watch(fd_, it->first);
        it = interests_.erase(it);
      } else {
        ++it;
      }
    }
    if (!interests_.empty()) return false;
  }
  if (fd_ < 0) return true;
  const char stop = 1;
  (void)!write(stop_[1], &stop, 1);
  if (thread_.joinable()) thread_.join();
  close(fd_);
  close(stop_[0]);
  close(stop_[1]);
  fd_ = stop_[0] = stop_[1] = -1;
  return true;
}

void Hub::Run() {
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
  auto audited = std::chrono::steady_clock::now();
  for (;;) {
    if (WatchPausedForTesting()) {
      if (poll(&fds[1], 1, 1) > 0) return;
      continue;
    }
    const int ready = poll(fds, 2, static_cast<int>(kAuditMs));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;  // cannot happen with valid descriptors; the watches then see no events
    }
    if (fds[1].revents != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - audited >= std::chrono::milliseconds(kAuditMs)) {
      audited = now;
      Audit();
    }
    if (ready == 0 || (fds[0].revents & POLLIN) == 0) continue;
    for (;;) {
      busy_.store(true);
      const ssize_t n = read(fd_, buffer, sizeof(buffer));
      for (ssize_t at = 0; at < n;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
        Dispatch(*event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      busy_.store(false);
      if (n <= 0) break;
    }
  }
}

void Hub::Audit() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [wd, list] : interests_) {
    for (Interest& i : list) {
      if (i.leaf) i.watch->Audit();
    }
  }
}

void Hub::Dispatch(const inotify_event& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    for (auto& [wd, list] : interests_) {
      for (Interest& i : list) i.watch->OnLost("its change queue overflowed");
    }
    return;
  }
  auto it = interests_.find(event.wd);
  if (it == interests_.end()) return;
  const char* name = event.len > 0 ? event.name : "";
  for (Interest& i : it->second) {
    if ((event.mask & kSelfEvents) != 0) {
      i.watch->OnLost(i.leaf ? "its folder was moved or deleted"
                             : "a folder on its path was moved or deleted");
    } else if (name[0] == '\0' || i.name != name) {
      continue;  // another file of the folder, or the folder's own attributes
    } else if (i.leaf) {
      i.watch->OnChange();
    } else if ((event.mask & kPathEvents) != 0) {
      i.watch->OnLost("a folder on its path was moved, deleted or replaced");
    }
  }
}

bool Hub::Settle() {
  // Events are queued by the write that makes them: once the queue is empty and the thread
  // has dispatched what it read, every change made before this call has been counted.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    const int fd = fd_.load();
    int queued = 0;
    if (fd < 0) return true;  // no watch: nothing to take in
    if (WatchPausedForTesting() || ioctl(fd, FIONREAD, &queued) != 0) return false;
    if (queued == 0 && !busy_.load()) return true;
    std::this_thread::yield();
  }
  return false;
}

// The absolute form of path, its folders from the root down; false when it has none.
bool Components(const std::string& path, std::vector<std::string>* out, std::string* why) {
  std::string absolute = path;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) {
      *why = "the working folder cannot be named";
      return false;
    }
    absolute = std::string(cwd) + "/" + path;
  }
  std::string part;
  for (size_t at = 0; at <= absolute.size(); ++at) {
    if (at == absolute.size() || absolute[at] == '/') {
      if (part == "." || part.empty()) {
      } else if (part == "..") {
        *why = "its path climbs with ..";
        return false;
      } else {
        out->push_back(part);
      }
      part.clear();
    } else {
      part += absolute[at];
    }
  }
  if (out->empty()) {
    *why = "it names no file";
    return false;
  }
  return true;
}

}  // namespace

bool SettleWatches() {
  std::lock_guard<std::mutex> life(g_life);  // the hub and its descriptor stay meanwhile
  return g_hub == nullptr || g_hub->Settle();
}

std::unique_ptr<ChangeWatch> StartOsWatch(const std::string& path, std::string* why) {
  std::string reason;
  std::string& r = why != nullptr ? *why : reason;
  std::vector<std::string> parts;
  if (!Components(path, &parts, &r)) return nullptr;
  // Every folder on the path, and the file, by what they are: no symbolic link (whose
  // target's changes are told elsewhere), a file with one name only.
  std::string at;
  for (size_t i = 0; i < parts.size(); ++i) {
    at += "/" + parts[i];
    struct stat st;
    if (lstat(at.c_str(), &st) != 0) {
      r = "cannot look at " + at + ": " + strerror(errno);
      return nullptr;
    }
    if (S_ISLNK(st.st_mode)) {
      r = "its path goes through a symbolic link (" + at + ")";
      return nullptr;
    }
    if (i + 1 == parts.size() && st.st_nlink > 1) {
      r = "the file has more than one name";
      return nullptr;
    }
  }
  struct statfs fs;
  const std::string folder = at.substr(0, at.size() - parts.back().size() - 1);
  if (statfs(folder.empty() ? "/" : folder.c_str(), &fs) != 0) {
    r = "cannot tell its file system: " + std::string(strerror(errno));
    return nullptr;
  }
  if (!IsLocal(static_cast<unsigned long>(fs.f_type))) {
    r = "not on a local file system (type " + Hex(static_cast<unsigned long>(fs.f_type)) + ")";
    return nullptr;
  }
  std::lock_guard<std::mutex> life(g_life);
  if (g_hub == nullptr) g_hub = new Hub();
  Hub& hub = *g_hub;
  if (!hub.Open(&r)) {
    if (hub.Remove(nullptr)) {  // no watch left on it: it goes
      delete g_hub;
      g_hub = nullptr;
    }
    return nullptr;
  }
  auto watch = std::make_unique<LinuxWatch>(at);
  // From the root down: the folder holding parts[i] is watched for the name parts[i].
  std::string holder = "/";
  bool ok = true;
  try {
    for (size_t i = 0; i < parts.size() && ok; ++i) {
      const bool leaf = i + 1 == parts.size();
      ok = hub.Add(holder, (leaf ? kFileEvents : kPathEvents) | IN_DELETE_SELF | IN_MOVE_SELF,
                   Interest{watch.get(), parts[i], leaf}, &r);
      holder += (i == 0 ? "" : "/") + parts[i];
    }
  } catch (const std::bad_alloc&) {  // given up like a refused folder, under the same lock
    ok = false;
    r = "out of memory";
  }
  if (!ok) {
    if (hub.Remove(watch.get())) {
      delete g_hub;
      g_hub = nullptr;
    }
    watch->registered_ = false;  // its destructor would take the life mutex held here
    return nullptr;
  }
  return watch;
}

}  // namespace vantor::analyzer
