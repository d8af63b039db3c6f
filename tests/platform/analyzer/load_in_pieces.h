// A fixed-width file's version loaded as a read brings it: shared by the loader's tests and
// its fuzz target, so it holds nothing of a test framework.
#ifndef VANTOR_TESTS_PLATFORM_ANALYZER_LOAD_IN_PIECES_H_
#define VANTOR_TESTS_PLATFORM_ANALYZER_LOAD_IN_PIECES_H_

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "platform/analyzer/market_file.h"

// Feeds a loader bytes in pieces of piece bytes (more than 0) after the version previous,
// the buffer grown a little at a time under it, so that it moves as it does when a file
// grows past the size it said. The version, or null with *why (when asked for);
// *same_as_previous tells whether it is the previous one's content.
inline std::shared_ptr<const vantor::analyzer::MarketFile> FeedInPieces(
    const std::string& bytes, size_t piece, std::shared_ptr<const vantor::analyzer::Template> tmpl,
    const vantor::analyzer::FileLayout& layout, const vantor::analyzer::MarketFile* previous,
    std::string* why, bool* same_as_previous) {
  vantor::analyzer::ByteBuffer buffer;
  vantor::analyzer::MarketFile::Loader loader(&buffer, std::move(tmpl), &layout, previous);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    buffer.SetSize(at);
    buffer.Reserve(at + n);
    memcpy(buffer.data() + at, bytes.data() + at, n);
    loader.Take(buffer.data() + at, n);
  }
  buffer.SetSize(bytes.size());
  std::shared_ptr<const vantor::analyzer::MarketFile> file = loader.Finish(why);
  *same_as_previous = file != nullptr && loader.same_as_previous();
  return file;
}

#endif  // VANTOR_TESTS_PLATFORM_ANALYZER_LOAD_IN_PIECES_H_
