// Today's local date, from the OS layer's clock, as the plug-in writes and compares it.
#ifndef VANTOR_SUPPORT_LOCAL_DATE_H_
#define VANTOR_SUPPORT_LOCAL_DATE_H_

// "YYYYMMDD" and its NUL.
void LocalDateText(char out[9]);
// year * 10000 + month * 100 + day.
int LocalDateNumber();

#endif  // VANTOR_SUPPORT_LOCAL_DATE_H_
