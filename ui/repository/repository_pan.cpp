/*
 * Works out how wide refs-tree and history rows are on one line, keeps those widths so that
 * unchanged rows are not shaped again, and turns sideways wheel movement into pan amounts. The row
 * metrics add fixed paddings to text widths obtained through Face. The two caches take such a
 * measurement as a callback, compare the panel's counters and an inputs hash with those of their
 * previous update, and store one width per row in MaxWidths, whose root is the widest. Their
 * widest() reflects a panel change only after update() has run. The two canvas layers at the end
 * work apart from the caches: one catches wheel events before the lists see them, the other
 * reports a pane's width through a shared cell.
 */
#include "ui/repository/repository_pan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/repo/refs.h"
#include "fmt/format.h"
#include "terminal/untrusted.h"
#include "toolkit/text.h"
#include "toolkit/window.h"
#include "ui/repository/repository_view.h"

namespace quibra::ui {

std::string repository_shown_text(std::string_view text) {
  constexpr std::size_t kShownTextMost = 1000;
  return terminal::untrusted::one_line(text, kShownTextMost);
}

}  // namespace quibra::ui

namespace quibra::ui::repository_pan {

using view::repo::Chip;
using view::repo::RefRow;

float Face::width(const Face& face, std::string_view text, bool bold) {
  // A face without a text system measures 0 instead of failing; a null family falls back to an
  // empty family name below.
  if (text.empty() || face.text == nullptr) return 0.0f;
  toolkit::Font font{.family = face.family ? *face.family : std::string(), .weight = bold ? 600.0f : 400.0f};
  return face.text->layout_line(text, face.size, font).width;
}

std::string group_label(view::repo::Group group) {
  constexpr const char* kLabels[] = {"Worktrees", "Branches", "Remotes", "Tags", "Stashes"};
  // The table is indexed by the enum's value, so its order has to follow that of Group. The modulo
  // keeps the index inside the five entries: a value of 5 would wrap round to "Worktrees".
  return kLabels[static_cast<std::size_t>(group) % 5];
}

std::string shown_url(std::string_view url) {
  // Credentials are taken out of the whole url first, before the length limit can cut it.
  return repository_shown_text(terminal::untrusted::without_credentials(url));
}

std::string worktree_head_text(const RefRow::Worktree& row) {
  using core::repo::HeadState;
  if (const auto* b = std::get_if<HeadState::OnBranch>(&row.head.value)) return repository_shown_text(b->branch);
  if (const auto* d = std::get_if<HeadState::Detached>(&row.head.value)) return core::repo::short_hash(d->id);
  // The two cases above return early, so only Unborn may remain here; std::get throws if the
  // variant holds anything else.
  return repository_shown_text(std::get<HeadState::Unborn>(row.head.value).branch);
}

std::string branch_mark_text(const view::repo::BranchNote& mark) {
  using N = view::repo::BranchNote;
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, N::Tracking>) {
          std::string out;
          if (v.ahead > 0) out += fmt::format("↑{}", v.ahead);
          // The space appears only between two counts. Ahead 2 and behind 0 with capped set gives
          // "↑2~"; both 0 and not capped gives an empty string, which measures 0.
          if (v.ahead > 0 && v.behind > 0) out += ' ';
          if (v.behind > 0) out += fmt::format("↓{}", v.behind);
          if (v.capped) out += '~';
          return out;
        } else if constexpr (std::is_same_v<T, N::UpstreamGone>) {
          return "upstream gone";
        } else if constexpr (std::is_same_v<T, N::Merged>) {
          return "merged";
        } else if constexpr (std::is_same_v<T, N::Landed>) {
          return repository_shown_text(v.text);
        } else {
          return "no upstream";
        }
      },
      mark.value);
}

