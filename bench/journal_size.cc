// How large the journal of a simulated day grows against what it holds: 3,000 securities,
// mktdt04 and trdses04 rewritten every 3 s for four trading hours (4,800 versions of each),
// each version with about 1% of the prices moved. The records keep the stamp of the day's
// first version and the headers carry the time of each rewrite; with --restamp every record
// carries it too, so that every line of every version changes (the worst case for the
// journal's diffs).
// With --replayable the journal is a recording `vantor-host replay` plays: a start entry
// with the configuration, the day's three reference files first, the times local ones of the
// market's date and the files named as in a folder /day.
//   journal_size [--restamp] [--replayable] [--versions N] [--securities N] [--dir FOLDER]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/analyzer/layout.h"
#include "platform/host/record/journal.h"
#include "platform/sim/generator.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// HH:MM:SS.000 of the seconds since midnight.
std::string TimeOfDay(int seconds) {
  // Twelve characters and the terminator fit in 16 bytes. The hour wraps at 24, so a long run
  // passes midnight as 00 and keeps two digits: 48597 gives 13:29:57.000.
  char out[16];
  snprintf(out, sizeof(out), "%02d:%02d:%02d.000", seconds / 3600 % 24, seconds / 60 % 60,
           seconds % 60);
  return out;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  bool restamp = false;
  bool replayable = false;
  int versions = 4800;
  int securities = 3000;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--restamp") {
      restamp = true;
    } else if (arg == "--replayable") {
      replayable = true;
    } else if (arg == "--versions" && i + 1 < argc) {
      versions = atoi(argv[++i]);
    } else if (arg == "--securities" && i + 1 < argc) {
      securities = atoi(argv[++i]);
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else {
      fprintf(stderr,
              "usage: journal_size [--restamp] [--replayable] [--versions N] [--securities N] "
              "[--dir FOLDER]\n");
      return 2;
    }
  }
  const bool remove_after = dir.empty();
  if (dir.empty()) {
    std::error_code ec;
    dir = (fs::temp_directory_path(ec) /
           ("vantor_journal_size_" + std::to_string(Clock::now().time_since_epoch().count())))
              .string();
  }

  vantor::analyzer::Template tmpl;
  std::string error;
  if (!vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &tmpl, &error)) {
    fprintf(stderr, "journal_size: %s\n", error.c_str());
    return 1;
  }
  const vantor::analyzer::FileLayout* layouts[2] = {nullptr, nullptr};
  const char* keys[2] = {"mktdt04", "trdses04"};
  for (const auto& f : tmpl.files) {
    for (int k = 0; k < 2; ++k) {
      if (f.name == keys[k]) layouts[k] = &f;
    }
  }
  if (layouts[0] == nullptr || layouts[1] == nullptr) {
    fprintf(stderr, "journal_size: the template lacks mktdt04 or trdses04\n");
    return 1;
  }

  vantor::gen::Market market;
  market.securities = vantor::gen::SyntheticSecurities(securities, 1);
  const int open = 9 * 3600 + 30 * 60;
  market.time = TimeOfDay(open);
  vantor::journal::Writer writer;
  if (!writer.Open(dir, &error)) {
    fprintf(stderr, "journal_size: %s\n", error.c_str());
    return 1;
  }
  int64_t day_ns = 1766100600LL * 1000000000LL;  // 2025-12-19 09:30 +08:00
  std::string folder;                            // of the names: none
  if (replayable) {
    // 09:30 local of the market's date, so that the day's files are the day's to the plug-in.
    struct tm local = {};
    local.tm_year = atoi(market.date.substr(0, 4).c_str()) - 1900;
    local.tm_mon = atoi(market.date.substr(4, 2).c_str()) - 1;
    local.tm_mday = atoi(market.date.substr(6, 2).c_str());
    local.tm_hour = 9;
    local.tm_min = 30;
    local.tm_isdst = -1;
    day_ns = static_cast<int64_t>(mktime(&local)) * 1000000000LL;
    folder = "/day/";
    const std::string mmdd = market.date.substr(4, 4);
    vantor::journal::Entry start;
    start.kind = vantor::journal::EntryKind::kStart;
    start.time_ns = day_ns;
    start.text =
        "{\"program\":\"journal_size\",\"mode\":\"run\",\"config_text\":\"[exchange_enable]\\n"
        "vantor.dll_G_enable=1\\n[HGTHQ]\\nmktdt04=/day/mktdt04.txt\\ntrdses04=/day/trdses04.txt"
        "\\nreff04=/day/reff04MMDD.txt\\nzxjc=/day/zxjcMMDD.txt\\nexra04=/day/exra04MMDD.txt\\n"
        "[init_date]\\ncheck_init_date=1\\n\"}";
    bool written = writer.Append(start, &error);
    for (const char* key : {"reff04", "zxjc", "exra04"}) {
      vantor::journal::Entry e;
      e.kind = vantor::journal::EntryKind::kVersion;
      e.time_ns = day_ns;
      e.file = key;
      e.name = folder + key + mmdd + ".txt";
      written =
          written &&
          vantor::gen::WriteFile(tmpl, key, market, vantor::gen::Tear::kNone, &e.bytes, &error) &&
          writer.Append(e, &error);
    }
    if (!written) {
      fprintf(stderr, "journal_size: the reference files: %s\n", error.c_str());
      return 1;
    }
  }
  Clock::duration in_append{};
  const Clock::time_point start = Clock::now();
  for (int v = 0; v < versions; ++v) {
    const int now = open + 3 * v;
    if (v > 0) vantor::gen::MoveMarket(&market, 10, static_cast<uint64_t>(v));
    if (restamp) market.time = TimeOfDay(now);
    for (int k = 0; k < 2; ++k) {
      vantor::journal::Entry e;
      e.kind = vantor::journal::EntryKind::kVersion;
      e.time_ns = day_ns + int64_t{3} * v * 1000000000LL;
      e.file = keys[k];
      e.name = folder + keys[k] + ".txt";
      if (!vantor::gen::WriteFile(tmpl, keys[k], market, vantor::gen::Tear::kNone, &e.bytes,
                                  &error) ||
          !vantor::gen::WithHeaderField(*layouts[k], "MDTime", market.date + "-" + TimeOfDay(now),
                                        &e.bytes)) {
        fprintf(stderr, "journal_size: cannot write %s: %s\n", keys[k], error.c_str());
        return 1;
      }
      const Clock::time_point before = Clock::now();
      if (!writer.Append(e, &error)) {
        fprintf(stderr, "journal_size: %s\n", error.c_str());
        return 1;
      }
      in_append += Clock::now() - before;
    }
  }
  const Clock::time_point closing = Clock::now();
  writer.Close();
  const Clock::time_point end = Clock::now();

  const double raw = static_cast<double>(writer.raw_bytes());
  const double written = static_cast<double>(writer.written_bytes());
  printf("securities        %d\n", securities);
  printf("versions          %d of mktdt04 and %d of trdses04%s\n", versions, versions,
         restamp ? " (every record restamped)" : "");
  printf("raw bytes         %.0f (%.1f MiB)\n", raw, raw / (1 << 20));
  printf("journal bytes     %.0f (%.1f MiB)\n", written, written / (1 << 20));
  printf("journal / raw     %.2f%%\n", raw > 0 ? 100.0 * written / raw : 0.0);
  printf("time in Append    %.2f s (%.0f us a version)\n", Seconds(in_append),
         versions > 0 ? 1e6 * Seconds(in_append) / (2.0 * versions) : 0.0);
  printf("time in Close     %.3f s\n", Seconds(end - closing));
  printf("time in all       %.2f s (the files' generation included)\n", Seconds(end - start));
  if (remove_after) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return 0;
}
