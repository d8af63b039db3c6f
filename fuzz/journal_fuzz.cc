// A recording's journal as hostile bytes: the reader gives the entries it can read and says
// where it stops, never crashes, never allocates what a length claims before checking it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/record/journal.h"

namespace {

// One folder for the whole run: the marker once, the journal rewritten for every input.
const std::string& Folder() {
  static const std::string dir = [] {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec) /
                      ("vantor_journal_fuzz_" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(base, ec);
    std::ofstream(base / vantor::journal::kMarkerFile)
        << "vantor recording\nformat " << vantor::journal::kFormatVersion << "\n";
    return base.string();
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = Folder();
  std::ofstream(dir + "/" + vantor::journal::kJournalFile, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  vantor::journal::Reader reader;
  std::string error;
  if (!reader.Open(dir, &error)) return 0;
  vantor::journal::Entry entry;
  for (int n = 0; n < 1000000 && reader.Next(&entry); ++n) {
  }
  return 0;
}
