/*
 * Keeps the contents of hosted files in memory and decides what each read, edit, save, disk change
 * and analysis result may do to them. File reads, writes and analysis are handed out as job
 * values, and their outcomes come back through opened, remapped, mark_revision_saved and analysed.
 * The file may have moved on in the meantime, so remapped and analysed compare the revision a job
 * was made for with the current one before installing anything. Edits and undo steps also carry
 * the chunk state along, so a later analysis can re-chunk just the changed window. The host's
 * state belongs to the thread that built it.
 */
#include "core/compare/content_host.h"

#include <algorithm>

#include "base/invariant.h"
#include "base/utf8.h"
#include "core/compare/vanguard.h"
#include "core/text/snapshot_zeros.h"

namespace quibra::core::content_host {
namespace {

using content::FileContentEditable;

// Joins several lambdas into one callable by inheriting their call operators. std::visit then
// picks the branch by the alternative's type, and an alternative without a branch fails to
// compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

std::unexpected<EditRefusal> refuse(auto variant) { return std::unexpected(EditRefusal{variant}); }

}  // namespace

// start and end are offsets in the text before this edit, and delta is its net growth in bytes.
// Replacing 100..110 with 15 bytes turns Known into Stale with start 100, old_end 110, new_end
// 115. Inserting 3 bytes at 200 then widens it: old_end becomes 110 + (200 - 115) = 195 and
// new_end 200 + 3 = 203. Offset 195 of the chunked text and 203 of the current one are the same
// place.
ChunkState ChunkState::after_edit(uint64_t start, uint64_t end, int64_t delta, FileContentRevision revision) const {
  if (const auto* known = std::get_if<Known>(&value))
    return {Stale{start, end, static_cast<uint64_t>(static_cast<int64_t>(end) + delta), revision, known->chunks,
                  known->revision}};
  if (const auto* stale = std::get_if<Stale>(&value)) {
    Stale wider = *stale;
    // Text before the window is identical in the chunked and the current text, so one start serves
    // both and the smaller value needs no shifting.
    wider.start = std::min(stale->start, start);
    // Text of the edit beyond the window was unchanged since the chunking, so
    // the chunked text's end moves by as much.
    if (end > stale->new_end) wider.old_end = stale->old_end + (end - stale->new_end);
    // Signed arithmetic, because delta is negative when the edit removes more than it inserts.
    // Deleting 105..108 inside a window ending at 115 gives 115 - 3 = 112 and leaves old_end
    // alone.
    wider.new_end = static_cast<uint64_t>(static_cast<int64_t>(std::max(stale->new_end, end)) + delta);
    wider.revision = revision;
    return {wider};
  }
  return {Missing{}};
}

// An undo or redo step is not described as a changed range, so a window cannot be adjusted for it.
// The chunks survive only if they were cut for exactly the revision now restored: cut at 4 and
// stale at 5, they become Known again when the step lands on 4.
ChunkState ChunkState::after_history(FileContentRevision revision) const {
  if (const auto* known = std::get_if<Known>(&value)) return known->revision == revision ? *this : ChunkState{};
  if (const auto* stale = std::get_if<Stale>(&value))
    return stale->chunks_revision == revision ? ChunkState{Known{stale->chunks, revision}} : ChunkState{};
  return {};
}

std::string_view EditRefusal::message() const {
  return std::visit(Overloaded{
                        [](const NotOpen&) -> std::string_view { return "the file is not open"; },
                        [](const RevisionMoved&) -> std::string_view {
                          return "the file changed while it was being typed; type it again";
                        },
                        [](const ReadOnly&) -> std::string_view { return "the side is read-only"; },
                        [](const Promote& p) -> std::string_view { return content::message(p.error); },
                        [](const Malformed&) -> std::string_view { return "malformed edit batch dropped"; },
                    },
                    value);
}

// Has three results: an error if the write failed, an empty optional if the text was written but
// the file's identity could not be read, and otherwise the identity. The last fits
// mark_revision_saved, which keeps it for is_own_save_echo.
base::IoResult<std::optional<DiskIdentity>> SaveJob::run() const {
  // The rope is never joined: each chunk goes to the writer as it is.
  auto written = vfs->write_file(path, [this](vfs::ByteWriter& out) -> base::IoResult<void> {
    for (const rope::Chunk& chunk : rope.chunks())
      if (auto r = out.write(chunk.text()); !r) return r;
    return {};
  });
  if (!written) return std::unexpected(std::move(written.error()));
  // Without an identity only the echo of this save goes unrecognised.
  auto facts = vfs->metadata(path);
  if (!facts) return std::optional<DiskIdentity>{};
  return std::optional<DiskIdentity>{vfs::disk_identity(*facts)};
}

namespace {

// The analysis reads the first 8 KiB; the image header readers a few dozen
// bytes more. An editable text is never a JPEG or TIFF, whose readers walk
// further, so this much of a rope decides the same as all of it.
constexpr uint64_t kRopeHead = 64 * 1024;

}  // namespace

std::vector<ChunkSpan> rechunk_around(const RechunkBasis::Window& window, const ContentSnapshot& snapshot,
                                      ChunkParams sizes) {
  // Declared outside the lambda because the view handed back may point into it. Each fetch
  // replaces the previous bytes, so only the latest range may be in use.
  CowBytes held;
  const rechunk::ByteRanges ranges = [&](uint64_t from, uint64_t to) {
    held = snapshot.bytes_in_range(from, to);
    return held.view();
  };
  return rechunk::rechunk_window(*window.chunks, snapshot.len_bytes(), ranges, window.start, window.old_end,
                                 window.new_end, sizes);
}

// Works on the snapshot and plan stored in the job and never touches the host. Cancellation is
// looked at between the stages, not within one, and a cancelled run gives up the results it
// already had.
std::optional<AnalysisOutcome> AnalysisJob::run(const base::CancellationToken& cancel) const {
  const content::Rope* rope = std::get_if<content::Rope>(&snapshot.repr);
  const auto* basis = plan ? &plan->basis.value : nullptr;
  // Loaded bytes are one view already. A rope is copied whole only to be
  // chunked from scratch, so a small edit of a large file copies a few chunks.
  const bool whole = !rope || (basis && std::holds_alternative<RechunkBasis::Scratch>(*basis));
  // With a window or reusable chunks, or with no plan at all, a rope supplies just its head here.
  // Code below may treat bytes as the full content only when whole is true.
  const CowBytes bytes = whole ? snapshot.contiguous_bytes() : snapshot.bytes_in_range(0, kRopeHead);
  // A sparse file's holes are neither chunked nor hashed from the map.
  const content::ZeroRuns zeros = content::zero_runs(snapshot);

  AnalysisOutcome out{vanguard::analyze_content(bytes.view(), name), std::nullopt, std::nullopt};
  if (cancel.is_cancelled()) return std::nullopt;

  if (plan) {
    const ChunkParams sizes = plan->sizes;
    // The text is the one these chunks were cut from, so the shared list is passed on without
    // reading any content.
    if (const auto* reuse = std::get_if<RechunkBasis::Reuse>(basis)) {
      out.chunks = reuse->chunks;
    } else if (const auto* window = std::get_if<RechunkBasis::Window>(basis)) {
      std::vector<ChunkSpan> spans;
      if (whole) {
        // The window start is passed twice, once for the old range start..old_end and once for the
        // new range start..new_end, since both begin at the same offset.
        spans = rechunk::rechunk_window(*window->chunks, bytes.view(), window->start, window->old_end, window->start,
                                        window->new_end, sizes);
      } else {
        spans = rechunk_around(*window, snapshot, sizes);
      }
      out.chunks = std::make_shared<const std::vector<ChunkSpan>>(std::move(spans));
    } else {
      // Reached only with a Scratch basis, which makes whole true, so bytes covers the entire
      // content here and not just a rope's head.
      out.chunks = std::make_shared<const std::vector<ChunkSpan>>(rechunk::cdc_chunks(bytes.view(), sizes, zeros));
    }
  }
  if (cancel.is_cancelled()) return std::nullopt;

  if (hash_contents) {
    if (whole) {
      out.digest = content::blake3_sparse(bytes.view(), zeros);
    } else {
      // Feeding the pieces in order gives the same digest as hashing the joined text, so the
      // rope's chunk boundaries do not affect the result.
      base::Blake3Hasher hasher;
      for (const rope::Chunk& chunk : rope->chunks()) hasher.update(chunk.text());
      out.digest = hasher.finalize();
    }
  }
  return out;
}

// Picks the number under which freshly read bytes are installed. With a memo of revision 3 and
// next revision 4, an equal identity gives 3 and a different one 4. An identity missing on either
// side counts as different.
FileContentRevision reopen_revision(const std::optional<ReopenMemo>& memo, const FileContentReadonly& content) {
  if (!memo) return content.revision;
  // Same length and times (or both without times): the old bytes, under
  // their old number, so every cache keyed by it stays valid.
  const auto& now = content.identity;
  const auto& then = memo->identity;
  return now && then && *now == *then ? memo->revision : memo->next_revision;
}

ContentHost::ContentHost(SharedVfs vfs, SharedClock clock, bool hash_contents)
    : vfs_(std::move(vfs)), clock_(std::move(clock)), hash_contents_(hash_contents) {
#ifndef NDEBUG
  owner_ = std::this_thread::get_id();
#endif
}

// Jobs made from now on get the new file system. The read-only capability is asked again on each
// edit, so it follows the change as well.
void ContentHost::replace_vfs(SharedVfs vfs) {
  check_thread();
  vfs_ = std::move(vfs);
}

void ContentHost::check_thread() const {
#ifndef NDEBUG
  // Nothing in this class locks files_, so the single-thread rule is what keeps it consistent. The
  // check exists only in builds without NDEBUG.
  QUIBRA_INVARIANT(std::this_thread::get_id() == owner_, "a content host is called only by the thread that made it");
#endif
}

// Returns null for an unknown file and never creates an entry, unlike the files_[file] in
// mark_open.
HostedFile* ContentHost::find(FileId file) {
  auto it = files_.find(file);
  return it == files_.end() ? nullptr : &it->second;
}

const HostedFile* ContentHost::find(FileId file) const {
  auto it = files_.find(file);
  return it == files_.end() ? nullptr : &it->second;
}

// Opening and reading.

bool ContentHost::mark_open(FileId file) {
  check_thread();
  // Creates the entry on first use. An entry left behind by close still holds its reopen memo,
  // which the next successful load consumes.
  HostedFile& f = files_[file];
  // True only for the call that took the file from closed to open.
  return !std::exchange(f.open, true);
}

// Hands out at most one read at a time: the file must be open, without content and without a
// pending request. The requested flag set here stays until opened, adopt, drop_request or close
// clears it, and until then further calls return nothing.
std::optional<OpenJob> ContentHost::read_job(FileId file, const Path& path) {
  check_thread();
  HostedFile* f = find(file);
  if (!f || !f->open || f->content || f->requested) return std::nullopt;
  f->path = path;
  f->requested = true;
  return OpenJob{OpenJob::Open{}, path, vfs_, file};
}

// Records a read without making a job for it, so read_job does not start a second one.
void ContentHost::mark_requested(FileId file, const Path& path) {
  check_thread();
  if (HostedFile* f = find(file)) {
    f->path = path;
    f->requested = true;
  }
}

void ContentHost::drop_request(FileId file) {
  check_thread();
  if (HostedFile* f = find(file)) f->requested = false;
}

// Returns the installed revision, nothing if the result came too late to matter, or the read
// error. The request flag is cleared before any of these, so a failed read can be asked for again.
std::expected<std::optional<FileRevision>, base::IoError> ContentHost::opened(
    FileId file, base::IoResult<FileContentReadonly> result) {
  check_thread();
  HostedFile* f = find(file);
  if (!f) return std::nullopt;
  f->requested = false;
  // Closed while the read ran, or served meanwhile: the read is stale.
  if (!f->open || f->content) return std::nullopt;
  if (!result) return std::unexpected(std::move(result.error()));
  // The memo is used up only by a successful read. After an error it is still there for the next
  // attempt.
  result->revision = reopen_revision(f->reopen, *result);
  f->reopen.reset();
  FileContentRevision revision = result->revision;
  f->content = FileContent::loaded(std::move(*result));
  return FileRevision{file, revision};
}

// Installs content that did not come through opened. A read still under way then finds content in
// place, and opened drops its result.
std::optional<FileContentRevision> ContentHost::adopt(FileId file, const Path& path, FileContentReadonly content) {
  check_thread();
  HostedFile* f = find(file);
  if (!f || !f->open || f->content) return std::nullopt;
  f->path = path;
  f->requested = false;
  content.revision = reopen_revision(f->reopen, content);
  f->reopen.reset();
  FileContentRevision revision = content.revision;
  f->content = FileContent::loaded(std::move(content));
  return revision;
}

bool ContentHost::is_open(FileId file) const {
  check_thread();
  const HostedFile* f = find(file);
  return f && f->open;
}

bool ContentHost::is_loaded(FileId file) const {
  check_thread();
  const HostedFile* f = find(file);
  return f && f->content;
}

bool ContentHost::is_dirty(FileId file) const {
  check_thread();
  const HostedFile* f = find(file);
  return f && f->dirty();
}

std::optional<FileContentRevision> ContentHost::revision(FileId file) const {
  check_thread();
  const HostedFile* f = find(file);
  if (!f || !f->content) return std::nullopt;
  return f->content->revision();
}

bool ContentHost::in_conflict(FileId file) const {
  check_thread();
  const HostedFile* f = find(file);
  // The flag alone is not enough: a conflict counts only while there are unsaved edits, the same
  // test that snapshots applies.
  return f && f->conflict && f->dirty();
}

std::vector<FileId> ContentHost::open_files() const {
  check_thread();
  std::vector<FileId> out;
  for (const auto& [id, f] : files_)
    if (f.open) out.push_back(id);
  return out;
}

std::unordered_map<FileId, ContentSnapshot> ContentHost::snapshots() const {
  check_thread();
  std::unordered_map<FileId, ContentSnapshot> out;
  for (const auto& [id, f] : files_) {
    if (!f.content) continue;
    ContentSnapshot snap = f.content->snapshot();
    // The conflict flag is kept beside the content, not in it, so it has to be added to each
    // snapshot here.
    snap.disk_conflict = f.conflict && f.dirty();
    out.emplace(id, std::move(snap));
  }
  return out;
}

// The pointer dangles once forget or rekey erases the entry, so it must not be held across such
// calls.
const HostedFile* ContentHost::hosted(FileId file) const {
  check_thread();
  return find(file);
}

// Closing and identity.

CloseOutcome ContentHost::close(FileId file) {
  check_thread();
  HostedFile* f = find(file);
  if (!f) return CloseOutcome::NotLoaded;
  // Refused before anything is changed, so the file stays open with its edits.
  if (f->dirty()) return CloseOutcome::UnsavedEdits;
  f->open = false;
  f->requested = false;
  // A file still being read is closed all the same: open is already false, so opened will ignore
  // the late result. An earlier reopen memo is left as it was.
  if (!f->content) return CloseOutcome::NotLoaded;
  if (const auto* loaded = f->content->as_loaded()) {
    // A file closed at revision 5 gets a memo with 5 for unchanged bytes and 6 for changed ones.
    f->reopen = ReopenMemo{FileContentRevision{loaded->revision.value + 1}, loaded->identity, loaded->revision};
  } else {
    // An edited file's identity is unknown, so the next opening always takes
    // a new revision.
    const FileContentEditable& e = *f->content->as_editable();
    f->reopen = ReopenMemo{e.next_revision, std::nullopt, e.revision};
  }
  // The memo above reads from the content, so it must be built before this reset. The entry itself
  // remains, to carry the path and the memo.
  f->content.reset();
  f->own_save.reset();
  f->reading_since.reset();
  f->analysis.reset();
  f->analysis_requested.reset();
  f->digest.reset();
  f->reread = false;
  f->conflict = false;
  f->discarding = false;
  f->chunks = ChunkState{};
  return CloseOutcome::Closed;
}

// Removes the whole entry, including the reopen memo, so a later opening no longer continues the
// old revision numbers.
ForgetOutcome ContentHost::forget(FileId file) {
  check_thread();
  auto it = files_.find(file);
  if (it == files_.end()) return ForgetOutcome::NotHosted;
  if (it->second.dirty()) return ForgetOutcome::UnsavedEdits;
  files_.erase(it);
  return ForgetOutcome::Forgotten;
}

// Moves everything known about a file to another id. A clean entry already under the target id is
// replaced, while a dirty one refuses the move before either entry is touched.
RekeyOutcome ContentHost::rekey(FileId from, FileId to) {
  check_thread();
  if (from == to) return RekeyOutcome::Unchanged;
  auto it = files_.find(from);
  if (it == files_.end()) return RekeyOutcome::Unchanged;
  if (const HostedFile* target = find(to); target && target->dirty()) return RekeyOutcome::TargetHasUnsavedEdits;
  // Moved out first, since erasing the entry would destroy it.
  HostedFile moved = std::move(it->second);
  files_.erase(it);
  files_.insert_or_assign(to, std::move(moved));
  return RekeyOutcome::Moved;
}

void ContentHost::renamed(FileId file, const Path& path) {
  check_thread();
  if (HostedFile* f = find(file)) {
    f->path = path;
    // The language choice depends on the name.
    f->analysis.reset();
    // Without this, analysis_plan would see a request for the same revision and hand out no new
    // job.
    f->analysis_requested.reset();
  }
}

// Editing.

std::expected<EditApplied, EditRefusal> ContentHost::edit(FileId file, FileContentRevision base,
                                                          std::span<const TextEdit> edits) {
  check_thread();
  const bool read_only = vfs_->caps().read_only;
  HostedFile* f = find(file);
  if (!f || !f->content) return refuse(EditRefusal::NotOpen{});
  const FileContentRevision current = f->content->revision();
  // The offsets of the edits refer to the text of revision base, so against any other text they
  // would hit the wrong places.
  if (base != current) return refuse(EditRefusal::RevisionMoved{base, current});
  if (read_only) return refuse(EditRefusal::ReadOnly{});
  // Turns loaded content into the editable form before the batch is checked, so the content stays
  // promoted even if the batch then proves malformed or empty.
  if (auto error = f->content->promote_for_edit(clock_)) return refuse(EditRefusal::Promote{*error});
  FileContentEditable* e = f->content->as_editable();
  QUIBRA_INVARIANT(e != nullptr, "promote_for_edit leaves the content Loaded");

  // Input from the interface never reaches the rope's own checks, which abort.
  const rope::Rope& text = e->rope;
  const uint64_t len = text.len();
  std::vector<rope::Edit> batch;
  batch.reserve(edits.size());
  uint64_t position = 0;
  int64_t delta = 0;
  for (const TextEdit& t : edits) {
    std::string_view inserted = t.text ? std::string_view(*t.text) : std::string_view();
    // All offsets refer to the text before the batch, in ascending order without overlap. 5..8
    // followed by 8..8 passes, 5..8 followed by 7..9 does not. An offset that clip_offset would
    // move is refused too. Nothing has been applied yet, so one bad edit drops the whole batch.
    if (t.start < position || t.end < t.start || t.end > len ||
        text.clip_offset(t.start, rope::Bias::Left) != t.start || text.clip_offset(t.end, rope::Bias::Left) != t.end ||
        !base::is_valid_utf8(inserted))
      return refuse(EditRefusal::Malformed{});
    position = t.end;
    // Net growth of the batch: replacing 3 bytes with 5 adds 2, and a null text counts as an empty
    // insertion, a plain deletion.
    delta += static_cast<int64_t>(inserted.size()) - static_cast<int64_t>(t.end - t.start);
    batch.push_back(rope::Edit{t.start, t.end, inserted});
  }
  // An empty batch creates no new revision: before and after are both base.
  if (batch.empty()) return EditApplied{std::nullopt, base, base, file};

  // The batch is reported as one range that includes the untouched text between its edits: 10..12
  // and 40..41 become 10..41, which with a delta of 4 ends at 45 in the new text.
  const uint64_t start = batch.front().start;
  const uint64_t end = batch.back().end;
  e->edit(batch);
  // Must follow e->edit, because the chunk state has to carry the revision that the edit produced.
  f->chunks = f->chunks.after_edit(start, end, delta, e->revision);
  return EditApplied{ChangedRange{start, end, static_cast<uint64_t>(static_cast<int64_t>(end) + delta)}, base,
                     e->revision, file};
}

std::optional<FileRevision> ContentHost::history(FileId file, bool redo) {
  check_thread();
  HostedFile* f = find(file);
  FileContentEditable* e = f && f->content ? f->content->as_editable() : nullptr;
  // Content that is still in its loaded form has no undo or redo stack.
  if (!e) return std::nullopt;
  auto restored = e->step(redo);
  if (!restored) return std::nullopt;
  f->chunks = f->chunks.after_history(*restored);
  return FileRevision{file, *restored};
}

FsModifiedOutcome ContentHost::discard(FileId file) {
  check_thread();
  HostedFile* f = find(file);
  if (!f || !f->dirty()) return {FsModifiedOutcome::NotHosted{}};
  f->conflict = false;
  // Lets fs_modified past its check for unsaved edits. The buffer is not thrown away here:
  // remapped replaces it once the bytes from disk have arrived, and a failed read leaves it as it
  // is.
  f->discarding = true;
  return fs_modified(file);
}

// Only describes the write. The file stays dirty until mark_revision_saved reports the revision
// stored in the job.
std::optional<SaveJob> ContentHost::save(FileId file) const {
  check_thread();
  const HostedFile* f = find(file);
  if (!f || !f->dirty()) return std::nullopt;
  const FileContentEditable& e = *f->content->as_editable();
  return SaveJob{f->path, e.rope, vfs_, e.revision, file};
}

std::vector<SaveJob> ContentHost::save_all() const {
  check_thread();
  std::vector<FileId> ids;
  for (const auto& [id, f] : files_)
    if (f.dirty()) ids.push_back(id);
  // Sorting gives the jobs an order that does not depend on how files_ is iterated.
  std::sort(ids.begin(), ids.end());
  std::vector<SaveJob> out;
  out.reserve(ids.size());
  // save cannot come back empty here, since each id was found dirty just above and nothing has
  // changed since.
  for (FileId id : ids) out.push_back(*save(id));
  return out;
}

// Disk changes.

FsModifiedOutcome ContentHost::fs_modified(FileId file) {
  check_thread();
  HostedFile* f = find(file);
  if (!f || !f->content) return {FsModifiedOutcome::NotHosted{}};
  // Unsaved edits win over the disk unless they are being discarded. The Conflict outcome carries
  // true only the first time, so repeated notifications can be told from a new conflict.
  if (f->dirty() && !f->discarding) {
    // The buffer is kept; a later save overwrites the disk.
    return {FsModifiedOutcome::Conflict{!std::exchange(f->conflict, true)}};
  }
  const bool under_way = f->reading_since.has_value();
  // One reload at a time: a further change only sets reread, which remapped passes on so that the
  // caller knows to read once more.
  if (under_way && !f->discarding) {
    f->reread = true;
    return {FsModifiedOutcome::Deferred{}};
  }
  f->reading_since = clock_->now();
  // A discard does not wait for a reload already under way, but that one may
  // read older bytes and land first: whichever lands first reads once more.
  f->reread = under_way;
  // The current revision goes along as the base that remapped compares with, to notice typing
  // during the read.
  OpenJob job{OpenJob::Reload{f->content->revision()}, f->path, vfs_, file};
  return {FsModifiedOutcome::Reload{std::move(job)}};
}

bool ContentHost::is_own_save_echo(FileId file, const DiskIdentity& identity) const {
  check_thread();
  const HostedFile* f = find(file);
  return f && f->own_save && *f->own_save == identity;
}

// True only when the flag was not set before. Unsaved edits are not checked here, as in_conflict
// does that when asked.
bool ContentHost::note_conflict(FileId file) {
  check_thread();
  HostedFile* f = find(file);
  return f && !std::exchange(f->conflict, true);
}

RemapOutcome ContentHost::remapped(FileId file, FileContentRevision base, base::IoResult<FileContentReadonly> result) {
  check_thread();
  HostedFile* f = find(file);
  if (!f) return {RemapOutcome::Ignored{}};
  // Both marks of the running read are cleared whatever the outcome, otherwise fs_modified would
  // keep deferring to a read that has ended.
  const bool reread = std::exchange(f->reread, false);
  f->reading_since.reset();
  if (!f->open || !f->content) {
    f->discarding = false;
    return {RemapOutcome::Ignored{}};
  }
  // The old content stays in place, and a pending discard is called off together with the failed
  // read.
  if (!result) {
    f->discarding = false;
    return {RemapOutcome::Failed{std::move(result.error())}};
  }
  // The discarding flag is deliberately left set on this path, so the next fs_modified starts
  // another reload instead of reporting a conflict.
  if (f->content->revision() != base) {
    // Typed over while the read ran: the disk changed under an unsaved buffer,
    // so the next round reports the conflict instead of losing it.
    return {RemapOutcome::Superseded{reread || f->discarding || f->dirty()}};
  }
  // Loaded content at revision 7 becomes 8. Edited content keeps its own counter, since its
  // current revision need not be the highest one used.
  const FileContentRevision revision = f->content->as_loaded() ? FileContentRevision{base.value + 1}
                                                               : f->content->as_editable()->next_revision;
  f->discarding = false;
  // The buffer now matches the disk again.
  f->conflict = false;
  result->revision = revision;
  // Replaces an editable buffer as a whole, so its undo and redo steps and its syntax state go
  // with it.
  f->content = FileContent::loaded(std::move(*result));
  // The chunks describe the replaced bytes. Analysis and digest can stay, because they are stored
  // with their revision and no longer match.
  f->chunks = ChunkState{};
  return {RemapOutcome::Reloaded{revision, file, reread}};
}

bool ContentHost::mark_revision_saved(FileId file, FileContentRevision revision, std::optional<DiskIdentity> identity) {
  check_thread();
  HostedFile* f = find(file);
  if (!f) return false;
  f->conflict = false;
  // Recorded even if the content is no longer editable. Without a new identity the one from an
  // earlier save is kept.
  if (identity) f->own_save = identity;
  FileContentEditable* e = f->content ? f->content->as_editable() : nullptr;
  if (!e) return false;
  // This is the revision that was written, not necessarily the current one, so text typed during
  // the save is not taken for saved.
  e->saved_revision = revision;
  return true;
}

// Makes the next opening take a new revision even if the file on disk looks the same as at
// closing.
void ContentHost::forget_reopen_identity(FileId file) {
  check_thread();
  HostedFile* f = find(file);
  if (f && f->reopen) f->reopen->identity.reset();
}

// Analysis.

std::optional<AnalysisJob> ContentHost::analysis_plan(FileId file, const AnalysisParams& params) {
  check_thread();
  HostedFile* f = find(file);
  if (!f || !f->open || !f->content) return std::nullopt;
  ContentSnapshot snapshot = f->content->snapshot();
  const FileContentRevision current = snapshot.revision;
  const uint64_t len = snapshot.len_bytes();
  const RechunkBasis basis = rechunk_basis(file, current);
  // True when no chunking work is left: the content is shorter than min_len, or chunks for this
  // very revision exist.
  const bool chunked = len < params.min_len || std::holds_alternative<RechunkBasis::Reuse>(basis.value);
  const bool analysed_now = f->analysis && f->analysis->first == current;
  const bool hashed = !hash_contents_ || (f->digest && f->digest->first == current);
  if (analysed_now && chunked && hashed) return std::nullopt;
  // A job for this revision is already out. It has to end in analysed or analysis_cancelled, or
  // the revision is never planned again.
  if (f->analysis_requested == current) return std::nullopt;

  std::optional<ChunkPlan> plan;
  // Shorter content gets no plan, and the job then returns no chunks.
  if (len >= params.min_len) plan = ChunkPlan{basis, params.sizes};
  f->analysis_requested = current;
  return AnalysisJob{std::move(plan), std::move(snapshot), base::to_valid_utf8(f->path.filename().native()), current,
                     file, hash_contents_};
}

void ContentHost::analysis_cancelled(FileId file) {
  check_thread();
  if (HostedFile* f = find(file)) f->analysis_requested.reset();
}

bool ContentHost::analysed(FileId file, FileContentRevision revision, AnalysisOutcome outcome) {
  check_thread();
  HostedFile* f = find(file);
  // A late result leaves analysis_requested alone, because that may already belong to a job for
  // the newer revision.
  if (!f || !f->content || f->content->revision() != revision) return false;
  f->analysis.emplace(revision, std::move(outcome.analysis));
  f->analysis_requested.reset();
  if (outcome.chunks) f->chunks = ChunkState{ChunkState::Known{std::move(*outcome.chunks), revision}};
  if (outcome.digest) f->digest.emplace(revision, *outcome.digest);
  return true;
}

void ContentHost::chunks_known(FileId file, FileContentRevision revision, SharedChunks chunks) {
  check_thread();
  HostedFile* f = find(file);
  if (!f || !f->content || f->content->revision() != revision) return;
  f->chunks = ChunkState{ChunkState::Known{std::move(chunks), revision}};
}

// Offers the finished chunks if they belong to this revision, a window to re-chunk if edits since
// then are tracked up to it, and otherwise a default basis without earlier chunks.
RechunkBasis ContentHost::rechunk_basis(FileId file, FileContentRevision revision) const {
  check_thread();
  const HostedFile* f = find(file);
  if (!f) return {};
  if (const auto* known = std::get_if<ChunkState::Known>(&f->chunks.value); known && known->revision == revision)
    return {RechunkBasis::Reuse{known->chunks}};
  if (const auto* stale = std::get_if<ChunkState::Stale>(&f->chunks.value); stale && stale->revision == revision)
    return {RechunkBasis::Window{stale->start, stale->old_end, stale->new_end, stale->chunks}};
  return {};
}

std::optional<base::Blake3Digest> ContentHost::hash_at(FileId file, FileContentRevision revision) const {
  check_thread();
  const HostedFile* f = find(file);
  if (!f || !f->digest || f->digest->first != revision) return std::nullopt;
  return f->digest->second;
}

bool ContentHost::install_syntax(FileId file, highlight::Tree tree, highlight::Language language,
                                 FileContentRevision revision) {
  return install_syntax(file, highlight::SyntaxState{std::move(tree), language}, revision);
}

bool ContentHost::install_syntax(FileId file, highlight::SyntaxState state, FileContentRevision revision) {
  check_thread();
  HostedFile* f = find(file);
  FileContentEditable* e = f && f->content ? f->content->as_editable() : nullptr;
  // A tree is taken only if it was parsed from the current text and is still needed: one that is
  // present and not marked needs_reparse is kept.
  if (!e || e->revision != revision || (e->syntax && !e->syntax->needs_reparse)) return false;
  e->syntax = std::move(state);
  return true;
}

void ContentHost::drop_syntax(FileId file) {
  check_thread();
  HostedFile* f = find(file);
  FileContentEditable* e = f && f->content ? f->content->as_editable() : nullptr;
  if (!e) return;
  e->syntax.reset();
  // The undo and redo steps hold syntax states of their own, and stepping back to one would bring
  // the dropped syntax back.
  for (auto* stack : {&e->undo, &e->redo})
    for (content::EditorSnapshot& step : *stack) step.syntax.reset();
}

}  // namespace quibra::core::content_host
