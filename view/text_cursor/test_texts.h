#pragma once
// The two forms of a snapshot that every text-cursor table runs on: loaded
// bytes, and a rope cut into chunks of a few bytes so that lines, "\r\n"
// breaks and characters' neighbours cross chunk boundaries.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "core/text/snapshot.h"

namespace quibra::view::text_cursor::testing {

using core::content::ContentSnapshot;

inline ContentSnapshot bytes_snapshot(std::string_view text) {
  using namespace core::content;
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(std::string(text)), std::nullopt));
}

// Chunks of at most `chunk` bytes, widened to end on a character boundary.
inline ContentSnapshot rope_snapshot(std::string_view text, size_t chunk = 3) {
  std::vector<core::rope::Chunk> chunks;
  for (size_t at = 0; at < text.size();) {
    size_t take = std::min(chunk, text.size() - at);
    while (at + take < text.size() && base::is_utf8_continuation(text[at + take])) ++take;
    chunks.emplace_back(text.substr(at, take));
    at += take;
  }
  ContentSnapshot snap = ContentSnapshot::empty();
  snap.repr = core::rope::Rope(core::rope::ChunkTree::from_items(std::move(chunks)));
  return snap;
}

// Runs `check(snapshot)` on both forms of `text`, each under its own trace.
template <class Check>
void on_both_forms(std::string_view text, Check&& check) {
  {
    SCOPED_TRACE("bytes form of '" + base::escape_controls(text) + "'");
    check(bytes_snapshot(text));
  }
  {
    SCOPED_TRACE("rope form of '" + base::escape_controls(text) + "'");
    check(rope_snapshot(text));
  }
}

}  // namespace quibra::view::text_cursor::testing
