/*
 * Searches the rows of a commit history for a text or regular expression, or for the start of a
 * commit id, and steps through the hits. Setting a query builds the matchers and clears old
 * results; scan then walks the rows in timed slices and files hits of commit rows and working-copy
 * rows in two key-sorted lists, read as one merged sequence. The cursor is an index into that
 * sequence, so edits to either list must shift it. A forward step that runs out of hits while more
 * rows may come is parked in pending, and a later scan turns it into a landing for the panel or
 * gives up. Changed rows are repaired in place by rescan_row and splice.
 */
#include "view/repo_find.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/invariant.h"
#include "core/repo/refs.h"
#include "view/repo_panel.h"
#include "view/repo_texts.h"

namespace quibra::view::repo {

namespace cr = core::repo;
namespace sq = core::search_query;

// Returns false if the query is unchanged, so earlier hits stay and the caller can skip a scan.
// True means the results were cleared, even when the new text is empty or fails to compile.
bool FindState::set_query(FindQuery next) {
  if (next == query) return false;
  query = std::move(next);
  compiled.reset();
  hex.reset();
  error.reset();
  commit_hits.clear();
  working_hits.clear();
  scanned = 0;
  more = false;
  cursor.reset();
  landing.reset();
  gave_up.reset();
  // A step that was waiting keeps waiting under the new query, but from the top row, since the old
  // row was chosen for other hits.
  if (pending) pending = 0;
  if (query.text.empty()) return true;

  sq::SearchQuery search{query.text, query.match_case, false, query.regex ? sq::QueryMode::Regex : sq::QueryMode::Text};
  if (auto c = search.compile())
    compiled = std::move(*c);
  else
    error = c.error();

  // Long enough to name few commits, and all hexadecimal: an id prefix too.
  const auto first = query.text.find_first_not_of(" \t\r\n\f\v");
  const auto last = query.text.find_last_not_of(" \t\r\n\f\v");
  if (!query.regex && first != std::string::npos) {
    // Only the id prefix is trimmed; the text matcher keeps the surrounding blanks. " 1A2B "
    // yields the prefix "1a2b".
    std::string rest = query.text.substr(first, last - first + 1);
    const bool all_hex = std::all_of(rest.begin(), rest.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    if (rest.size() > 3 && all_hex) {
      // id_begins_with compares against lower-case digits, so an upper-case prefix would never
      // match without this.
      for (char& c : rest)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
      hex = std::move(rest);
    }
  }
  return true;
}

namespace {

std::vector<ByteRange> ranges_in(const sq::CompiledQuery& q, std::string_view text) {
  std::vector<ByteRange> out;
  for (const sq::MatchRange& m : q.matches_in(text)) out.emplace_back(m.start, m.end);
  return out;
}

// Compares digit by digit without formatting the id. Even positions read the high half of a byte
// and odd ones the low half, so "a1f" checks both halves of byte 0 and the high half of byte 1.
// The length limit keeps the index inside the 20 bytes.
bool id_begins_with(const ObjectId& id, std::string_view hex) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (hex.size() > 40) return false;
  for (size_t i = 0; i < hex.size(); ++i) {
    const uint8_t b = id[i / 2];
    if (kDigits[i % 2 == 0 ? b >> 4 : b & 0xf] != hex[i]) return false;
  }
  return true;
}

// The hit of one row, if it has one.
std::optional<RowHit> hit_of(const std::optional<sq::CompiledQuery>& compiled, const std::optional<std::string>& hex,
                             const HistoryRow& row, RowKey key) {
  RowHit hit;
  hit.key = key;
  if (compiled) hit.summary_ranges = ranges_in(*compiled, row.subject());
  if (auto* c = std::get_if<cr::CommitInfo>(&row.kind.value)) {
    if (compiled) {
      hit.author_ranges = ranges_in(*compiled, c->author);
      // An e-mail match makes the row a hit but keeps no ranges, unlike the subject and author.
      hit.email_hit = !compiled->matches_in(c->email).empty();
    }
    if (hex) hit.id_hit = id_begins_with(c->id, *hex);
  }
  if (compiled)
    for (uint32_t i = 0; i < row.chips.size(); ++i) {
      const auto& v = row.chips[i].value;
      const bool named = std::holds_alternative<Chip::Branch>(v) || std::holds_alternative<Chip::Remote>(v) ||
                         std::holds_alternative<Chip::Tag>(v);
      if (named && !compiled->matches_in(row.chips[i].text()).empty()) hit.chip_hits.push_back(i);
    }
  if (hit.summary_ranges.empty() && hit.author_ranges.empty() && hit.chip_hits.empty() && !hit.email_hit &&
      !hit.id_hit)
    return std::nullopt;
  return hit;
}

// Needs the list sorted by key. When no hit has the key, the result is the place where one would
// be inserted.
auto first_at(std::vector<RowHit>& hits, RowKey key) {
  return std::lower_bound(hits.begin(), hits.end(), key, [](const RowHit& h, RowKey k) { return h.key < k; });
}

auto first_at(const std::vector<RowHit>& hits, RowKey key) {
  return std::lower_bound(hits.begin(), hits.end(), key, [](const RowHit& h, RowKey k) { return h.key < k; });
}

}  // namespace

std::optional<RowHit> FindState::search(const HistoryRows& rows, RowKey key) const {
  return hit_of(compiled, hex, rows.at(key), key);
}

// Merged index that a hit with this key has or would have; the key itself need not be a hit.
// Commit hits are counted by binary search, working-copy hits by a walk that relies on their
// order.
size_t FindState::hits_before(RowKey key) const {
  // A commit row's key sorts below every working-copy key of its commit.
  size_t n = static_cast<size_t>(first_at(commit_hits, RowKey{key.commit, 0}) - commit_hits.begin());
  for (const RowHit& w : working_hits) {
    if (!(w.key < key)) break;
    ++n;
  }
  return n;
}

// Inverse of hits_before. With commit hits on commits 2, 5 and 9 and one working-copy hit on
// commit 5, that hit gets at = 0 + 1 = 1. Index 1 returns it, and index 2 has above = 1 and so
// returns commit_hits[1], the row of commit 5.
const RowHit& FindState::hit(size_t index) const {
  size_t above = 0;  // working-copy hits before `index`
  for (const RowHit& w : working_hits) {
    const size_t at = above + static_cast<size_t>(first_at(commit_hits, RowKey{w.key.commit, 0}) - commit_hits.begin());
    if (at == index) return w;
    if (at > index) break;
    ++above;
  }
  QUIBRA_INVARIANT(index - above < commit_hits.size(), "a hit index names a hit");
  return commit_hits[index - above];
}

uint32_t FindState::hit_row(const HistoryRows& rows, size_t index) const {
  return static_cast<uint32_t>(rows.position_of(hit(index).key));
}

std::optional<size_t> FindState::hit_index(const HistoryRows& rows, size_t row) const {
  if (row >= rows.size() || row >= scanned) return std::nullopt;
  const RowKey key = rows.key_of(row);
  const size_t h = hits_before(key);
  // hits_before also answers for rows without a hit, so the key found at that index must be
  // compared.
  if (h < hit_count() && hit(h).key == key) return h;
  return std::nullopt;
}

// The pointer refers into the hit lists, so it must not be kept across a scan, a splice or a new
// query.
const RowHit* FindState::hit_at(const HistoryRows& rows, size_t row) const {
  const auto h = hit_index(rows, row);
  return h ? &hit(*h) : nullptr;
}

void FindState::scan(const HistoryRows& rows, bool done, bool capped, std::chrono::nanoseconds slice) {
  // Fewer rows than were already searched means the hits no longer describe this list, so the
  // search restarts from the top.
  if (rows.size() < scanned) forget_hits();
  const size_t added_from = hit_count();
  if (compiled || hex) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + slice;
    while (scanned < rows.size()) {
      const RowKey key = rows.key_of(scanned);
      if (auto hit = search(rows, key)) (key.working() ? working_hits : commit_hits).push_back(std::move(*hit));
      ++scanned;
      // The clock is read every few rows; a slice always makes progress.
      if (scanned % 64 == 0 && Clock::now() >= until) break;
    }
  } else {
    // With nothing to match, the rows count as searched; otherwise more would stay set and the
    // status would never settle.
    scanned = static_cast<uint32_t>(rows.size());
  }
  more = scanned < rows.size();
  if (!pending) return;
  if (hit_count() > added_from) {
    // The first hit at or below the row the step waited from.
    size_t h = *pending < rows.size() ? hits_before(rows.key_of(*pending)) : hit_count();
    // The wait can start below rows that were not searched yet. If 192 of 500 rows were searched
    // and the step waits from 500, a new hit at row 300 lies above that point, so the first hit
    // added by this slice is taken.
    if (h >= hit_count()) h = added_from;
    cursor = static_cast<uint32_t>(h);
    pending.reset();
    gave_up.reset();
    landing = hit_row(rows, h);
  } else if (scanned - std::min(scanned, *pending) >= kGiveUpRows || (!more && (done || capped))) {
    // The step ends unanswered after kGiveUpRows rows below its start without a new hit, or once
    // no row is left and the history is finished or capped. The min in the test stops the unsigned
    // difference from wrapping when the start lies below the searched rows.
    pending.reset();
    gave_up = scanned;
  }
}

