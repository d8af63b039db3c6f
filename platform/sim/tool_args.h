// What vantor-gen and vantor-sim share on their command lines: the template beside the
// executable, today's date from the OS layer's clock, checks of dates and times, and the
// output folder made on demand.
#ifndef VANTOR_PLATFORM_SIM_TOOL_ARGS_H_
#define VANTOR_PLATFORM_SIM_TOOL_ARGS_H_

#include <string>

#include <CLI/CLI.hpp>

namespace vantor::tools {

// HGTTemplate.xml in the folder of the running executable, as the host finds it; the bare
// name (the current folder) when the executable's path is unknown.
std::string TemplateBesideExecutable();

// Today's local date, YYYYMMDD.
std::string Today();

// True when text is YYYYMMDD and a day of the calendar (20240229 yes, 20230229 no).
bool IsCalendarDate(const std::string& text);
// True when text is HH:MM:SS.sss of a day (00:00:00.000 to 23:59:59.999).
bool IsClockTime(const std::string& text);

// Validators of the two for CLI11 options.
CLI::Validator CalendarDate();
CLI::Validator ClockTime();
// A value of a fixed-width field: 1 to width printable ASCII characters, no '|'.
CLI::Validator FieldText(size_t width);
// Refuses a negative number: CLI11 reads "-5" into an unsigned option as a huge number.
CLI::Validator NotNegative();

// The longest run a duration may ask for.
constexpr int kSecondsOfAYear = 366 * 24 * 3600;

// Makes folder and its parents when missing. False with *error when it cannot be made or a
// file is in the way.
bool MakeFolder(const std::string& folder, std::string* error);

}  // namespace vantor::tools

#endif  // VANTOR_PLATFORM_SIM_TOOL_ARGS_H_
