/*
 * Cuts MDTime and MktStatus out of a file's header line at the offsets its layout gives, without
 * loading the rest of the file.
 */
#include "platform/host/operate/file_header.h"

#include "platform/analyzer/file_io.h"
#include "platform/host/os/files.h"
#include "support/trim.h"

void ReadFileHeader(const vantor::analyzer::Template& tmpl, const std::string& path,
                    ViewFile* out) {
  // Reset before the first check, so an early return leaves no figures of an earlier read.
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
      !vantor::host_os::ReadFileHead(path, layout->header.length, &head)) {
    return;
  }
  out->readable = true;
  out->age_s = static_cast<double>(vantor::analyzer::WallClockNs() - stamp.mtime_ns) / 1e9;
  for (const vantor::analyzer::FieldSpec& field : layout->header.fields) {
    // A short head lacks the later fields: they stay empty, and substr would throw on an offset
    // past the end.
    if (field.offset >= head.size()) continue;
    const std::string value(
        TrimBlanksView(std::string_view(head).substr(field.offset, field.width)));
    if (field.name == "MDTime") out->md_time = value;
    if (field.name == "MktStatus") out->status = value;
  }
}
