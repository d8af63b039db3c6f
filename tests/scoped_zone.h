// The C library's local time zone set for a scope (a POSIX zone string such as "CST-8", which
// needs no zone database), then given back; processes started meanwhile inherit it.
#ifndef VANTOR_TESTS_SCOPED_ZONE_H_
#define VANTOR_TESTS_SCOPED_ZONE_H_

#include <stdlib.h>
#include <time.h>

#include <string>

class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    const char* saved = getenv("TZ");
    had_ = saved != nullptr;
    if (had_) before_ = saved;
    Set(zone);
  }
  ~ScopedZone() { Set(had_ ? before_.c_str() : nullptr); }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  static void Set(const char* zone) {
#if defined(_WIN32)
    _putenv_s("TZ", zone != nullptr ? zone : "");
    _tzset();
#else
    if (zone != nullptr) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }

  bool had_ = false;
  std::string before_;
};

// The exchange's zone, UTC+08:00 all year.
constexpr char kExchangeZone[] = "CST-8";

#endif  // VANTOR_TESTS_SCOPED_ZONE_H_
