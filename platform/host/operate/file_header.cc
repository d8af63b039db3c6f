#include "platform/host/operate/file_header.h"

#include <fcntl.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/analyzer/file_io.h"
#include "support/trim.h"

namespace {

// The first size bytes of the file (fewer when it is shorter); false when it cannot be read.
bool ReadHead(const std::string& path, size_t size, std::string* out) {
  out->assign(size, '\0');
#if defined(_WIN32)
  // Writers may replace or delete the file while it is open here.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  const bool ok = ReadFile(file, &(*out)[0], static_cast<DWORD>(size), &got, nullptr) != 0;
  CloseHandle(file);
  out->resize(got);
  return ok;
#else
  // Never blocks on a FIFO put in the file's place.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  const ssize_t got = read(fd, &(*out)[0], size);
  close(fd);
  out->resize(got > 0 ? static_cast<size_t>(got) : 0);
  return got >= 0;
#endif
}

}  // namespace

void ReadFileHeader(const vantor::analyzer::Template& tmpl, const std::string& path,
                    ViewFile* out) {
  out->path = path;
  out->readable = false;
  out->md_time.clear();
  out->status.clear();
  out->age_s = -1;
  const vantor::analyzer::FileLayout* layout = tmpl.Match(path);
  vantor::analyzer::FileStamp stamp;
  std::string head;
  if (layout == nullptr || !vantor::analyzer::StampFile(path, &stamp) ||
      stamp.kind != vantor::analyzer::FileKind::kRegular ||
      !ReadHead(path, layout->header.length, &head)) {
    return;
  }
  out->readable = true;
  out->age_s = static_cast<double>(vantor::analyzer::WallClockNs() - stamp.mtime_ns) / 1e9;
  for (const vantor::analyzer::FieldSpec& field : layout->header.fields) {
    if (field.offset >= head.size()) continue;
    const std::string value(
        TrimBlanksView(std::string_view(head).substr(field.offset, field.width)));
    if (field.name == "MDTime") out->md_time = value;
    if (field.name == "MktStatus") out->status = value;
  }
}
