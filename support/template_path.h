// Where the analyzers' template lies: beside the host's executable.
#ifndef VANTOR_SUPPORT_TEMPLATE_PATH_H_
#define VANTOR_SUPPORT_TEMPLATE_PATH_H_

#include <stddef.h>

#include <string>

// Writes the directory of the host's executable (cut at its last path separator; the whole
// path when it has none), one separator and "HGTTemplate.xml" into out. Returns 0, or -1
// when the executable's path is unknown or the result does not fit.
int TemplatePathBesideExecutable(char* out, size_t size);

// The same for the tools (the host, the simulator): the bare "HGTTemplate.xml", taken from
// the working folder, when the executable's folder is unknown or too long.
std::string TemplateBesideExecutable();

#endif  // VANTOR_SUPPORT_TEMPLATE_PATH_H_