// Searches one row again after its content changed. A row not searched yet is left to scan, and a
// working-copy row has its commit's whole block replaced by one of the same size.
void FindState::rescan_row(const HistoryRows& rows, uint32_t row) {
  if (row >= scanned || row >= rows.size() || (!compiled && !hex)) return;
  const RowKey key = rows.key_of(row);
  if (key.working()) {
    const auto n = static_cast<uint32_t>(rows.point_at(key.commit)->rows.size());
    splice(rows, key.commit, n, n);
    return;
  }
  // Taken before the list changes: the merged index of this row, whether or not it was a hit.
  // Cursors past it move by one when the hit disappears or appears.
  const auto h = static_cast<uint32_t>(hits_before(key));
  auto at = first_at(commit_hits, key);
  const bool had = at != commit_hits.end() && at->key == key;
  auto found = search(rows, key);
  if (had && found) {
    *at = std::move(*found);
  } else if (had) {
    commit_hits.erase(at);
    if (cursor && *cursor == h)
      cursor.reset();
    else if (cursor && *cursor > h)
      --*cursor;
  } else if (found) {
    commit_hits.insert(at, std::move(*found));
    if (cursor && *cursor >= h) ++*cursor;
  }
}

// Replaces the working-copy rows of one commit. The rows passed in must already hold the new
// block, while scanned, the cursor and the hit lists still describe the old one.
void FindState::splice(const HistoryRows& rows, uint32_t commit, uint32_t removed, uint32_t added) {
  const auto at = static_cast<uint32_t>(rows.position_of(RowKey{commit, 0}));
  const uint32_t old_end = at + removed;
  // Rows below the block shift, rows inside it fall back to its first row, and rows above stay.
  // With at = 10, removed = 3 and added = 5, row 20 becomes 22, row 11 becomes 10 and row 7 stays.
  auto moved = [&](uint32_t r) { return r >= old_end ? r - removed + added : std::min(r, at); };
  if (pending) pending = moved(*pending);
  if (gave_up) gave_up = moved(*gave_up);
  if (landing) landing = *landing >= old_end ? std::optional(*landing - removed + added)
                         : *landing >= at    ? std::nullopt
                                             : landing;
  // The scan had not reached the block, so no stored hit belongs to it and a later slice will read
  // the new rows.
  if (scanned <= at) return;
  const bool whole = scanned >= old_end;
  auto first = first_at(working_hits, RowKey{commit, 0});
  auto last = first_at(working_hits, RowKey{commit});
  const auto within_list = static_cast<size_t>(first - working_hits.begin());
  // The block's working-copy hits are consecutive in the merged order, from this index on, which
  // lets a cursor offset be used directly in working_hits.
  const auto from = static_cast<uint32_t>(hits_before(RowKey{commit, 0}));
  const auto gone = static_cast<uint32_t>(last - first);
  // The cursor stays on its row when that row still has a hit.
  std::optional<uint32_t> cursor_within;
  if (cursor && *cursor >= from && *cursor < from + gone) {
    cursor_within = working_hits[within_list + (*cursor - from)].key.within;
    cursor.reset();
  } else if (cursor && *cursor >= from + gone) {
    *cursor -= gone;
  }
  working_hits.erase(first, last);
  if (!whole) {
    // The slice stopped among the replaced rows: the next one resumes there.
    scanned = at;
    more = true;
    return;
  }
  std::vector<RowHit> found;
  if (compiled || hex)
    for (uint32_t w = 0; w < added; ++w)
      if (auto hit = search(rows, RowKey{commit, w})) found.push_back(std::move(*hit));
  scanned = scanned - removed + added;
  // Together with the earlier subtraction this keeps the cursor on its hit: with from = 4, two
  // hits gone and three found, cursor 7 goes to 5 and then to 8.
  if (cursor && *cursor >= from) *cursor += static_cast<uint32_t>(found.size());
  if (cursor_within)
    for (size_t k = 0; k < found.size(); ++k)
      if (found[k].key.within == *cursor_within) cursor = from + static_cast<uint32_t>(k);
  working_hits.insert(working_hits.begin() + static_cast<std::ptrdiff_t>(within_list),
                      std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  more = scanned < rows.size();
}

void FindState::forget_hits() {
  commit_hits.clear();
  working_hits.clear();
  scanned = 0;
  more = false;
  cursor.reset();
  landing.reset();
  gave_up.reset();
  if (pending) pending = 0;
}

std::string FindState::commits(uint64_t n) { return group_thousands(n) + (n == 1 ? " commit" : " commits"); }

// The order of the checks sets the priority: an error hides everything else, an ongoing search
// comes before a step that gave up, and that comes before the plain count.
std::string FindState::status(uint32_t loaded, bool done, bool capped) const {
  if (error) return *error;
  if (!compiled && !hex) return {};
  // Rows still to search read as history still to come.
  if (pending || more)
    return hit_count() == 0 ? std::string("No matches yet · searching further…")
                            : fmt::format("{} found · searching further…", group_thousands(hit_count()));
  if (gave_up) {
    const std::string c = commits(*gave_up);
    if (done) return fmt::format("No further matches in all {}", c);
    if (capped) return fmt::format("No further matches in the first {} · limit reached", c);
    return fmt::format("No further matches in the first {} · Enter searches further", c);
  }
  std::string suffix;
  if (!done) {
    if (loaded == 0) return "loading…";
    suffix = capped ? fmt::format(" in the first {} · limit reached", commits(loaded))
                    : fmt::format(" in the first {}", commits(loaded));
  }
  if (hit_count() == 0) return fmt::format("No matches{}", suffix);
  const std::string at = cursor ? group_thousands(*cursor + 1) : std::string("–");
  return fmt::format("{} of {}{}", at, group_thousands(hit_count()), suffix);
}

// --- The panel's wrappers ---

void RepositoryPanel::set_find_query(FindQuery query) {
  if (find.set_query(std::move(query))) find.scan(rows, walk_done, capped());
}

void RepositoryPanel::scan_find() { find.scan(rows, walk_done, capped()); }

// An empty result can mean that there is no hit or that the step is waiting; in the second case
// the row comes later through take_find_landing. Only forward steps wait, backward ones wrap at
// once.
std::optional<size_t> RepositoryPanel::find_step(int delta) {
  find.gave_up.reset();
  const int64_t n = static_cast<int64_t>(find.hit_count());
  // Signed, because a backward step from the first hit gives -1. Without a cursor, a forward step
  // starts at the first hit and a backward one at the last.
  const int64_t h = find.cursor ? static_cast<int64_t>(*find.cursor) + delta : (delta < 0 ? n - 1 : 0);
  // Past the last hit while history can still come, or rows wait to be
  // searched: the step waits for a later scan.
  if (delta > 0 && h >= n && ((loaded < limit && !walk_done) || find.more)) {
    find.pending = static_cast<uint32_t>(rows.size());
    return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  // Adding n corrects the negative remainder: with five hits, -1 becomes 4 and 5 becomes 0. The
  // check for zero hits must come first, or this would divide by zero.
  find.cursor = static_cast<uint32_t>(((h % n) + n) % n);
  const uint32_t row = find.hit_row(rows, *find.cursor);
  if (row >= rows.size()) return std::nullopt;
  selection = row_id(rows[row]);
  second.reset();
  return row;
}

std::string RepositoryPanel::find_status() const { return find.status(loaded, walk_done, capped()); }

// Hands out the landing once and clears it, so a later call does not move the selection again. A
// landing beyond the current rows is dropped.
std::optional<size_t> RepositoryPanel::take_find_landing() {
  auto landing = std::exchange(find.landing, std::nullopt);
  if (!landing || *landing >= rows.size()) return std::nullopt;
  selection = row_id(rows[*landing]);
  second.reset();
  return *landing;
}

}  // namespace quibra::view::repo
