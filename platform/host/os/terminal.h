// The terminal standard output is on: what it understands, its size, and writing to it.
#ifndef VANTOR_PLATFORM_HOST_OS_TERMINAL_H_
#define VANTOR_PLATFORM_HOST_OS_TERMINAL_H_

#include <string>

namespace vantor::host_os {

struct Terminal {
  bool is_terminal = false;  // standard output is a terminal (console)
  bool redraw = false;       // it understands the cursor and erase sequences
  bool colour = false;       // and colours are wanted (TERM not "dumb", no NO_COLOR)
};

// Looks at standard output; on Windows switches the console to UTF-8 output and turns on
// its escape sequences, where it can.
Terminal OpenTerminal();
// Its size in columns and lines; 80 by 24 when unknown.
void TerminalSize(int* width, int* height);
// Writes UTF-8 text and escapes to it as they are (on Windows straight to the console: the C
// library's stream would convert the bytes from the ANSI code page).
void WriteTerminal(const std::string& text);

}  // namespace vantor::host_os

#endif  // VANTOR_PLATFORM_HOST_OS_TERMINAL_H_
