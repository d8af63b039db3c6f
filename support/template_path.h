// Where the analyzers' template lies: beside the host's executable.
#ifndef VANTOR_SUPPORT_TEMPLATE_PATH_H_
#define VANTOR_SUPPORT_TEMPLATE_PATH_H_

#include <stddef.h>

// Writes the directory of the host's executable (cut at its last path separator; the whole
// path when it has none), one separator and "HGTTemplate.xml" into out. Returns 0, or -1
// when the executable's path is unknown or the result does not fit.
int TemplatePathBesideExecutable(char* out, size_t size);

#endif  // VANTOR_SUPPORT_TEMPLATE_PATH_H_
