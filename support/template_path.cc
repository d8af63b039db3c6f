/*
 * Builds the template's path from the executable's own, with a second form that falls back to the
 * bare file name.
 */
#include "support/template_path.h"

#include <stdio.h>
#include <string.h>

#include "external/osal.h"

int TemplatePathBesideExecutable(char* out, size_t size) {
  if (out == nullptr || size == 0) return -1;
  out[0] = '\0';
  char exe[1025] = {};
  if (OsGetExecutablePath(exe, sizeof(exe)) < 0) return -1;
  const char sep = OsPathSeparator();
  if (char* cut = strrchr(exe, sep)) *cut = '\0';
  int n = snprintf(out, size, "%s%c%s", exe, sep, "HGTTemplate.xml");
  // snprintf returns the length the whole path needs, so n >= size means it was cut; out is then
  // emptied.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    return -1;
  }
  return 0;
}

std::string TemplateBesideExecutable() {
  // The executable's path fits the OS layer's 1025 bytes; a separator and the name more.
  char path[1100];
  if (TemplatePathBesideExecutable(path, sizeof(path)) != 0) return "HGTTemplate.xml";
  return path;
}
