// An entry's bytes before compression (docs/recording.md): how the journal's writer
// serialises an entry and its reader parses it back.
#ifndef VANTOR_PLATFORM_HOST_RECORD_JOURNAL_ENTRY_BYTES_H_
#define VANTOR_PLATFORM_HOST_RECORD_JOURNAL_ENTRY_BYTES_H_

#include <stdint.h>

#include <string>
#include <string_view>

#include "platform/host/core/entry.h"

namespace vantor::journal {

// The entry's bytes; version_slot replaces its bytes for a version.
std::string Serialise(const Entry& e, const std::string* version_slot);
// What the entry holds, raw: its strings and fixed fields.
uint64_t RawSize(const Entry& e);
// Whether a field of the entry is over the journal's limit.
bool TooLarge(const Entry& e);

// The entry from raw into *out, but for its bytes field, left as a view into raw in *bytes;
// "" or why it cannot.
std::string ParseEntry(std::string_view raw, Entry* out, std::string_view* bytes);

}  // namespace vantor::journal

#endif  // VANTOR_PLATFORM_HOST_RECORD_JOURNAL_ENTRY_BYTES_H_
