// The load's vector paths: the sum of a file's bytes, and a fixed-width line's separators
// checked, its fields ended with NULs and the line compared with the previous version's,
// 32 bytes at a time where the processor has the vectors.
#ifndef VANTOR_PLATFORM_ANALYZER_LINE_CHECK_H_
#define VANTOR_PLATFORM_ANALYZER_LINE_CHECK_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/analyzer/layout.h"

namespace vantor::analyzer {

// The sum of the size bytes at bytes (as unsigned), modulo 2^64.
uint64_t SumOfBytes(const char* bytes, size_t size);

// A record layout's separator places, as byte masks over the line's 32-byte pieces (the last
// piece is the line's last 32 bytes, overlapping the one before it).
class LineMask {
 public:
  LineMask(const RecordLayout& rec, char separator);

  const RecordLayout* layout() const { return layout_; }
  // Whether Check serves this layout here: a processor with 32-byte vectors, a line at
  // least 32 bytes long.
  bool usable() const { return usable_; }

  // Checks that the layout's length bytes at line hold the separator at each of its places
  // (other bytes may be anything, a separator byte inside a UTF-16 name too) and ends the
  // fields there with NULs; compares the ended line with before (a line of the same layout
  // and length, ended alike), when given. -1: a separator is missing, and the line is left
  // as it was for the field-by-field walk to say which; 1: checked, ended and the same as
  // before; 0: checked and ended, not the same (or no before).
  int Check(char* line, const char* before) const;

 private:
  const RecordLayout* layout_;
  size_t length_;
  size_t pieces_ = 0;           // whole 32-byte pieces from the line's start
  std::vector<uint8_t> masks_;  // 32 bytes a piece, then the last 32 bytes': 0xFF at a place
  char separator_;
  bool usable_ = false;
};

}  // namespace vantor::analyzer

#endif  // VANTOR_PLATFORM_ANALYZER_LINE_CHECK_H_