// Each branch sums the parts of one row kind, with fixed sizes multiplied by the scale and the gap
// taken as already scaled. The sum has to follow what is drawn: a part added to a row but not here
// makes the widest width too small.
float TreeRowMetrics::row_width(const TreeRowMetrics& m, const RefRow& row) {
  const float g = m.gap, k = m.scale;
  const auto W = [](const Face& f, std::string_view text, bool bold = false) { return Face::width(f, text, bold); };
  const float c = std::visit(
      [&](const auto& v) -> float {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, RefRow::Header>) {
          std::string label = group_label(v.group);
          // Upper-cased before measuring, since capitals have other widths. The unsigned char
          // parameter matters because toupper is undefined for negative values.
          std::transform(label.begin(), label.end(), label.begin(), [](unsigned char ch) { return std::toupper(ch); });
          return 13 * k + g + W(m.label, label, true) + g + W(m.small, std::to_string(v.count));
        } else if constexpr (std::is_same_v<T, RefRow::Folder>) {
          return 13 * k + g + W(m.name, repository_shown_text(v.label)) + g + W(m.small, std::to_string(v.count));
        } else if constexpr (std::is_same_v<T, RefRow::Branch>) {
          return g + W(m.name, repository_shown_text(v.name), v.is_current) + (v.slot ? 7 * k + g : 0.0f) +
                 W(m.small, branch_mark_text(v.note));
        } else if constexpr (std::is_same_v<T, RefRow::Remote>) {
          return 13 * k + g + W(m.plain, repository_shown_text(v.name)) + g + W(m.small, shown_url(v.url)) + g +
                 W(m.small, std::to_string(v.count));
        } else if constexpr (std::is_same_v<T, RefRow::RemoteBranch>) {
          return W(m.name, repository_shown_text(v.name)) + (v.no_local ? g + W(m.small, "no local branch") : 0.0f);
        } else if constexpr (std::is_same_v<T, RefRow::Tag>) {
          return W(m.name, repository_shown_text(v.name));
        } else if constexpr (std::is_same_v<T, RefRow::Stash>) {
          return W(m.small, v.label) + g + W(m.plain, repository_shown_text(v.message));
        } else {
          return 13 * k + g + W(m.plain, repository_shown_text(v.name)) + g + 10 * k + 2 +
                 W(m.head, worktree_head_text(v)) + (v.dirty ? g + 7 * k : 0.0f);
        }
      },
      row.value);
  const float d = static_cast<float>(row.depth());
  // Indentation is 14 per level plus 8, and the last term is the right padding. At depth 2 and
  // scale 1.5 this adds (2 * 14 + 8) * 1.5 + 8 * 1.5 = 66 to the content.
  return c + (d * 14 + 8) * k + 8 * k;
}

float HistoryRowMetrics::column_width(const HistoryRowMetrics& m, const view::repo::HistoryRow& row) {
  const float k = m.scale;
  float width = 0;
  for (const Chip& chip : row.chips) {
    std::string text;
    bool bold = false, folder = false;
    // Collects the chip's width beyond its main text. The 2 is not scaled. At scale 1 a
    // checked-out branch with remotes gets 14 + 12 + 13 = 39 plus the joined remote names, and 6
    // more are added per chip below.
    float p = 12 * k + 2;
    if (const auto* b = std::get_if<Chip::Branch>(&chip.value)) {
      text = repository_shown_text(b->name);
      bold = b->head;
      folder = b->checked_out;
      if (!b->remotes.empty()) {
        std::string names;
        for (const std::string& r : b->remotes) names += (names.empty() ? "" : " · ") + repository_shown_text(r);
        p += 12 * k + Face::width(m.chip, names, false);
      }
    } else if (const auto* r = std::get_if<Chip::Remote>(&chip.value)) {
      text = repository_shown_text(r->text);
    } else if (const auto* t = std::get_if<Chip::Tag>(&chip.value)) {
      text = repository_shown_text(t->text);
    } else if (const auto* s = std::get_if<Chip::Stash>(&chip.value)) {
      text = fmt::format("stash@{{{}}}", s->index);
    } else {
      text = "working copy";
      folder = true;
    }
    if (folder) p += 13 * k;
    width += 6 * k + Face::width(m.chip, text, bold) + p;
  }
  return width + Face::width(m.subject, repository_shown_text(row.subject()), false);
}

// --- widths kept ---

void MaxWidths::assign(std::vector<float> widths) {
  size_ = widths.size();
  // The max with 1 keeps a root even for an empty list. Widths {3, 9, 4} get 4 leaves in a tree of
  // 8: slots 4 to 7 hold 3, 9, 4, 0, slots 2 and 3 hold 9 and 4, and slot 1 holds 9. Slot 0 is
  // unused.
  leaves_ = std::bit_ceil(std::max<std::size_t>(size_, 1));
  tree_.assign(2 * leaves_, 0.0f);
  std::copy(widths.begin(), widths.end(), tree_.begin() + static_cast<std::ptrdiff_t>(leaves_));
  // Runs from the last inner node down to the root, so both children are final before their parent
  // is computed.
  for (std::size_t i = leaves_; i-- > 1;) tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
}

