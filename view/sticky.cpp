/*
 * Works out which headers and code scopes stay pinned above a scrolled diff. sticky_stack first
 * builds pinned file and folder lines by passing a RollSource to header_lines, then feeds the
 * entry and row where those lines stop into scope_lines for the enclosing scopes of both sides. If
 * the two lists together exceed the line limit, the outermost lines are dropped, headers before
 * scopes. Positions are fractional rows measured from the top of the roll, and height_rows turns
 * the finished stack into a height.
 */
#include "view/sticky.h"

#include <algorithm>
#include <cmath>

#include "view/aligned.h"

namespace quibra::view::sticky {

using core::model::AlignKind;
using core::model::RegionAlignId;
using layer::Bias;
using layer::Point;

namespace {

// The folder an entry's chain of ancestors starts from, and whether the
// entry itself is a file pairing (a region counts as its file's).
std::optional<FolderAlignId> folder_of(const Session& s, AlignId id) {
  if (const auto* f = std::get_if<FolderAlignId>(&id.value)) return *f;
  if (const auto* f = std::get_if<FileAlignId>(&id.value)) return s.file_align(*f).parent;
  const auto r = std::get<RegionAlignId>(id.value);
  return s.file_align(s.region_aligns[r.index()].file).parent;
}

// Gives nullopt for a folder, so comparing the result with a file id is simply false there.
std::optional<FileAlignId> file_of(const Session& s, AlignId id) {
  if (const auto* f = std::get_if<FileAlignId>(&id.value)) return *f;
  if (const auto* r = std::get_if<RegionAlignId>(&id.value)) return s.region_aligns[r->index()].file;
  return std::nullopt;
}

// The index must be below roll.size(), since the lookup result is dereferenced unchecked.
core::model::Align entry(const AlignedRoll& roll, size_t index) {
  return *aligned::entry_at_index(roll, uint32_t(index));
}

}  // namespace

RollSource::RollSource(const AlignedRoll& roll, const Session& session, std::optional<FolderAlignId> root, bool flat)
    : roll_(roll), session_(session), stop_(root.value_or(session.root_align().id)), flat_(flat) {}

double RollSource::total() const { return roll_.summary().rows; }
size_t RollSource::size() const { return roll_.size(); }

std::optional<size_t> RollSource::entry_at(double y) const {
  const auto at = aligned::entry_at_row(roll_, y);
  if (!at) return std::nullopt;
  return at->first;
}

double RollSource::top_of(size_t index) const { return aligned::top_of_index(roll_, uint32_t(index)).value_or(total()); }

// Appends ancestors innermost first: the file or the row itself, then each parent folder up to but
// excluding stop_. The walk also ends where a folder has no parent, so a stop_ outside the chain
// does no harm.
void RollSource::chain(size_t index, double probe, std::vector<AlignId>& out) const {
  const core::model::Align row = entry(roll_, index);
  const AlignId id = row.align_id();
  std::optional<FolderAlignId> from;
  if (row.kind == AlignKind::Content) {
    // Content always pins its file's header.
    const FileAlignId file = *file_of(session_, id);
    out.push_back(AlignId::file(file));
    from = session_.file_align(file).parent;
  } else {
    // A header row pins itself only once its top is more than kAbove above the probe; a row
    // sitting right at the probe is still visible in place.
    if (top_of(index) < probe - kAbove) out.push_back(id);
    from = row.kind == AlignKind::Folder ? session_.folder_align(FolderAlignId(row.id)).parent
                                         : session_.file_align(FileAlignId(row.id)).parent;
  }
  if (flat_) return;
  for (std::optional<FolderAlignId> at = from; at && *at != stop_; at = session_.folder_align(*at).parent)
    out.push_back(AlignId::folder(*at));
}

// Items must be files or folders, the two kinds chain emits; a region id would make the std::get
// below throw. A folder row counts as part of its own section because folder_of returns the folder
// itself.
bool RollSource::in_section(size_t index, const AlignId& item) const {
  const AlignId id = entry(roll_, index).align_id();
  if (const auto* f = std::get_if<FileAlignId>(&item.value)) return file_of(session_, id) == *f;
  const FolderAlignId folder = std::get<FolderAlignId>(item.value);
  for (std::optional<FolderAlignId> at = folder_of(session_, id); at; at = session_.folder_align(*at).parent)
    if (*at == folder) return true;
  return false;
}

HeaderLines<AlignId> build(const AlignedRoll& roll, const StickyContext& context, size_t skip, size_t limit,
                           double start) {
  const RollSource source(roll, *context.session, context.root, context.flat);
  return header_lines<AlignId>(source, context.header_rows, skip, limit, start);
}

// Line n is probed at row probe + n and shows the scope at depth n + skip there, so each line
// lower in the stack looks one level deeper. The two sides are resolved independently, and a line
// may carry only one of them.
std::vector<StickyScopeLine> scope_lines(const AlignedRoll& roll, const Session& session, const ScopeTables& scopes,
                                         const PairLookup& lookup, size_t index, size_t skip, size_t limit,
                                         double probe) {
  std::vector<StickyScopeLine> out;
  if (index >= roll.size()) return out;
  const core::model::Align at = entry(roll, index);
  if (at.kind != AlignKind::Content) return out;
  const FileAlignId pair = *file_of(session, at.align_id());
  const std::optional<PairTables> tables = scopes.pair_tables(pair);
  const pair_view::PairView* view = lookup ? lookup(pair) : nullptr;
  if (!tables || !view) return out;
  const auto of_pair = [&](size_t i) { return file_of(session, entry(roll, i).align_id()) == pair; };
  // The pair's first entry and the first after it, by bisection.
  size_t lo = 0, hi = index;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (of_pair(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  const size_t first = lo;
  lo = index + 1;
  hi = roll.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (of_pair(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const double total = roll.summary().rows;
  const core::model::Align head = entry(roll, first);
  // Display rows of the pair count from below its file header, so the header's height is added
  // when the first entry is one.
  const double top = *aligned::top_of_index(roll, uint32_t(first)) + (head.kind == AlignKind::File ? head.rows : 0);
  const double bottom = lo < roll.size() ? *aligned::top_of_index(roll, uint32_t(lo)) : total;

  std::array<bool, 2> finished{false, false};
  for (uint32_t n = 0; n < limit; ++n) {
    const double q = probe + n;
    if (q >= bottom || q < top) break;
    // q is at least top here, so the cast only drops the fraction: with top 4 and q 12.5, r is 8.
    const auto r = uint32_t(q - top);
    StickyScopeLine line;
    line.pair = pair;
    for (size_t s = 0; s < 2; ++s) {
      if (finished[s] || !tables->sides[s]) continue;
      const pair_view::SideView& sv = view->sides[s];
      const uint32_t count = sv.fold->input_rows();
      const uint32_t shown = layer::display_to_buffer(*sv.fold, *sv.wrap, *sv.block, Point{r, 0}, Bias::Left).row;
      const auto row_of = [&](uint32_t l) {
        // A scope ending past the last input line is treated as reaching the bottom of the pair.
        return l >= count ? bottom : top + view->buffer_to_display(s, l, 0, Bias::Left).row;
      };
      std::vector<std::pair<double, uint32_t>> kept;  // (end row, start line)
      for (const core::highlight::Scope* scope : core::highlight::scope_chain(tables->sides[s]->scopes, shown)) {
        if (scope->start_line >= count) continue;
        const double start_row = row_of(scope->start_line), end_row = row_of(scope->end_line);
        // Keeps scopes whose first row has scrolled above q and whose end is still below it;
        // kAbove stops rounding from pinning a line over itself.
        if (start_row < q - kAbove && end_row > q + kAbove) kept.emplace_back(end_row, scope->start_line);
      }
      if (n + skip >= kept.size()) continue;
      const auto [end_row, start] = kept[n + skip];
      double offset = 0;
      // The scope ends inside this line's row, so the line is pushed up by the shortfall: q 10 and
      // end_row 10.25 give -0.75. Nothing deeper is pinned on that side afterwards, as it would
      // sit below a line already sliding away.
      if (end_row < q + 1) {
        offset = end_row - (q + 1);
        finished[s] = true;
      }
      (s == 0 ? line.left : line.right) = std::pair{offset, start};
    }
    if (!line.left && !line.right) break;
    out.push_back(line);
    if (finished[0] && finished[1]) break;
  }
  return out;
}

StickyStack sticky_stack(const AlignedRoll& roll, const std::optional<StickyContext>& context, double scroll) {
  StickyStack out;
  if (!context || context->line_limit == 0 || roll.size() == 0) return out;
  const StickyContext& c = *context;
  const size_t limit = c.line_limit;
  const bool scoped = c.scopes && c.pair_lookup;
  // Yields no lines unless scope tables and a pair lookup are both set and there is a position to
  // continue from.
  const auto scope_from = [&](const std::optional<std::pair<size_t, double>>& at, size_t skip, size_t most) {
    if (!scoped || !at) return std::vector<StickyScopeLine>{};
    return scope_lines(roll, *c.session, *c.scopes, c.pair_lookup, at->first, skip, most, at->second);
  };
  constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();
  HeaderLines<AlignId> h1 = build(roll, c, 0, kNoLimit, scroll);
  std::vector<StickyScopeLine> s1 = scope_from(h1.continuation, 0, kNoLimit);
  if (h1.lines.size() + s1.size() <= limit) {
    out.headers = std::move(h1.lines);
    out.scopes = std::move(s1);
    return out;
  }
  // Too many: rebuilt once without the outermost lines.
  const size_t excess = h1.lines.size() + s1.size() - limit;
  if (excess < h1.lines.size()) {
    // Fewer headers move the row where scopes begin, so scopes are recomputed from the new
    // continuation. With limit 5, 4 headers and 3 scopes, excess is 2: 2 headers remain and up to
    // 3 scopes fit.
    HeaderLines<AlignId> h2 = build(roll, c, excess, h1.lines.size() - excess, scroll);
    if (h2.lines.size() < limit) out.scopes = scope_from(h2.continuation, 0, limit - h2.lines.size());
    out.headers = std::move(h2.lines);
    return out;
  }
  // All headers are dropped, so scopes start at the scroll row itself. With limit 3, 2 headers and
  // 6 scopes, excess is 5 and the 3 outermost scopes are skipped.
  if (const auto at = aligned::entry_at_row(roll, scroll))
    out.scopes = scope_from(std::pair{size_t(at->first), scroll}, excess - h1.lines.size(), limit);
  return out;
}

double StickyStack::height_rows(double header_rows) const {
  if (!scopes.empty()) {
    // Offsets are 0 or negative: the larger of the last line's two sides.
    std::optional<double> m;
    const StickyScopeLine& last = scopes.back();
    for (const auto& side : {last.left, last.right})
      if (side && std::isfinite(side->first)) m = m ? std::max(*m, side->first) : side->first;
    // Scope lines are one row each and their offset is in rows. Two headers of 1.5 rows and 3
    // scopes with last offsets -0.25 and -0.75 give -0.25 + 3 + 3 = 5.75.
    return m.value_or(0) + header_rows * double(headers.size()) + double(scopes.size());
  }
  // Header offsets are in units of header height, hence scaled along with the count: 2 headers of
  // 1.5 rows with a last offset of -0.5 give 2.25.
  const double last = headers.empty() ? 0 : headers.back().second;
  return (last + double(headers.size())) * header_rows;
}

}  // namespace quibra::view::sticky
