// Must not build: the real-time code does not know the reference files.
#include "reference/deal_hgt.h"
