/*
 * Builds the edits, counts and wording for replacing every search match, either as unsaved edits
 * or through a job that writes the files on disk. A plan first adds up hits and file sizes,
 * chooses between the two ways by the held limits, and supplies the numbers for the question put
 * to the user. For unsaved edits, a cancellable scan turns each side's matches into byte-range
 * edits, which a callback then applies and which stay listed with their base content. For direct
 * writing, search targets become job targets, and the job's progress and failures are worded at
 * the end. Side 0 is left and side 1 right; hits that cannot be edited are counted at 2 plus the
 * side.
 */
#include "ui/editing/find_replace.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "base/utf8.h"
#include "core/text/forward_reader.h"
#include "fmt/format.h"
#include "ui/transfers/texts.h"

namespace quibra::ui::find_replace {

namespace {

// Zero takes the plural form, so a count of 0 reads "0 files".
const char* plural(uint64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// The separator depends on what is already written, not on the position: empty leading parts leave
// no stray separator.
std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

// "3 on the left", "2 on the right", or both; a side without any is left out.
std::string per_side(uint64_t left, uint64_t right) {
  // Two zeros fall through to "0 on the right", so the result messages test the sum before they
  // call this.
  if (left && right) return fmt::format("{} on the left, {} on the right", left, right);
  if (left) return fmt::format("{} on the left", left);
  return fmt::format("{} on the right", right);
}

// Forwards each call to the job it owns, so progress and failures are asked for afresh and not
// cached here. Callers hold it as a ReplaceWork and need not know the job's type.
class RealWork final : public ReplaceWork {
 public:
  explicit RealWork(core::replace::ReplaceJob job) : job_(std::move(job)) {}
  ReplaceProgress progress() const override { return job_.progress(); }
  std::vector<ReplaceFailure> failures() const override { return job_.failures(); }
  void cancel() const override { job_.cancel(); }

 private:
  core::replace::ReplaceJob job_;
};

}  // namespace

// The job is moved into the shared object and lives until the last holder lets go.
std::shared_ptr<ReplaceWork> work_of(core::replace::ReplaceJob job) {
  return std::make_shared<RealWork>(std::move(job));
}

// The order of the lines is a contract with question_for: the sentence about undo must stay last,
// because that function removes it or inserts in front of it.
std::vector<std::string> replace_all_question(const ReplaceHits& hits, uint64_t files, std::string_view query,
                                              std::string_view replacement, bool save_on_focus_loss) {
  const uint64_t total = hits.editable();
  std::vector<std::string> lines;
  lines.push_back(fmt::format("Replace {} {} in {} {}?", total, plural(total, "match", "matches"), files,
                              plural(files, "file", "files")));
  lines.push_back(per_side(hits.counts[0], hits.counts[1]) + ".");
  // Slots 2 and 3 hold the left and right hits that cannot be edited. With counts {3, 0, 0, 2} the
  // question adds that the right side's 2 matches stay.
  for (size_t side = 0; side < 2; ++side)
    if (const uint64_t n = hits.counts[2 + side])
      lines.push_back(fmt::format("The {} side cannot be edited: its {} stay.", side == 0 ? "left" : "right",
                                  fmt::format("{} {}", n, plural(n, "match", "matches"))));
  lines.push_back(fmt::format("Find: {}", query));
  // An empty replacement is spelled out as a deletion, since a bare "With: " would be easy to
  // miss.
  lines.push_back(replacement.empty() ? std::string("With nothing: the matches are deleted.")
                                      : fmt::format("With: {}", replacement));
  lines.push_back(save_on_focus_loss
                      ? "The files are saved at once (save on focus loss is on); each file's undo takes its change back."
                      : "Each file is changed as an unsaved edit; its own undo takes it back.");
  return lines;
}

// The limits in this text are plain literals, while the plans decide by kHeldFilesLimit and
// kHeldBytesLimit. Changing those constants does not change the wording.
std::vector<std::string> written_to_files_lines(uint64_t unsaved) {
  std::vector<std::string> lines{
      "More than Replace All holds as unsaved edits (500 files, 32 MiB together): the files are written directly. "
      "This cannot be undone."};
  // One file gives "1 file has unsaved edits and is left as it is."; two give "2 files have
  // unsaved edits and are left as they are."
  if (unsaved)
    lines.push_back(fmt::format("{} {} unsaved edits and {} left as {}.", unsaved,
                                plural(unsaved, "file has", "files have"), plural(unsaved, "is", "are"),
                                plural(unsaved, "it is", "they are")));
  return lines;
}

Question question_for(const ReplaceAllPlan& plan, std::string_view query, std::string_view replacement,
                      bool save_on_focus_loss) {
  Question q;
  q.lines = replace_all_question(plan.hits, plan.files, query, replacement, save_on_focus_loss);
  if (plan.writes_files) {
    q.title = "Replace in Files";
    // Drops the closing sentence that promises an undo, which would contradict the lines about
    // direct writing added next.
    q.lines.pop_back();
    for (std::string& line : written_to_files_lines(plan.unsaved)) q.lines.push_back(std::move(line));
    return q;
  }
  q.title = "Replace All";
  if (plan.unlisted > 0) {
    // Inserts before the last line, so that the undo sentence still closes the question; the test
    // for empty keeps end() - 1 valid.
    const auto at = q.lines.empty() ? q.lines.begin() : q.lines.end() - 1;
    q.lines.insert(at, fmt::format("{} {} in folders not open here: those folders are opened.", plan.unlisted,
                                   plural(plan.unlisted, "file is", "files are")));
  }
  return q;
}

std::string byte_amount(uint64_t bytes) { return transfers::size_text(bytes); }

// Done bytes are capped at the total, so the amounts never read like 12 of 10. The replaced count
// joins both sides.
std::string progress_line(const ReplaceProgress& p) {
  return fmt::format("{} of {} files · {} of {} · {} replaced", transfers::grouped(p.files_done),
                     transfers::grouped(p.files_total), byte_amount(std::min(p.bytes_done, p.bytes_total)),
                     byte_amount(p.bytes_total), transfers::grouped(p.replaced_left + p.replaced_right));
}

// Applies each scanned side through the callback and keeps those it accepted. A refused side adds
// its edits to the skipped count, and the rest still go ahead. The contents and edits of accepted
// entries are moved out of the caller's vector, so it must not be read for them afterwards.
SentReplaceAll send_replace_all(std::vector<ScannedSide>& files, Skipped skipped, uint64_t files_left,
                                bool save_now, const std::function<bool(ScannedSide&)>& send,
                                const std::function<void(const HeldEdit&)>& save) {
  SentReplaceAll out;
  for (ScannedSide& f : files) {
    // Counted before the callback runs, because it receives the entry by mutable reference.
    const uint64_t n = f.edits->size();
    if (!send(f)) {
      skipped.add(Refusal::Unreplaceable, n);
      continue;
    }
    out.replaced[f.side] += n;
    // A braced list is evaluated from left to right, so the revision is read before the content is
    // moved away.
    out.held.push_back({f.side, f.file, f.content.revision, std::move(f.content), std::move(f.edits)});
  }
  // Saving waits until every side has been sent, so no save runs between two sends.
  if (save_now)
    for (const HeldEdit& h : out.held) save(h);
  out.message = replace_all_message(out.replaced[0], out.replaced[1], out.held.size(), skipped, files_left);
  // The message has no final full stop, so the addition brings its own separator.
  if (save_now && !out.held.empty()) out.message += ". Saved";
  return out;
}

std::string replace_all_message(uint64_t left, uint64_t right, uint64_t files, const Skipped& skipped,
                                uint64_t files_left) {
  std::vector<std::string> sentences;
  if (left + right == 0)
    sentences.push_back("Nothing replaced");
  else
    sentences.push_back(
        fmt::format("Replaced {}, in {} {}", per_side(left, right), files, plural(files, "file", "files")));
  // Read with the same index as skipped.counts, so the order of these texts must follow the order
  // of those counts.
  static constexpr const char* kTails[] = {"on a side that cannot be edited", "in binary or non-UTF-8 files",
                                           "that could not be replaced"};
  for (size_t i = 0; i < 3; ++i)
    if (const uint64_t n = skipped.counts[i])
      sentences.push_back(fmt::format("{} {} {}", n, plural(n, "match left", "matches left"), kTails[i]));
  if (files_left)
    sentences.push_back(fmt::format("{} {} with matches could not be opened in time and left", files_left,
                                    plural(files_left, "file", "files")));
  return joined(sentences, ". ");
}

// "Saved" is added only if something was undone, even when saving was asked for.
std::string undo_all_message(uint64_t undone, uint64_t left, bool saved) {
  std::string out = undone ? fmt::format("Undid the replacement in {} {}", undone, plural(undone, "file", "files"))
                           : std::string("Nothing undone");
  if (left)
    out += fmt::format(". {} {} left: edited since, or no longer open", left, plural(left, "file", "files"));
  if (saved && undone) out += ". Saved";
  return out;
}

// The switch has no default, which lets a compiler warn when a new reason is not handled; the last
// text also serves any value that falls through. The views point to literals and stay valid.
std::string_view refusal_text(Refusal reason) {
  switch (reason) {
    case Refusal::ReadOnlySide: return "That side cannot be edited: not replaced";
    case Refusal::BinaryOrNotUtf8: return "That file is binary or not UTF-8: not replaced";
    case Refusal::Unreplaceable: break;
  }
  return "That match cannot be replaced";
}

// Turns a match's offsets within its line into an edit at offsets within the file: a match at 3 to
// 6 in a line starting at byte 100 becomes 103 to 106. Returns nothing for a byte hit, for a line
// past the end of the snapshot, or when the query yields no replacement.
std::optional<Edit> edit_of(const core::search_query::CompiledQuery& query, bool expand, bool keep_case,
                            const core::content::ContentSnapshot& snapshot, const view::search::SearchHit& match,
                            std::string_view replacement) {
  const auto* m = std::get_if<core::search_query::LineMatch>(&match);
  if (!m || m->line >= snapshot.line_count()) return std::nullopt;
  const auto bytes = snapshot.line_bytes(m->line);
  std::string_view line = bytes.view();
  // The newline goes first, then a carriage return before it, so the query sees "ab" for both
  // "ab\n" and "ab\r\n".
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::optional<std::string> text = query.replacement(line, m->start, m->end, replacement, expand);
  if (!text) return std::nullopt;
  // The bounds are checked before the cut, since substr throws on a start past the end. Matched
  // bytes that are not valid UTF-8 leave the replacement's case as it is.
  if (keep_case && m->start <= m->end && m->end <= line.size()) {
    const std::string_view matched = line.substr(m->start, m->end - m->start);
    if (base::is_valid_utf8(matched)) *text = core::search_query::keep_case(matched, *text);
  }
  const uint64_t at = snapshot.line_range(m->line).first;
  return Edit{at + m->start, at + m->end, std::make_shared<const std::string>(std::move(*text))};
}

// Tells whether the new content has the length the edits would give and holds each replacement
// text at its shifted place; the bytes between the edits are not compared. A null text counts as
// empty, that is, a deletion.
bool holds_edits(const core::content::ContentSnapshot& base, const std::vector<Edit>& edits,
                 const core::content::ContentSnapshot& now) {
  int64_t shift = 0;
  for (const Edit& e : edits) shift += int64_t(e.text ? e.text->size() : 0) - int64_t(e.end - e.start);
  // The total length is compared first, which settles many cases without reading any content.
  if (int64_t(base.len_bytes()) + shift != int64_t(now.len_bytes())) return false;
  shift = 0;
  // The ranges come in increasing order.
  core::content::ForwardReader bytes(now);
  for (const Edit& e : edits) {
    const std::string_view text = e.text ? std::string_view(*e.text) : std::string_view();
    // Edit positions refer to the old content, so the growth of earlier edits is added. After 2 to
    // 4 became "xyz", an edit that started at 10 is looked for at 11.
    const uint64_t at = uint64_t(int64_t(e.start) + shift);
    if (!bytes.holds(at, text)) return false;
    shift += int64_t(text.size()) - int64_t(e.end - e.start);
  }
  return true;
}

// Searches each side again and collects its edits. When cancelled it returns with stopped set and
// the sides finished so far; the edits of the side in progress are dropped.
ScanOutcome scan_for_replace(const ScanInput& input, const base::CancellationToken& cancel) {
  ScanOutcome out;
  for (const ScanSide& side : input.sides) {
    if (cancel.is_cancelled()) {
      out.stopped = true;
      return out;
    }
    // Content that refuses promotion is not scanned; the hit count that came with the input is
    // reported as skipped.
    if (side.content.promotion_refusal()) {
      out.skipped.add(Refusal::BinaryOrNotUtf8, side.hits);
      continue;
    }
    auto edits = std::make_shared<std::vector<Edit>>();
    const auto take = [&](const core::search_query::LineMatch& m) {
      // With an admitted view present, matches on lines it marks Equal are passed over and not
      // counted as skipped.
      if (side.admitted && view::pair_view::kind_at(*side.admitted, m.line) == view::pair_view::LineKind::Equal)
        return;
      if (std::optional<Edit> e =
              edit_of(input.query, input.expand, input.keep_case, side.content, m, input.replacement))
        edits->push_back(std::move(*e));
      else
        out.skipped.add(Refusal::Unreplaceable, 1);
    };
    // Each scan call gets a step of 16 MiB (16 << 20) and a limit of 1,048,576, so cancellation is
    // looked at between steps and not only between sides.
    constexpr uint64_t kStep = uint64_t(16) << 20;
    constexpr unsigned kLimit = 1u << 20;
    if (input.bytes_mode) {
      // Byte matches that stay inside one line's content are replaced there;
      // one across a line end cannot be.
      std::vector<std::pair<uint64_t, uint64_t>> matches;
      const uint64_t len = side.content.len_bytes();
      for (uint64_t at = 0; at < len;) {
        matches.clear();
        const core::search_query::ByteStep step = input.query.scan_bytes(side.content, at, kStep, kLimit, matches);
        for (const auto& [start, end] : matches) {
          const uint32_t line = side.content.line_at_offset(start);
          const auto [line_start, line_end] = side.content.line_range(line);
          std::string_view content = side.content.bytes_in_range(line_start, line_end).view();
          if (content.ends_with('\n')) content.remove_suffix(1);
          if (content.ends_with('\r')) content.remove_suffix(1);
          // The line ending is not part of the content. For "abc\r\n" at byte 100 the content ends
          // at 103: a match at 101 to 103 is taken as columns 1 to 3, one at 102 to 104 is
          // skipped.
          if (start < line_start || end > line_start + content.size()) {
            out.skipped.add(Refusal::Unreplaceable, 1);
            continue;
          }
          take({line, uint32_t(start - line_start), uint32_t(end - line_start)});
        }
        // A step that does not advance ends the loop, which would otherwise repeat the same
        // position forever.
        if (step.next <= at) break;
        at = step.next;
        if (cancel.is_cancelled()) {
          out.stopped = true;
          return out;
        }
      }
    } else {
      std::vector<core::search_query::LineMatch> matches;
      const uint32_t lines = side.content.line_count();
      for (uint32_t line = 0; line < lines;) {
        matches.clear();
        const core::search_query::LineStep step = input.query.scan_lines(side.content, line, kStep, kLimit, matches);
        for (const core::search_query::LineMatch& m : matches) take(m);
        if (step.next_line <= line) break;
        line = step.next_line;
        if (cancel.is_cancelled()) {
          out.stopped = true;
          return out;
        }
      }
    }
    if (!edits->empty()) {
      // The copy must come before the move on the next line, which leaves the pointer null. It
      // gives the entry a list of its own beside the shared one.
      std::vector<Edit> command = *edits;
      out.files.push_back({side.side, side.file, side.content, std::move(edits), std::move(command)});
    }
  }
  return out;
}

// Targets and owners are parallel lists: entry i of one belongs to entry i of the other, and any
// surplus is ignored. Only targets read from a path whose pair still has hits on that side are
// passed on.
std::vector<core::replace::ReplaceTarget> write_targets(
    const std::vector<core::search_scan::ScanTarget>& targets,
    const std::vector<std::pair<core::model::FileAlignId, uint64_t>>& owners,
    const std::function<std::optional<view::stage::SideHits>(core::model::FileAlignId)>& file_hits,
    const SearchedIdentities& searched) {
  std::vector<core::replace::ReplaceTarget> out;
  for (size_t i = 0; i < targets.size() && i < owners.size(); ++i) {
    const auto* path = std::get_if<core::search_scan::ScanSource::Path>(&targets[i].source.value);
    if (!path) continue;
    const auto [pair, side] = owners[i];
    if (side > 1) continue;
    const std::optional<view::stage::SideHits> hits = file_hits(pair);
    if (!hits || !(*hits)[side]) continue;
    core::replace::ReplaceTarget t;
    t.path = path->path;
    t.vfs = path->vfs;
    t.size = targets[i].size;
    t.side = unsigned(side);
    if (targets[i].changed) {
      t.changed = targets[i].changed->first;
      t.changed_side = targets[i].changed->second;
    }
    // An identity is set only if the search recorded one for this pair and side; otherwise the
    // field keeps its default.
    if (auto it = searched.find(owners[i]); it != searched.end()) t.expected = it->second;
    out.push_back(std::move(t));
  }
  return out;
}

// A pair counts as one file however many of its sides are editable, but the size of each editable
// side with hits is added. With 3 editable hits on the left and 2 read-only ones on the right, the
// counts are {3, 0, 0, 2}, with one file and only the left size.
ReplaceAllPlan compare_plan(app::TabId tab, const std::vector<FoundPair>& found) {
  ReplaceAllPlan plan;
  plan.tab = tab;
  uint64_t bytes = 0;
  for (const FoundPair& f : found) {
    bool editable = false;
    for (size_t side = 0; side < 2; ++side) {
      if (!f.hits[side] || f.hits[side]->count == 0) continue;
      const uint64_t n = f.hits[side]->count;
      if (f.read_only[side]) {
        plan.hits.counts[2 + side] += n;
        continue;
      }
      plan.hits.counts[side] += n;
      editable = true;
      const uint64_t size = f.sizes[side].value_or(0);
      // The sum stops at the largest value instead of wrapping round to a small one, which would
      // slip under the byte limit. A size that is not known adds 0.
      bytes = size > std::numeric_limits<uint64_t>::max() - bytes ? std::numeric_limits<uint64_t>::max() : bytes + size;
    }
    plan.files += editable;
    plan.unsaved += f.dirty;
    if (f.closed) plan.pairs.push_back(f.pair);
  }
  // Both limits are inclusive: a plan exactly at a limit is still held as unsaved edits.
  plan.writes_files = plan.files > kHeldFilesLimit || bytes > kHeldBytesLimit;
  return plan;
}

// Unlike compare_plan, this counts each found file by itself, so hits on both sides make two
// files. Entries without a file id are counted as unlisted, and known ones that are not open
// become pending.
ReplaceAllPlan explorer_plan(app::TabId tab, const std::vector<FoundFile>& found, std::array<bool, 2> read_only,
                             const std::function<std::optional<uint64_t>(const FoundFile&)>& size_of) {
  ReplaceAllPlan plan;
  plan.tab = tab;
  for (const FoundFile& f : found) {
    if (f.hits == 0 || f.side > 1) continue;
    const bool editable = !read_only[f.side];
    plan.hits.counts[editable ? f.side : 2 + f.side] += f.hits;
    plan.files += editable;
    plan.unsaved += f.dirty;
    if (!f.file)
      ++plan.unlisted;
    else if (!f.open)
      plan.pending.emplace_back(f.side, *f.file);
  }
  // The file count alone can decide, so size_of is then not called at all.
  if (plan.files > kHeldFilesLimit) {
    plan.writes_files = true;
    return plan;
  }
  uint64_t bytes = 0;
  for (const FoundFile& f : found) {
    if (f.hits == 0 || f.side > 1 || read_only[f.side]) continue;
    const uint64_t size = size_of(f).value_or(0);
    bytes = size > std::numeric_limits<uint64_t>::max() - bytes ? std::numeric_limits<uint64_t>::max() : bytes + size;
  }
  plan.writes_files = bytes > kHeldBytesLimit;
  return plan;
}

// A pair listed twice in found is counted twice.
uint64_t unsaved_found(const std::vector<core::model::FileAlignId>& found,
                       const std::set<core::model::FileAlignId>& dirty) {
  uint64_t n = 0;
  for (core::model::FileAlignId pair : found) n += dirty.contains(pair);
  return n;
}

std::string written_message(const ReplaceProgress& p, const std::vector<ReplaceFailure>& failures) {
  std::vector<std::string> sentences;
  if (p.replaced_left + p.replaced_right == 0)
    sentences.push_back("Nothing replaced");
  else
    sentences.push_back(fmt::format("Replaced {}, in {} {}, written to disk", per_side(p.replaced_left, p.replaced_right),
                                    p.files_changed, plural(p.files_changed, "file", "files")));
  if (p.state == core::replace::ReplaceState::Stopped)
    sentences.push_back(fmt::format("Stopped at {} of {} files", p.files_done, p.files_total));
  if (p.files_skipped)
    sentences.push_back(fmt::format("{} binary {} left", p.files_skipped, plural(p.files_skipped, "file", "files")));
  // The job keeps only its first failures; the count is the progress's.
  const uint64_t failed = std::max<uint64_t>(p.files_failed, failures.size());
  if (failed) {
    // At most three failures are named; an ellipsis follows when the count is higher. With 5
    // failed files, three names appear after the "5 files left" wording.
    std::vector<std::string> named;
    for (size_t i = 0; i < failures.size() && i < 3; ++i)
      named.push_back(fmt::format("{} ({})", base::to_valid_utf8(failures[i].path.filename().native()), failures[i].message));
    sentences.push_back(fmt::format("{} {} left as {}: {}{}", failed, plural(failed, "file", "files"),
                                    plural(failed, "it was", "they were"), joined(named, ", "),
                                    failed > named.size() ? ", …" : ""));
  }
  return joined(sentences, ". ");
}

// Changing no file is a warning even without a failure. Skipped binary files or a stop part way
// are not, as long as some file was changed and none failed.
bool written_is_warning(const ReplaceProgress& p, const std::vector<ReplaceFailure>& failures) {
  return p.files_changed == 0 || p.files_failed > 0 || !failures.empty();
}

}  // namespace quibra::ui::find_replace
