/*
 * Checks command-line text before the tools act on it. Digits turns fixed columns into numbers,
 * the date and time tests add the ranges, and the validators wrap those tests for CLI11, where an
 * empty result accepts the value and other text is the error shown.
 */
#include "platform/sim/tool_args.h"

#include <filesystem>
#include <system_error>

#include "support/local_date.h"
#include "support/template_path.h"

namespace vantor::tools {

namespace {

// Stricter than atoi: a sign, a space or text that ends early fails, and *value then holds only
// the digits read so far.
bool Digits(const std::string& text, size_t from, size_t count, int* value) {
  *value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string TemplateBesideExecutable() {
  char path[1100];
  if (TemplatePathBesideExecutable(path, sizeof(path)) != 0) return "HGTTemplate.xml";
  return path;
}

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
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  // 19000229 is refused, as 1900 divides by 100 but not by 400; 20000229 passes.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

bool IsClockTime(const std::string& text) {
  int hour, minute, second, millis;
  // The length test comes first, so the fixed positions exist; three digits cannot exceed 999, so
  // millis needs no range test.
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
        // Looks at the raw text before conversion, so a minus anywhere refuses it, 1e-5 included.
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
  // A folder that already exists sets no error, so a repeated call succeeds too.
  if (!ec && std::filesystem::is_directory(folder, ec)) return true;
  *error = folder + ": cannot make the folder" + (ec ? " (" + ec.message() + ")" : "");
  return false;
}

}  // namespace vantor::tools
