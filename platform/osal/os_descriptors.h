// The host's share of the OS layer: how many descriptors (files, sockets) it may hold open.
#ifndef VANTOR_PLATFORM_OSAL_OS_DESCRIPTORS_H_
#define VANTOR_PLATFORM_OSAL_OS_DESCRIPTORS_H_

#include <string>

// Raises this process's soft limit on open descriptors to its hard limit, so that connections
// and the files the analyzers open do not run out at a low default (1024, or 256 under a
// shell's ulimit). Answers what it did, for the host's log line at start:
// "descriptors: 256 raised to 4096", "descriptors: 4096 (the hard limit)",
// "descriptors: 256, not raised to 4096: REASON"; on Windows, which sets no such limit,
// "descriptors: no per-process limit".
std::string OsRaiseDescriptorLimit();

#endif  // VANTOR_PLATFORM_OSAL_OS_DESCRIPTORS_H_
