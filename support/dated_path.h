// Resolves the date placeholders of a configured file name against today's local date.
#ifndef VANTOR_SUPPORT_DATED_PATH_H_
#define VANTOR_SUPPORT_DATED_PATH_H_

#include <stddef.h>

#include "external/host_config.h"

// Replaces, in place and keeping the length, YYYYMMDD/yyyymmdd (8 digits), YYMMDD/yymmdd,
// MMDD/mmdd, the DD of .MDD (day) and the M of every .M (month as 1..9, A, B, C).
// Returns 0, or -1 for a null path (logged at level 8).
int ResolveDatedPath(char* path);
// The same against another day, date as "YYYYMMDD": the names that day's files will have
// (vantor-host check shows tomorrow's). Returns 0, or -1 for a null path or date.
int ResolveDatedPathFor(char* path, const char* date);

// What became of a file's configured path.
enum class PathCheck { kOk, kEmpty, kTooLong, kUnresolved };

// The path configured under section "HGTHQ", key, resolved for today into path (size
// bytes). A path too long for it is refused, never cut to the name of some other file, and
// path is then left as it was; kUnresolved leaves the configured path in it and the
// resolver's result in *result.
PathCheck ConfiguredPath(IHostConfig* config, const char* key, char* path, size_t size,
                         int* result);

#endif  // VANTOR_SUPPORT_DATED_PATH_H_
