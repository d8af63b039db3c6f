// vantor-sim: the exchange simulator. Writes today's files for the sample securities into a
// folder and keeps the real-time files moving until the duration is over.
//   vantor-sim --dir /tmp/day --interval 500 --duration 60 [--in-place] [--seed 7]
#include <stdio.h>
#include <time.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "platform/sim/simulator.h"

int main(int argc, char** argv) {
  CLI::App app{"Keeps the exchange's files of the southbound market moving in a folder."};
  vantor::sim::Options options;
  std::string template_path = "HGTTemplate.xml";
  std::string date;
  int duration = 60;
  app.add_option("--dir", options.dir, "Folder of the files")->required();
  app.add_option("--template", template_path, "Template with the layouts");
  app.add_option("--interval", options.interval_ms, "Milliseconds between rewrites");
  app.add_option("--permille", options.permille, "Securities moved per rewrite, per thousand");
  app.add_option("--seed", options.seed, "Seed of the moves");
  app.add_flag("--in-place", options.in_place, "Rewrite in place and slowly, not atomically");
  app.add_option("--date", date, "Trading date YYYYMMDD (default today)");
  app.add_option("--duration", duration, "Seconds to run (0: write the day once)");
  int day_seconds = 0;
  app.add_option("--day-seconds", day_seconds, "Start a new trading day every so many seconds");
  CLI11_PARSE(app, argc, argv);
  if (date.empty()) {
    time_t now = time(nullptr);
    char buf[16];
    strftime(buf, sizeof(buf), "%Y%m%d", localtime(&now));
    date = buf;
  }
  vantor::analyzer::Template tmpl;
  std::string error;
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
