// What the analyzers ask of the file system: a cheap identity of a file, and its bytes.
#ifndef VANTOR_PLATFORM_ANALYZER_FILE_IO_H_
#define VANTOR_PLATFORM_ANALYZER_FILE_IO_H_

#include <stdint.h>

#include <string>

namespace vantor::analyzer {

struct FileStamp {
  uint64_t size = 0;
  int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
  uint64_t device = 0;   // with inode: which file the name stands for
  uint64_t inode = 0;

  bool operator==(const FileStamp& o) const {
    return size == o.size && mtime_ns == o.mtime_ns && device == o.device && inode == o.inode;
  }
};

// False when nothing readable is there (missing, a directory, no access).
bool StampFile(const std::string& path, FileStamp* out);
// Reads the whole file with plain reads (never mapped: a file cut short while mapped would
// kill the reader). False when it cannot be opened or read, or is a directory.
bool ReadWholeFile(const std::string& path, std::string* out);
// The wall clock in nanoseconds since the epoch, as file times count.
int64_t WallClockNs();

}  // namespace vantor::analyzer

#endif  // VANTOR_PLATFORM_ANALYZER_FILE_IO_H_
