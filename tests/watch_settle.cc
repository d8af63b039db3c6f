// Linked into every test program: unless VANTOR_WATCH says otherwise, the analyzers' change
// watches run settled, so that a file a test has just written is seen by its next call at once
// (run directly or under CTest alike), and the programs a test starts inherit the mode.
#include <stdlib.h>

namespace {

const bool kSettled = [] {
  if (getenv("VANTOR_WATCH") != nullptr) return false;
#if defined(_WIN32)
  _putenv_s("VANTOR_WATCH", "settle");
#else
  setenv("VANTOR_WATCH", "settle", 1);
#endif
  return true;
}();

}  // namespace
