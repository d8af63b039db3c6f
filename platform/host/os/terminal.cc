/*
 * Finds out what standard output can show, measures it and writes text to it, with separate
 * branches for the Windows console and POSIX. OpenTerminal has to run before WriteTerminal on
 * Windows, since it sets the UTF-8 code page and the escape processing that the raw bytes rely on.
 */
#include "platform/host/os/terminal.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace vantor::host_os {

Terminal OpenTerminal() {
  Terminal t;
  const char* no_colour = getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset.
  const bool colour_wanted = no_colour == nullptr || *no_colour == '\0';
#if defined(_WIN32)
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  t.is_terminal = out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0;
  if (!t.is_terminal) return t;
  SetConsoleOutputCP(CP_UTF8);
  // A console that refuses the mode leaves redraw and colour false.
  t.redraw = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
             SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  const char* term = getenv("TERM");
  t.colour = t.redraw && colour_wanted && (term == nullptr || strcmp(term, "dumb") != 0);
#else
  t.is_terminal = isatty(STDOUT_FILENO) != 0;
  const char* term = getenv("TERM");
  // Here a missing TERM rules out redrawing; on Windows it does not.
  t.redraw = t.is_terminal && term != nullptr && strcmp(term, "dumb") != 0;
  t.colour = t.redraw && colour_wanted;
#endif
  return t;
}

void TerminalSize(int* width, int* height) {
  *width = 80;
  *height = 24;
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) != 0) {
    *width = info.srWindow.Right - info.srWindow.Left + 1;
    *height = info.srWindow.Bottom - info.srWindow.Top + 1;
  }
#else
  struct winsize size;
  // A successful call may still report zero columns or rows; the defaults then stay.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    *width = size.ws_col;
    *height = size.ws_row;
  }
#endif
}

void WriteTerminal(const std::string& text) {
  // Text already buffered in cout must come out before WriteFile goes round it.
  std::cout << std::flush;
#if defined(_WIN32)
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  for (size_t at = 0; at < text.size();) {
    DWORD wrote = 0;
    const DWORD n = static_cast<DWORD>(std::min<size_t>(text.size() - at, 1 << 20));
    if (WriteFile(out, text.data() + at, n, &wrote, nullptr) == 0 || wrote == 0) return;
    // A write may be partial, so the next starts after the bytes taken.
    at += wrote;
  }
#else
  std::cout << text << std::flush;
#endif
}

}  // namespace vantor::host_os
