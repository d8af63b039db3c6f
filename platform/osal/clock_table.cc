/*
 * Carries a clock across a boundary as a table of plain function pointers plus a context, in both
 * directions. ClockTableOf wraps an OsClock object in a table; OsUseClockTable takes such a table
 * and installs one static TableClock that forwards each call through it. Installing is serialized
 * by g_install, but calls through the clock take no lock here.
 */
#include "platform/osal/clock_table.h"

#include <mutex>

#include "platform/osal/os_clock.h"

namespace {

OsClock* Of(void* context) { return static_cast<OsClock*>(context); }

// The plug-in's clock over a table: one, as the process has one OS layer clock.
class TableClock : public OsClock {
 public:
  // Copies the pointers, so the caller's struct need not last; what context points to must.
  void Set(const VantorClockTable& table) { table_ = table; }
  void LocalTime(OsDateTime* out) override { table_.local_time(table_.context, out); }
  uint32_t TickCount() override { return table_.tick_count(table_.context); }
  void Sleep(uint32_t milliseconds) override { table_.sleep(table_.context, milliseconds); }
  uint64_t ThreadComing() override { return table_.thread_coming(table_.context); }
  void ThreadBegins(uint64_t ticket) override { table_.thread_begins(table_.context, ticket); }
  void ThreadEnds(uint64_t ticket) override { table_.thread_ends(table_.context, ticket); }

 private:
  VantorClockTable table_ = {};
};

TableClock g_table_clock;
std::mutex g_install;

}  // namespace

VantorClockTable ClockTableOf(OsClock* clock) {
  VantorClockTable table;
  table.context = clock;
  // Lambdas without captures convert to plain function pointers, so the clock has to travel in the
  // context argument.
  table.local_time = [](void* c, OsDateTime* out) { Of(c)->LocalTime(out); };
  table.tick_count = [](void* c) { return Of(c)->TickCount(); };
  table.sleep = [](void* c, uint32_t ms) { Of(c)->Sleep(ms); };
  table.thread_coming = [](void* c) { return Of(c)->ThreadComing(); };
  table.thread_begins = [](void* c, uint64_t ticket) { Of(c)->ThreadBegins(ticket); };
  table.thread_ends = [](void* c, uint64_t ticket) { Of(c)->ThreadEnds(ticket); };
  return table;
}

int OsUseClockTable(const VantorClockTable* table) {
  std::lock_guard<std::mutex> lock(g_install);
  // A null table is a request, not an error: the system's clock comes back and the result is 0.
  if (table == nullptr) {
    OsSetClock(nullptr);
    return 0;
  }
  // TableClock calls its pointers unchecked, so an incomplete table is refused whole with -1,
  // leaving the clock installed before in place.
  if (table->local_time == nullptr || table->tick_count == nullptr || table->sleep == nullptr ||
      table->thread_coming == nullptr || table->thread_begins == nullptr ||
      table->thread_ends == nullptr) {
    return -1;
  }
  // Replaced while installed only by a host that stopped every thread using it.
  OsSetClock(nullptr);
  // Filled while no clock is installed, so a thread that fetches the clock anew finds the system's
  // or the complete table.
  g_table_clock.Set(*table);
  OsSetClock(&g_table_clock);
  return 0;
}
