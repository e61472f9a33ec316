#pragma once
// The rows of a text pair right after one side was edited, made from the
// rows of the revision before: only the window around the edited lines is
// diffed again, the rows after it shift by the edit's line delta. The full
// comparison of the new revisions replaces it when it lands.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/compare/rich.h"
#include "core/compare/vanguard.h"
#include "core/text/snapshot.h"

namespace quibra::core::provisional {

using LineEdit = rich::EditedLines;

// One replacement of a batch: [start, end) of the content before it became
// `text`.
struct ByteEdit {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string_view text;
};

// The lines each edit of a batch touched, sorted and not overlapping like
// the batch, from the content before it and the line count after it.
std::vector<LineEdit> lines_touched(const content::ContentSnapshot& before, uint32_t lines_after,
                                    std::span<const ByteEdit> edits);

// A window wider than this on either side is not diffed: it stands as one
// change until the full comparison comes.
inline constexpr uint32_t kMaxWindowLines = 20'000;

// `before` are the rows of the revisions `from`; `contents` are the pair's
// contents after the edits, all made to `side`. None when the rows are not
// text or do not fit the edits (their lines lie past the rows' end, or the
// line counts disagree). The rows keep the record of the edits `before`
// followed and add this one (edits on the same lines as one).
std::optional<rich::FileContentAlignRich> provisional_rich(const rich::FileContentAlignRich& before,
                                                           const std::array<rope::FileContentRevision, 2>& from,
                                                           const std::array<content::ContentSnapshot, 2>& contents,
                                                           uint8_t side, std::span<const LineEdit> edits,
                                                           vanguard::Deadline deadline);

}  // namespace quibra::core::provisional
