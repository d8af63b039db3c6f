// The OS layer's calls that only the host makes (the plug-in's are in external/osal.h): the
// descriptor limit, and opening a file that must be regular without waiting on one that is not.
#ifndef VANTOR_PLATFORM_OSAL_HOST_OS_H_
#define VANTOR_PLATFORM_OSAL_HOST_OS_H_

#include <stdint.h>
#include <stdio.h>

#include <string>

// Raises this process's soft limit on open descriptors to its hard limit, so that connections
// and the files the analyzers open do not run out at a low default (1024, or 256 under a
// shell's ulimit). Answers what it did, for the host's log line at start:
// "descriptors: 256 raised to 4096", "descriptors: 4096 (the hard limit)",
// "descriptors: 256, not raised to 4096: REASON"; on Windows, which sets no such limit,
// "descriptors: no per-process limit".
std::string OsRaiseDescriptorLimit();

// Opens a regular file for reading (binary), never waiting on what is no regular file (a FIFO
// without a writer). Null when it cannot: *why says why ("it is a FIFO, not a regular file",
// or the system's reason), and *missing whether nothing is there. *size: its length.
FILE* OsOpenRegularFile(const char* path, uint64_t* size, std::string* why, bool* missing);

#endif  // VANTOR_PLATFORM_OSAL_HOST_OS_H_
