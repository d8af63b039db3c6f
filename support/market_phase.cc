#include "support/market_phase.h"

namespace {

struct PhaseRow {
  std::string_view status;
  bool prefix;  // the value begins with status, as the plug-in's close flag tests it
  MarketPhase phase;
};

// One row a value. A status beginning with 0 or 100 is the one the plug-in flags as closed
// (close_flag 1), so it is closed here too, whatever follows.
constexpr PhaseRow kPhases[] = {
    {"0", true, MarketPhase::kClosed},     {"100", true, MarketPhase::kClosed},
    {"101", false, MarketPhase::kPreOpen}, {"102", false, MarketPhase::kTrading},
    {"103", false, MarketPhase::kBreak},   {"107", false, MarketPhase::kClosingAuction},
};

constexpr std::string_view kBlanks = " \t\r\n";

}  // namespace

MarketPhase PhaseOfStatus(std::string_view status) {
  const size_t first = status.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return MarketPhase::kUnknown;
  status = status.substr(first, status.find_last_not_of(kBlanks) + 1 - first);
  for (const PhaseRow& row : kPhases) {
    if (row.prefix ? status.substr(0, row.status.size()) == row.status : status == row.status) {
      return row.phase;
    }
  }
  return MarketPhase::kUnknown;
}

const char* PhaseName(MarketPhase phase) {
  switch (phase) {
    case MarketPhase::kPreOpen:
      return "pre-open";
    case MarketPhase::kTrading:
      return "trading";
    case MarketPhase::kBreak:
      return "break";
    case MarketPhase::kClosingAuction:
      return "closing auction";
    case MarketPhase::kClosed:
      return "closed";
    case MarketPhase::kUnknown:
      break;
  }
  return "unknown";
}
