// The market's phase of the day, read from the MktStatus of the real-time files' headers
// (the table is in docs/host.md, "Market phases"): the one table the plug-in and the
// host both use.
#ifndef VANTOR_SUPPORT_MARKET_PHASE_H_
#define VANTOR_SUPPORT_MARKET_PHASE_H_

#include <string_view>

enum class MarketPhase { kUnknown, kPreOpen, kTrading, kBreak, kClosingAuction, kClosed };

// The phase of a MktStatus value (blanks around it ignored); kUnknown for a value the table
// does not name, an empty one included.
MarketPhase PhaseOfStatus(std::string_view status);

// "pre-open", "trading", "break", "closing auction", "closed" or "unknown".
const char* PhaseName(MarketPhase phase);

#endif  // VANTOR_SUPPORT_MARKET_PHASE_H_
