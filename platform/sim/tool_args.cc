/*
 * Checks dates, times and numbers typed on a command line, and makes the output folder. The
 * validators wrap plain checks for CLI11, where an empty string accepts the value and any other
 * text is the refusal shown to the user.
 */
#include "platform/sim/tool_args.h"

#include <filesystem>
#include <system_error>

#include "platform/osal/calendar.h"
#include "support/local_date.h"
#include "support/template_path.h"

namespace vantor::tools {

namespace {

bool Digits(const std::string& text, size_t from, size_t count, int* value) {
  *value = 0;
  for (size_t i = from; i < from + count; ++i) {
    // The bound is checked before the character is read, so a text that is too short fails like a
    // non-digit.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string Today() {
  char date[9];
  LocalDateText(date);
  return date;
}

bool IsCalendarDate(const std::string& text) {
  int year, month, day;
  if (text.size() != 8 || !Digits(text, 0, 4, &year) || !Digits(text, 4, 2, &month) ||
      !Digits(text, 6, 2, &day)) {
    return false;
  }
  // The leading :: reaches the calendar's function; without it the name would find this
  // namespace's own, which takes a string.
  return ::IsCalendarDate(year, month, day);
}

bool IsClockTime(const std::string& text) {
  int hour, minute, second, millis;
  // The length comes first, so that the fixed positions exist. 23:59:60.000 is refused; three
  // digits cannot pass 999, so millis needs no bound.
  return text.size() == 12 && text[2] == ':' && text[5] == ':' && text[8] == '.' &&
         Digits(text, 0, 2, &hour) && Digits(text, 3, 2, &minute) && Digits(text, 6, 2, &second) &&
         Digits(text, 9, 3, &millis) && hour < 24 && minute < 60 && second < 60;
}

CLI::Validator CalendarDate() {
  return CLI::Validator(
      [](std::string& text) {
        return IsCalendarDate(text) ? std::string()
                                    : "'" + text + "' is not a day of the calendar as YYYYMMDD";
      },
      "YYYYMMDD", "DATE");
}

CLI::Validator ClockTime() {
  return CLI::Validator(
      [](std::string& text) {
        return IsClockTime(text) ? std::string()
                                 : "'" + text + "' is not a time of day as HH:MM:SS.sss";
      },
      "HH:MM:SS.sss", "TIME");
}

CLI::Validator NotNegative() {
  return CLI::Validator(
      [](std::string& text) {
        return text.find('-') == std::string::npos ? std::string() : "'" + text + "' is negative";
      },
      "NOT NEGATIVE", "NOT_NEGATIVE");
}

bool MakeFolder(const std::string& folder, std::string* error) {
  if (folder.empty()) {
    *error = "no folder named";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Asked of the folder itself, as create_directories also returns false for one that already
  // exists.
  if (!ec && std::filesystem::is_directory(folder, ec)) return true;
  *error = folder + ": cannot make the folder" + (ec ? " (" + ec.message() + ")" : "");
  return false;
}

}  // namespace vantor::tools
