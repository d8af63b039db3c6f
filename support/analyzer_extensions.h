// The analyzer libraries' optional capabilities, asked for at run time: a library without
// them (or without one of them) is used as it is (external/market_analyzer.h).
#ifndef VANTOR_SUPPORT_ANALYZER_EXTENSIONS_H_
#define VANTOR_SUPPORT_ANALYZER_EXTENSIONS_H_

#include "external/market_analyzer.h"
#include "external/ref_analyzer.h"

// The tables, or null when the library offers none.
const HqExtensions* MarketExtensions();
const RefExtensions* RefFileExtensions();

// True when the table is there, covers the member and the member is set.
template <typename Table, typename Member>
bool Offers(const Table* table, Member Table::*member) {
  if (table == nullptr) return false;
  const char* base = reinterpret_cast<const char*>(table);
  const char* at = reinterpret_cast<const char*>(&(table->*member));
  return static_cast<unsigned>(at - base) + sizeof(table->*member) <= table->size &&
         table->*member != nullptr;
}

#endif  // VANTOR_SUPPORT_ANALYZER_EXTENSIONS_H_
