// Resolves the date placeholders of a configured file name against today's local date.
#ifndef VANTOR_SUPPORT_DATED_PATH_H_
#define VANTOR_SUPPORT_DATED_PATH_H_

// Replaces, in place and keeping the length, YYYYMMDD/yyyymmdd (8 digits), YYMMDD/yymmdd,
// MMDD/mmdd, the DD of .MDD (day) and the M of every .M (month as 1..9, A, B, C).
// Returns 0, or -1 for a null path (logged at level 8).
int ResolveDatedPath(char* path);

#endif  // VANTOR_SUPPORT_DATED_PATH_H_
