#include "platform/host/record/journal_folder.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "external/osal.h"
#include "platform/host/os/append_file.h"
#include "platform/host/record/journal.h"
#include "platform/osal/host_os.h"

namespace vantor::journal {

namespace {

namespace fs = std::filesystem;

constexpr char kMarkerFirstLine[] = "vantor recording";

// Why dir cannot take a new recording ("" when it can): made here when it is not there.
std::string MakeFolder(const std::string& dir) {
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec))
      return dir + " is " + OsFileKind(dir.c_str()) + ", not a folder";
    if (fs::exists(Join(dir, kMarkerFile), ec) || fs::exists(Join(dir, kJournalFile), ec)) {
      return dir + " holds a recording already";
    }
    if (!fs::is_empty(dir, ec) || ec) {
      return dir + " is not empty; a recording goes into a new or empty folder";
    }
  } else if (!fs::create_directories(dir, ec) && ec) {
    return "cannot make the folder " + dir + ": " + ec.message();
  }
  return "";
}

// What keeps dir from being a recording's folder ("" when nothing does): it is not there, it
// is something else than a folder, or the system cannot tell (a loop of links).
std::string FolderProblem(const std::string& dir) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (status.type() == fs::file_type::not_found) {
    return dir + " holds no recording (there is no such folder)";
  }
  if (ec) return "cannot open the recording " + dir + ": " + ec.message();
  if (status.type() != fs::file_type::directory) {
    return dir + " is " + OsFileKind(dir.c_str()) + ", not a recording's folder";
  }
  return "";
}

// Why the marker's text (read from marker_path) does not name a format this build reads; "".
std::string MarkerProblem(const std::string& marker_path, const std::string& marker) {
  // Two lines: what the folder is, and the format of its journal (later lines are left alone;
  // a marker edited on Windows may end its lines in "\r\n").
  std::vector<std::string> lines;
  for (size_t at = 0; at < marker.size() && lines.size() < 2;) {
    size_t end = marker.find('\n', at);
    if (end == std::string::npos) end = marker.size();
    lines.push_back(marker.substr(at, end - at));
    if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
    at = end + 1;
  }
  const std::string format = "format ";
  if (lines.size() < 2 || lines[0] != kMarkerFirstLine ||
      lines[1].compare(0, format.size(), format) != 0) {
    return marker_path + " does not mark a vantor recording";
  }
  const std::string version = lines[1].substr(format.size());
  if (version != "1" && version != std::to_string(kFormatVersion)) {
    return "the recording is of format " + version + "; this host reads formats 1 to " +
           std::to_string(kFormatVersion);
  }
  return "";
}

}  // namespace

std::string Join(const std::string& dir, const char* name) {
  return (fs::path(dir) / name).string();
}

bool StartFolder(const std::string& dir, std::string* error) {
  *error = MakeFolder(dir);
  if (!error->empty()) return false;
  // The marker first: a folder with a journal always says what the journal is.
  const std::string marker_path = Join(dir, kMarkerFile);
  host_os::AppendFile marker;
  const std::string text =
      std::string(kMarkerFirstLine) + "\nformat " + std::to_string(kFormatVersion) + "\n";
  std::string why;
  if (!marker.Create(marker_path, error)) return false;
  if (!marker.Write(text.data(), text.size(), &why) || !marker.Sync(&why)) {
    *error = "cannot write " + marker_path + ": " + why;
    return false;
  }
  return true;
}

bool CheckFolder(const std::string& dir, std::string* error) {
  *error = FolderProblem(dir);
  if (!error->empty()) return false;
  const std::string marker_path = Join(dir, kMarkerFile);
  std::string marker;
  uint64_t size = 0;
  FILE* f =
      OpenToRead(marker_path, dir + " holds no recording (no " + kMarkerFile + ")", &size, error);
  if (f == nullptr) return false;
  char buf[256];
  const size_t n = fread(buf, 1, sizeof(buf), f);
  fclose(f);
  marker.assign(buf, n);
  *error = MarkerProblem(marker_path, marker);
  return error->empty();
}

FILE* OpenToRead(const std::string& path, const std::string& if_missing, uint64_t* size,
                 std::string* error) {
  std::string why;
  bool missing = false;
  FILE* file = OsOpenRegularFile(path.c_str(), size, &why, &missing);
  if (file == nullptr) *error = missing ? if_missing : "cannot read " + path + ": " + why;
  return file;
}

}  // namespace vantor::journal
