// A recording's folder (docs/recording.md): the paths of its two files, the marker the writer
// leaves there first and the reader checks before the journal.
#ifndef VANTOR_PLATFORM_HOST_RECORD_JOURNAL_FOLDER_H_
#define VANTOR_PLATFORM_HOST_RECORD_JOURNAL_FOLDER_H_

#include <stdint.h>
#include <stdio.h>

#include <string>

namespace vantor::journal {

// The path of the file name in the folder dir.
std::string Join(const std::string& dir, const char* name);

// Makes dir (or takes it, empty) for a new recording, and writes its marker to the disk;
// false with *error when it cannot, or when the folder already holds a recording.
bool StartFolder(const std::string& dir, std::string* error);

// Checks that dir is a recording's folder whose marker names a format this build reads;
// false with *error when it is not.
bool CheckFolder(const std::string& dir, std::string* error);

// A file of the folder opened for reading, or null with *error: if_missing when nothing is
// there, else what is wrong with what is there.
FILE* OpenToRead(const std::string& path, const std::string& if_missing, uint64_t* size,
                 std::string* error);

}  // namespace vantor::journal

#endif  // VANTOR_PLATFORM_HOST_RECORD_JOURNAL_FOLDER_H_
