// vantor-sim: the exchange simulator. Writes today's files for the sample securities into a
// folder and keeps the real-time files moving until the duration is over; without --date, a
// run across local midnight goes on with the next day's files.
//   vantor-sim --dir /tmp/day --interval 500 --duration 60 [--in-place] [--seed 7]
//              [--pause-after S --pause-for S [--pause-file trdses04]]
//              [--corrupt-after S --corrupt-for S [--corrupt-file trdses04]] [--status-hold 102]
// The template is the one beside the executable unless given; a missing folder is made.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "platform/sim/simulator.h"
#include "platform/sim/tool_args.h"
#include "support/template_path.h"
#include "vantor_version.h"

int main(int argc, char** argv) {
  CLI::App app{"Keeps the exchange's files of the southbound market moving in a folder."};
  app.set_version_flag("--version", "vantor-sim " VANTOR_VERSION_TEXT);
  // --help shows every option's default.
  app.option_defaults()->always_capture_default();
  vantor::sim::Options options;
  std::string template_path = TemplateBesideExecutable();
  std::string date = vantor::tools::Today();
  int duration = 60;
  int day_seconds = 0;
  app.add_option("--dir", options.dir, "Folder of the files (made when missing)")->required();
  app.add_option("--template", template_path,
                 "Template with the layouts (default: beside this program)")
      ->check(CLI::ExistingFile);
  app.add_option("--interval", options.interval_ms, "Milliseconds between rewrites")
      ->check(CLI::Range(1, 3600000));
  app.add_option("--permille", options.permille, "Securities moved per rewrite, per thousand")
      ->check(CLI::Range(0, 1000));
  app.add_option("--seed", options.seed, "Seed of the moves")->check(vantor::tools::NotNegative());
  app.add_flag("--in-place", options.in_place, "Rewrite in place and slowly, not atomically");
  app.add_option("--date", date, "Trading date (default: today)")
      ->check(vantor::tools::CalendarDate());
  app.add_option("--duration", duration, "Seconds to run (0: write the day once)")
      ->check(CLI::Range(0, kSecondsOfAYear));
  app.add_option("--day-seconds", day_seconds,
                 "Start a new trading day every so many seconds (0: never)")
      ->check(CLI::Range(0, kSecondsOfAYear));
  vantor::tools::AddFaultOptions(&app, &options.faults);
  app.footer(
      "Exit codes:\n"
      "  0    the day written (and kept moving for --duration)\n"
      "  1    the folder, the template or the day's files could not be made or written\n"
      "  100+ an argument was refused\n");
  CLI11_PARSE(app, argc, argv);
  // Today's files, as the exchange writes them, go on to the next day's names at midnight;
  // a given date or days of given seconds are the operator's to move.
  options.follow_clock = app.count("--date") == 0 && day_seconds == 0;
  vantor::analyzer::Template tmpl;
  std::string error;
  if (!vantor::tools::MakeFolder(options.dir, &error)) {
    std::cerr << "vantor-sim: " << error << "\n";
    return 1;
  }
  if (!vantor::analyzer::LoadTemplate(template_path, &tmpl, &error)) {
    std::cerr << "vantor-sim: " << error << "\n";
    return 1;
  }
  vantor::sim::Simulator sim(tmpl, options, vantor::sim::SampleMarket(date));
  if (!sim.WriteDay(&error)) {
    std::cerr << "vantor-sim: " << error << "\n";
    return 1;
  }
  if (duration > 0) {
    sim.Start();
    for (int second = 1; second <= duration; ++second) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (day_seconds > 0 && second % day_seconds == 0) {
        date = vantor::sim::NextDate(date);
        if (!sim.NewDay(date, &error)) std::cerr << "vantor-sim: " << error << "\n";
      }
    }
    sim.Stop();
  }
  std::cout << "vantor-sim: " << sim.ticks() << " rewrites in " << options.dir << "\n";
  return 0;
}
