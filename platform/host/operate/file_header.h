// What the live view shows of a real-time file without going through the plug-in: its
// header's MDTime and MktStatus and how long ago it was written.
#ifndef VANTOR_PLATFORM_HOST_OPERATE_FILE_HEADER_H_
#define VANTOR_PLATFORM_HOST_OPERATE_FILE_HEADER_H_

#include <string>

#include "platform/analyzer/layout.h"
#include "platform/host/operate/live_view.h"

// Reads the header line of the file at path by the template's layout for it (only the
// header's bytes are read, with every sharing mode, so a writer may replace the file
// meanwhile). out->readable stays false when the file or its layout is missing.
void ReadFileHeader(const vantor::analyzer::Template& tmpl, const std::string& path, ViewFile* out);

#endif  // VANTOR_PLATFORM_HOST_OPERATE_FILE_HEADER_H_
