#include "platform/host/session/demo_day.h"

#include <time.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/host/session/screen.h"
#include "support/local_date.h"

namespace {

// A new folder of this run alone (two demos started in one second get two), or the one
// asked for, made if need be.
bool MakeFolder(const DemoDayOptions& options, DemoDay* day, std::string* error) {
  day->folder = options.folder;
  std::error_code ec;
  bool made = false;
  if (day->folder.empty()) {
    const std::string stem = (std::filesystem::temp_directory_path(ec) /
                              ("vantor-demo-" + std::to_string(time(nullptr))))
                                 .string();
    for (int n = 0; n < 1000 && !made && !ec; ++n) {
      day->folder = n == 0 ? stem : stem + "-" + std::to_string(n);
      made = std::filesystem::create_directory(day->folder, ec);
    }
    // The only kind removed at exit.
    day->remove_at_exit = made && !options.keep;
  } else {
    std::filesystem::create_directories(day->folder, ec);
    made = !ec && std::filesystem::is_directory(day->folder, ec);
  }
  if (!made) {
    *error = day->folder + ": cannot make the folder" + (ec ? " (" + ec.message() + ")" : "");
  }
  return made;
}

void WriteIni(const DemoDayOptions& options, const std::string& folder, const std::string& ini) {
  std::ofstream(ini) << "[exchange_enable]\nvantor.dll_G_enable=1\n[miscconfig]\nenable_quick=0\n"
                     << "[HGTHQ]\nmktdt04=" << folder << "/mktdt04.txt\ntrdses04=" << folder
                     << "/trdses04.txt\nreff04=" << folder << "/reff04MMDD.txt\nzxjc=" << folder
                     << "/zxjcMMDD.txt\nexra04=" << folder << "/exra04MMDD.txt\n"
                     << (options.stale_seconds > 0
                             ? "stale_seconds=" + std::to_string(options.stale_seconds) + "\n"
                             : std::string())
                     << (options.trading_hours.empty()
                             ? std::string()
                             : "trading_hours=" + options.trading_hours + "\n")
                     << (options.scan_on_change ? "scan_on_change=1\n" : "")
                     << "[init_date]\ncheck_init_date=1\n";
}

}  // namespace

DemoDay::~DemoDay() {
  sim.reset();  // its thread writes into the folder
  std::error_code ec;
  if (remove_at_exit) std::filesystem::remove_all(folder, ec);
}

bool DemoDay::Make(const DemoDayOptions& options, std::string* error) {
  if (!MakeFolder(options, this, error)) return false;
  if (!LoadHostTemplate(&tmpl, error)) return false;
  vantor::sim::Options sim_options;
  sim_options.dir = folder;
  sim_options.interval_ms = options.interval_ms;
  sim_options.in_place = options.in_place;
  sim_options.in_place_chunk = options.in_place_chunk;
  sim_options.on_version = options.on_version;
  sim_options.on_replacing = options.on_replacing;
  sim_options.faults = options.faults;
  sim_options.permille = options.permille;
  // A demo across local midnight goes on into the next day, as the exchange's files do.
  sim_options.follow_clock = true;
  // Today as the plug-in dates it, from the OS layer's clock.
  char today[9];
  LocalDateText(today);
  vantor::gen::Market market = vantor::sim::SampleMarket(today);
  if (options.securities > 0)
    market.securities = vantor::gen::SyntheticSecurities(options.securities, 1);
  sim = std::make_unique<vantor::sim::Simulator>(tmpl, sim_options, std::move(market));
  if (!sim->WriteDay(error)) return false;
  ini = folder + "/vantor.ini";
  WriteIni(options, folder, ini);
  return true;
}
