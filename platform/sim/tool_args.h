// What vantor-gen and vantor-sim share on their command lines: the template beside the
// executable, today's date from the OS layer's clock, checks of dates and times, the output
// folder made on demand, and the simulator's faults (vantor-host demo takes them too).
#ifndef VANTOR_PLATFORM_SIM_TOOL_ARGS_H_
#define VANTOR_PLATFORM_SIM_TOOL_ARGS_H_

#include <string>

#include <CLI/CLI.hpp>

#include "platform/osal/calendar.h"
#include "platform/sim/simulator.h"

namespace vantor::tools {

// Today's local date, YYYYMMDD.
std::string Today();

// True when text is YYYYMMDD and a day of the calendar (20240229 yes, 20230229 no).
bool IsCalendarDate(const std::string& text);
// True when text is HH:MM:SS.sss of a day (00:00:00.000 to 23:59:59.999).
bool IsClockTime(const std::string& text);

// Validators of the two for CLI11 options.
CLI::Validator CalendarDate();
CLI::Validator ClockTime();
// A value of a fixed-width field: 1 to width printable ASCII characters, no '|'. Inline, as
// the host's demo uses it too.
inline CLI::Validator FieldText(size_t width) {
  return CLI::Validator(
      [width](std::string& text) {
        bool plain = !text.empty() && text.size() <= width;
        for (char c : text) plain = plain && c >= ' ' && c <= '~' && c != '|';
        return plain ? std::string()
                     : "'" + text + "' is not 1 to " + std::to_string(width) +
                           " printable characters without '|'";
      },
      "1-" + std::to_string(width) + " CHARACTERS", "FIELD_TEXT");
}

// Refuses a negative number: CLI11 reads "-5" into an unsigned option as a huge number.
CLI::Validator NotNegative();

// The options of the simulator's faults: --pause-after/--pause-for/--pause-file,
// --corrupt-after/--corrupt-for/--corrupt-file and --status-hold. Seconds are 0 or more (a
// negative one is refused), and each window's two halves come together. Inline, so that the
// host's demo offers the same options and checks without the tools' library.
inline void AddFaultOptions(CLI::App* app, sim::Faults* faults) {
  const auto seconds = CLI::Range(0, ::kSecondsOfAYear);
  const auto real_time_file = CLI::IsMember({"mktdt04", "trdses04"});
  CLI::Option* pause_after =
      app->add_option("--pause-after", faults->pause_after_s,
                      "Seconds from the start until a real-time file stops being rewritten")
          ->check(seconds);
  CLI::Option* pause_for = app->add_option("--pause-for", faults->pause_for_s,
                                           "Seconds the paused file is not rewritten")
                               ->check(seconds);
  pause_after->needs(pause_for);
  pause_for->needs(pause_after);
  app->add_option("--pause-file", faults->pause_file, "The paused file (default mktdt04)")
      ->check(real_time_file)
      ->needs(pause_for);
  CLI::Option* corrupt_after =
      app->add_option("--corrupt-after", faults->corrupt_after_s,
                      "Seconds from the start until a corrupt version (bad CheckSum) is written")
          ->check(seconds);
  CLI::Option* corrupt_for = app->add_option("--corrupt-for", faults->corrupt_for_s,
                                             "Seconds the corrupt version is left in place")
                                 ->check(seconds);
  corrupt_after->needs(corrupt_for);
  corrupt_for->needs(corrupt_after);
  app->add_option("--corrupt-file", faults->corrupt_file, "The corrupted file (default mktdt04)")
      ->check(real_time_file)
      ->needs(corrupt_for);
  app->add_option("--status-hold", faults->status_hold,
                  "Keep every header's MktStatus at this value (102 trading, 100 closed) instead "
                  "of the day's phases")
      ->check(FieldText(8));
}

// Makes folder and its parents when missing. False with *error when it cannot be made or a
// file is in the way.
bool MakeFolder(const std::string& folder, std::string* error);

}  // namespace vantor::tools

#endif  // VANTOR_PLATFORM_SIM_TOOL_ARGS_H_
