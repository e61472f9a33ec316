// The clean-up name lines' parts and widths, shared by the rows as they
// are drawn and by the one measurement of the widest name.
#include <algorithm>
#include <cmath>

#include "core/repo/refs.h"
#include "toolkit/text.h"
#include "ui/repository/repository_delete_names.h"
#include "ui/repository/repository_view.h"
#include "ui/repository/state.h"

namespace quibra::ui::repository_delete_names {

// Only the normal size and the gaps around "and" follow the text size; the rest are fixed sizes
// times the scale. At scale 2 with text size 13, normal is 26, small 24, branch 25, gap 16,
// and_gap 13 and box 28.
LineSizes LineSizes::at(float scale, float text_size) {
  return LineSizes{.normal = text_size * scale,
                   .small = 12 * scale,
                   .branch = 12.5f * scale,
                   .gap = 8 * scale,
                   // Half the interface's rem, which follows its text size.
                   .and_gap = 0.5f * text_size * scale,
                   .box = 14 * scale};
}

// Parts come out in drawing order, the name first and the trailing texts after it. A Folder row
// matches none of the cases below and gives an empty list, which line_width turns into a width of
// 0.
std::vector<LinePart> line_parts(const rd::DeleteRow& row, const LineSizes& z) {
  std::vector<LinePart> out;
  const auto name = [&](const std::string& text, bool muted, bool ticked) {
    out.push_back(LinePart{.text = repository_shown_text(text),
                           .size = z.normal,
                           .look = muted ? PartLook::Muted : PartLook::Name,
                           .strike = ticked});
  };
  const auto trail = [&](std::string text, PartLook look, bool cut) {
    out.push_back(LinePart{.text = std::move(text), .size = z.small, .look = look, .cut = cut, .trail = true});
  };
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, rd::DeleteRow::Branch> || std::is_same_v<T, rd::DeleteRow::RemoteBranch>) {
          // A refused row reads like one that may not be ticked.
          name(r.leaf, r.untickable || r.refusal.has_value(), r.ticked);
        } else if constexpr (std::is_same_v<T, rd::DeleteRow::Worktree>) {
          name(r.name, r.untickable || r.refusal.has_value(), r.ticked);
          // On an untickable worktree the branch is plain muted text. Otherwise it becomes an
          // "and" group with its own tick, even when the row carries a refusal.
          if (r.branch && r.untickable) {
            trail(repository_shown_text(*r.branch), PartLook::Muted, true);
          } else if (r.branch) {
            out.push_back(LinePart{.text = repository_shown_text(*r.branch),
                                   .size = z.branch,
                                   .look = PartLook::Plain,
                                   .strike = r.branch_ticked,
                                   .and_group = true,
                                   .trail = true,
                                   .ticked = r.branch_ticked,
                                   .branch = *r.branch});
          } else if (r.detached) {
            trail("detached at " + core::repo::short_hash(*r.detached), PartLook::Muted, false);
          }
          if (!r.terminals.empty()) {
            std::string titles;
            for (const std::string& t : r.terminals) titles += (titles.empty() ? "" : ", ") + repository_shown_text(t);
            trail("closes terminal " + titles, PartLook::Warning, false);
          }
        } else if constexpr (std::is_same_v<T, rd::DeleteRow::Stash>) {
          name(r.label, r.refusal.has_value(), r.ticked);
          trail(repository_shown_text(r.message), PartLook::Muted, true);
        }
      },
      row.value);
  return out;
}

// An "and" group is a tick box, the word "and" in the small size and the branch name in the part's
// own size, with and_gap on both sides of the word.
float part_width(const LinePart& part, const LineSizes& z, const TextWidth& width) {
  const float text = width(part.text, part.size);
  if (!part.and_group) return text;
  return z.box + z.and_gap + width("and", z.small) + z.and_gap + text;
}

float line_width(const rd::DeleteRow& row, const LineSizes& z, const TextWidth& width) {
  const std::vector<LinePart> parts = line_parts(row, z);
  float sum = 0;
  for (const LinePart& p : parts) sum += part_width(p, z, width);
  // The size check also keeps an empty list from wrapping size() - 1 around to a huge number.
  if (parts.size() > 1) sum += z.gap * static_cast<float>(parts.size() - 1);
  return sum;
}