void MaxWidths::resize(std::size_t count) {
  if (count <= leaves_ && !tree_.empty()) {
    // Dropped rows must not keep their widths.
    for (std::size_t i = count; i < size_; ++i) set(i, 0.0f);
    // Lowered only after the loop, because set() ignores an index at or beyond size_. Growth
    // within the spare leaves needs no clearing: they are already 0.
    size_ = count;
    return;
  }
  // Reached on first use or when the leaves run out. Only the leaves are copied, since assign()
  // lays out a larger tree and recomputes the inner nodes.
  std::vector<float> kept(tree_.begin() + static_cast<std::ptrdiff_t>(leaves_),
                          tree_.begin() + static_cast<std::ptrdiff_t>(leaves_ + std::min(size_, count)));
  kept.resize(count, 0.0f);
  assign(std::move(kept));
}

void MaxWidths::set(std::size_t index, float width) {
  if (index >= size_) return;
  std::size_t i = leaves_ + index;
  tree_[i] = width;
  // Recomputes each ancestor from both children, so a row that gets narrower also lowers the
  // maximum. Halving 1 gives 0, which ends the loop after the root.
  for (i /= 2; i >= 1; i /= 2) tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
}

std::uint64_t inputs_hash(float scale, std::string_view interface_family, std::string_view monospace_family) {
  // FNV-1a over the bytes in the order given.
  std::uint64_t h = 1469598103934665603ull;
  const auto eat = [&h](const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  eat(&scale, sizeof scale);
  // The byte 255 does not occur in UTF-8, so it marks where a family ends: "ab" with "c" feeds
  // other bytes than "a" with "bc".
  const unsigned char end = 255;
  eat(interface_family.data(), interface_family.size());
  eat(&end, 1);
  eat(monospace_family.data(), monospace_family.size());
  eat(&end, 1);
  return h;
}

float TreeWidthCache::update(const view::repo::RepositoryPanel& panel, std::uint64_t key,
                             const std::function<float(const RefRow&)>& measure) {
  const auto& rows = panel.ref_rows;
  if (!valid || built != panel.ref_rows_built || inputs != key || widths.size() != rows.size()) {
    // A refresh mostly builds the same rows again: those keep their widths.
    const bool same_inputs = valid && inputs == key;
    std::vector<float> all;
    all.reserve(rows.size());
    // Rows are compared by position. A row inserted at index 3 shifts those after it, so they are
    // measured again unless the row formerly at that index was equal. The old widths are read
    // here, so assign() has to wait until the loop is done.
    for (std::size_t i = 0; i < rows.size(); ++i)
      all.push_back(same_inputs && i < measured.size() && measured[i] == rows[i] ? widths.at(i) : measure(rows[i]));
    widths.assign(std::move(all));
    measured = rows;
    built = panel.ref_rows_built;
    inputs = key;
    // The full pass has covered every change listed so far, so the next call starts with entries
    // added later.
    touched = panel.ref_rows_touched.size();
    valid = true;
    return widths.widest();
  }
  for (; touched < panel.ref_rows_touched.size(); ++touched)
    if (const std::uint32_t at = panel.ref_rows_touched[touched]; at < rows.size()) {
      widths.set(at, measure(rows[at]));
      // Updated together with the width, because a later rebuild reuses a width whenever the row
      // stored here is equal.
      measured[at] = rows[at];
    }
  return widths.widest();
}

float HistoryWidthCache::update(const view::repo::RepositoryPanel& panel, std::uint64_t key,
                                const std::function<float(const view::repo::HistoryRow&)>& measure) {
  const view::repo::HistoryRows& rows = panel.rows;
  const auto& marks = rows.points();
  // The width of an insertion point is that of its widest row, or 0 when it has none.
  const auto point_width = [&](std::size_t i) {
    float w = 0;
    for (const view::repo::HistoryRow& row : marks[i].rows) w = std::max(w, measure(row));
    return w;
  };
  // More commits or points than before still count as the same history and are appended below;
  // fewer force a full measurement.
  const bool same = valid && revision == panel.revision && inputs == key && rows.commit_count() >= commits.size() &&
                    marks.size() >= points.size();
  if (!same) {
    std::vector<float> all;
    all.reserve(rows.commit_count());
    for (std::size_t i = 0; i < rows.commit_count(); ++i) all.push_back(measure(rows.commit(i)));
    commits.assign(std::move(all));
    std::vector<float> at;
    for (std::size_t i = 0; i < marks.size(); ++i) at.push_back(point_width(i));
    points.assign(std::move(at));
    revision = panel.revision;
    inputs = key;
    working = panel.working_rows_version;
    valid = true;
    return widest();
  }
  // Taken before the resizes, so that the loops below can tell new entries from old ones.
  const std::size_t old_commits = commits.size(), old_points = points.size();
  if (rows.commit_count() > old_commits) {
    // Has to come before the loop, since set() drops indexes beyond the current size.
    commits.resize(rows.commit_count());
    for (std::size_t i = old_commits; i < rows.commit_count(); ++i) commits.set(i, measure(rows.commit(i)));
  }
  if (marks.size() > old_points) {
    points.resize(marks.size());
    for (std::size_t i = old_points; i < marks.size(); ++i) points.set(i, point_width(i));
  }
  if (working != panel.working_rows_version) {
    // Only the old points need this, as the new ones were measured just above from the current
    // rows.
    for (std::size_t i = 0; i < old_points; ++i) points.set(i, point_width(i));
    working = panel.working_rows_version;
  }
  return widest();
}

// --- the catcher and the probe ---

std::optional<float> sideways_amount(const toolkit::ScrollWheelEvent& e, float line_height) {
  const bool lines = e.delta.unit == toolkit::ScrollDelta::Unit::Lines;
  const float x = lines ? e.delta.delta.x * line_height : e.delta.delta.x;
  const float y = lines ? e.delta.delta.y * line_height : e.delta.delta.y;
  // With shift held, a purely vertical wheel pans by its y. If the event already has an x, the
  // general rule below decides.
  if (e.modifiers.shift && x == 0) {
    if (y == 0) return std::nullopt;
    return y;
  }
  // Sideways movement has to be strictly larger than vertical. With 20 pixels a line, x = 2 and y
  // = -1 lines become 40 against 20, so 40 is returned; an equal diagonal is left to the lists.
  if (x == 0 || std::abs(x) <= std::abs(y)) return std::nullopt;
  return x;
}

namespace {

// Derives the id from the scroller's fields alone, so the same scroller gets the same id when the
// layer is built again. The running hash is shifted into each step, which makes the order of a and
// b count.
std::uint64_t catcher_hitbox(const toolkit::Scroller& s) {
  std::uint64_t h = std::hash<std::string>{}(s.name) ^ 0x7265706f2d70616eull;
  h ^= s.a + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h ^= s.b + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

}  // namespace

toolkit::AnyElement side_swipe_catcher(toolkit::Scroller scroller, std::shared_ptr<toolkit::ScrollLatch> latch,
                                       float line_height, std::function<void(float, toolkit::Window&)> pan) {
  using toolkit::Window;
  // Computed once, before the scroller is moved into the paint callback, so that the hitbox and
  // the hover test use the same id.
  const std::uint64_t box = catcher_hitbox(scroller);
  return toolkit::into_any(
      toolkit::canvas<bool>(
          [box](const toolkit::Bounds& b, Window& w) {
            w.insert_hitbox(box, b, false);
            return true;
          },
          [box, scroller = std::move(scroller), latch = std::move(latch), line_height,
           pan = std::move(pan)](const toolkit::Bounds&, bool&, Window& w) {
            w.on_mouse_event<toolkit::ScrollWheelEvent>(
                [=](const toolkit::ScrollWheelEvent& e, toolkit::DispatchPhase p, Window& w) {
                  // The capture phase comes before the bubble phase, which lets this layer act
                  // ahead of the lists below.
                  if (p != toolkit::DispatchPhase::Capture || !w.is_hovered(box)) return;
                  const std::optional<float> amount = sideways_amount(e, line_height);
                  if (!amount) return;
                  // Without a latch every sideways event pans. A refused event is still stopped by
                  // the next line, so it does not reach the lists.
                  if (!latch || latch->admit(scroller)) pan(*amount, w);
                  w.stop_propagation();
                });
          })
          .absolute()
          .inset(toolkit::px(0)));
}

toolkit::AnyElement width_probe(std::shared_ptr<float> cell) {
  return toolkit::into_any(toolkit::canvas([cell = std::move(cell)](const toolkit::Bounds& b, toolkit::Window& w) {
                             // The cell keeps the last stored width, so slow drift adds up until
                             // it passes half a pixel. Once stored, an unchanged width asks for no
                             // further frame, which ends the refreshing. The cell must not be
                             // null.
                             if (std::abs(*cell - b.size.width) > 0.5f) {
                               *cell = b.size.width;
                               w.refresh();
                             }
                           })
                               .absolute()
                               .top(toolkit::px(0))
                               .left(toolkit::px(0))
                               .size_full());
}

}  // namespace quibra::ui::repository_pan
