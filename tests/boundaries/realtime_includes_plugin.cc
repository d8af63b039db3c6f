// Must not build: the real-time code may not reach up into the plug-in boundary.
#include "plugin/globals.h"