// The result is unscaled, so callers multiply it by the scale. A branch at depth 2 gives 2 * 18 +
// 51 = 87.
float indent_units(const rd::DeleteRow& row) {
  // The tick box (14) and a gap (8) follow the row's own indent; branch rows
  // also leave a chevron's width and gap (21) under their folder's.
  if (const auto* b = std::get_if<rd::DeleteRow::Branch>(&row.value)) return static_cast<float>(b->depth) * 18 + 51;
  if (const auto* r = std::get_if<rd::DeleteRow::RemoteBranch>(&row.value))
    return static_cast<float>(r->depth) * 18 + 51;
  if (std::holds_alternative<rd::DeleteRow::Folder>(row.value)) return 0;
  return 69;
}

// The leading letter keeps rows of different kinds apart when their names are equal. The zero byte
// between remote and name keeps "a" with "bc" distinct from "ab" with "c".
std::string row_key(const rd::DeleteRow& row) {
  return std::visit(
      [](const auto& r) -> std::string {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, rd::DeleteRow::Branch>) return "b" + r.name;
        else if constexpr (std::is_same_v<T, rd::DeleteRow::Worktree>) return "w" + r.path.string();
        else if constexpr (std::is_same_v<T, rd::DeleteRow::RemoteBranch>) return "r" + r.remote + '\0' + r.name;
        else if constexpr (std::is_same_v<T, rd::DeleteRow::Stash>) return "s" + r.label;
        else return {};
      },
      row.value);
}

// Stores each row's width without its indent under its row_key, while the widest includes the
// scaled indent. Folder rows are skipped, as they have no key.
void measure_all(std::span<const rd::DeleteRow> rows, const LineSizes& z, float scale, const TextWidth& width,
                 Measures& m) {
  float widest = 0;
  m.natural.clear();
  for (const rd::DeleteRow& row : rows) {
    if (std::holds_alternative<rd::DeleteRow::Folder>(row.value)) continue;
    const float natural = line_width(row, z, width);
    const float total = indent_units(row) * scale + natural;
    // A width that is not a number stays out of the maximum but is still stored for its row.
    if (!std::isnan(total)) widest = std::max(widest, total);
    m.natural.insert_or_assign(row_key(row), natural);
  }
  m.widest = widest;
}

void fit_cells(Measures& m, std::size_t rows) { m.cells.resize(rows); }

// Keeps both ends of the text and puts an ellipsis between them. With every character and the
// ellipsis 10 wide, "abcdefghij" in a width of 50 has room for four characters and becomes
// "ab…ij". If even the ellipsis does not fit, the result is empty. The extra 0.01 keeps rounding
// from cutting a text that just fits.
std::string cut_middle(toolkit::LineWrapper& wrapper, std::string_view text, float width) {
  if (wrapper.width_of(text) <= width + 0.01f) return std::string(text);
  const float ellipsis = wrapper.advance(U'\u2026');
  if (ellipsis > width) return {};
  std::vector<std::size_t> starts;
  std::vector<float> advances;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    // decode_utf8 moves i past the character it reads, which is why the loop header has no step.
    advances.push_back(wrapper.advance(toolkit::decode_utf8(text, i)));
  }
  // This closing entry makes starts[n - tail] the end of the text when tail is 0, so nothing
  // follows the ellipsis.
  starts.push_back(text.size());
  const std::size_t n = advances.size();
  std::size_t head = 0, tail = 0;
  float used = ellipsis;
  // Characters go to each end in turn, the head first, while they fit.
  while (head + tail < n) {
    const bool front = head <= tail;
    const float a = front ? advances[head] : advances[n - 1 - tail];
    if (used + a > width + 0.01f) break;
    used += a;
    (front ? head : tail) += 1;
  }
  return std::string(text.substr(0, starts[head])) + "\u2026" + std::string(text.substr(starts[n - tail]));
}

}  // namespace quibra::ui::repository_delete_names
