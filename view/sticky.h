#pragma once
// The lines pinned at the top of a scrolling tree view: the headers of the
// sections scrolled out of sight, outermost first, each pushed up by the
// next section as it arrives, and below them, inside an open text pair, the
// syntax scopes around the first visible line. The stack is computed over a
// small source (positions, heights, chains and section membership of the
// entries), so the compare view in rows and the explorer in pixels share
// it. Section ends are found by bisection over entry indices.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/compare/model.h"
#include "core/text/highlight_tree.h"
#include "view/pair_view.h"

namespace quibra::view::sticky {

using core::highlight::FileHighlights;
using core::model::AlignedRoll;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::Session;

inline constexpr double kAbove = 1e-9;  // how far a top must lie above a probe to count as scrolled past

// The entries of a view as the header stack reads them. Entries are in
// display order; an item's section is a contiguous run of entries.
template <class Item>
struct StackSource {
  virtual ~StackSource() = default;
  virtual double total() const = 0;
  virtual size_t size() const = 0;
  // The entry holding position y (clamped into the entries); none when empty.
  virtual std::optional<size_t> entry_at(double y) const = 0;
  virtual double top_of(size_t index) const = 0;
  // The items whose headers could pin over the entry at `index` when probed
  // at `probe`, innermost first.
  virtual void chain(size_t index, double probe, std::vector<Item>& out) const = 0;
  virtual bool in_section(size_t index, const Item& item) const = 0;
};

template <class Item>
struct HeaderLines {
  std::vector<std::pair<Item, double>> lines;  // item and offset in lines (0, or in (-1, 0) for the last)
  // Where the header lines stop: the entry index and probe position below them.
  std::optional<std::pair<size_t, double>> continuation;
};

// Header lines from the scroll position `start`: chain elements from `skip`
// on, at most `limit`. `line_height` is at least the float epsilon.
template <class Item>
HeaderLines<Item> header_lines(const StackSource<Item>& source, double line_height, size_t skip, size_t limit,
                               double start) {
  HeaderLines<Item> out;
  const double h = std::max<double>(line_height, std::numeric_limits<float>::epsilon());
  const double total = source.total();
  std::vector<Item> chain;
  for (size_t n = 0;; ++n) {
    const double probe = start + h * double(n);
    if (probe >= total) return out;
    const std::optional<size_t> at = source.entry_at(probe);
    if (!at) return out;
    if (n >= limit) {
      out.continuation = std::pair{*at, probe};
      return out;
    }
    chain.clear();
    source.chain(*at, probe, chain);
    const size_t k = n + skip;
    if (k >= chain.size()) {
      out.continuation = std::pair{*at, probe};
      return out;
    }
    const Item item = chain[chain.size() - 1 - k];  // outermost first
    // The first entry past the item's section, by bisection.
    size_t lo = *at + 1, hi = source.size();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (source.in_section(mid, item)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    const double next = lo < source.size() ? source.top_of(lo) : total;
    if (next < probe + h) {
      out.lines.emplace_back(item, (next - (probe + h)) / h);
      return out;
    }
    out.lines.emplace_back(item, 0.0);
  }
}

// ---- The compare view

// Per side, the file's highlight result, whose scopes are read.
struct PairTables {
  std::array<const FileHighlights*, 2> sides{nullptr, nullptr};
};

struct ScopeTables {
  virtual ~ScopeTables() = default;
  virtual std::optional<PairTables> pair_tables(FileAlignId pair) const = 0;
};

using PairLookup = std::function<const pair_view::PairView*(FileAlignId)>;

struct StickyContext {
  std::optional<FolderAlignId> root;  // where the ancestor chain stops; none: the session's root
  const Session* session = nullptr;
  size_t line_limit = 0;
  const ScopeTables* scopes = nullptr;  // none: no scope lines
  PairLookup pair_lookup;               // none: no scope lines
  float header_rows = 1;
  bool flat = false;
};

struct StickyScopeLine {
  std::optional<std::pair<double, uint32_t>> left;  // (offset in rows, start line)
  std::optional<std::pair<double, uint32_t>> right;
  FileAlignId pair;
  bool operator==(const StickyScopeLine&) const = default;
};

struct StickyStack {
  std::vector<std::pair<AlignId, double>> headers;
  std::vector<StickyScopeLine> scopes;
  double height_rows(double header_rows) const;
  bool operator==(const StickyStack&) const = default;
};

// The projected roll as a header source.
class RollSource final : public StackSource<AlignId> {
 public:
  RollSource(const AlignedRoll& roll, const Session& session, std::optional<FolderAlignId> root, bool flat);
  double total() const override;
  size_t size() const override;
  std::optional<size_t> entry_at(double y) const override;
  double top_of(size_t index) const override;
  void chain(size_t index, double probe, std::vector<AlignId>& out) const override;
  bool in_section(size_t index, const AlignId& item) const override;

 private:
  const AlignedRoll& roll_;
  const Session& session_;
  FolderAlignId stop_;
  bool flat_;
};

HeaderLines<AlignId> build(const AlignedRoll& roll, const StickyContext& context, size_t skip, size_t limit,
                           double start);
std::vector<StickyScopeLine> scope_lines(const AlignedRoll& roll, const Session& session, const ScopeTables& scopes,
                                         const PairLookup& lookup, size_t entry, size_t skip, size_t limit,
                                         double probe);
StickyStack sticky_stack(const AlignedRoll& roll, const std::optional<StickyContext>& context, double scroll);

}  // namespace quibra::view::sticky
