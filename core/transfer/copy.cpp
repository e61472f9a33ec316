#include "core/transfer/copy.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/stale_temps.h"
#include "base/thread_name.h"
#include "core/compare/scan.h"
#include "core/transfer/deletion.h"
#include "core/vfs/local_copy.h"
#include "core/vfs/local_fs.h"

namespace quibra::core::transfer::copy {

namespace fs = std::filesystem;
using base::IoError;
using base::IoErrorKind;
using base::IoResult;
using vfs::EntryKind;
using vfs::VfsMetadata;

namespace {

constexpr uint64_t kSmallBuffer = 4096;
constexpr uint64_t kLargeBuffer = 1 << 20;
constexpr int kPartTries = 1000;
constexpr auto kSameWithin = std::chrono::seconds(2);

size_t buffer_size(uint64_t size) { return static_cast<size_t>(std::min(std::max(size, kSmallBuffer), kLargeBuffer)); }

// A name that cannot be joined to a destination path without naming another place.
bool usable_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string ascii_lower(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool has_non_ascii(std::string_view name) {
  return std::ranges::any_of(name, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::optional<vfs::VolumeId> volume_ahead(const vfs::Vfs& provider, const Path& path) {
  for (Path p = path;;) {
    if (auto v = provider.volume(p.empty() ? Path(".") : p)) return v;
    if (!p.has_relative_path()) return std::nullopt;
    p = p.parent_path();
  }
}

struct Volumes {
  bool local = false;
  bool same_volume = false;
};

Volumes volumes(const CopySpec& spec, const Path& src, const Path& target) {
  auto vs = spec.source->volume(src.empty() ? Path(".") : src);
  if (!vs) return {};
  auto vd = volume_ahead(*spec.destination, target);
  if (!vd) return {};
  return {true, *vs == *vd};
}

bool within(vfs::SystemTime a, vfs::SystemTime b, std::chrono::nanoseconds limit) {
  return (a > b ? a - b : b - a) <= limit;
}

// What tells a changed source: size, modification and status-change times.
struct SourceStamps {
  uint64_t size = 0;
  std::optional<vfs::SystemTime> modified;
  std::optional<vfs::SystemTime> changed;
  bool operator==(const SourceStamps&) const = default;
};

SourceStamps stamps_of(const VfsMetadata& m) { return {m.size, m.modified, m.status_changed}; }

// The destination as the decision saw it, to tell whether it is still that one.
bool unchanged(const VfsMetadata& was, const VfsMetadata& now) {
  return was.kind == now.kind && was.identity == now.identity && was.size == now.size && was.modified == now.modified;
}

bool is_full(const IoError& e) {
  static const std::string no_space = base::errno_text(ENOSPC);
  static const std::string quota = base::errno_text(EDQUOT);
  return e.message.ends_with(no_space) || e.message.ends_with(quota);
}

// Provider messages name the file they failed on; a part file is an inner
// detail, the destination is what the user knows.
IoError naming(IoError e, const Path& part, const Path& dst) {
  const std::string& from = part.native();
  if (from.empty()) return e;
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = e.message.find(from, at)) != std::string::npos; at = hit + from.size())
    out.append(e.message, at, hit - at).append(dst.native());
  out.append(e.message, at);
  e.message = std::move(out);
  return e;
}

IoError appeared() { return IoError{IoErrorKind::AlreadyExists, std::string(kAppeared)}; }
bool is_appeared(const IoError& e) { return e.kind == IoErrorKind::AlreadyExists && e.message == kAppeared; }

// Byte for byte, for a move whose destination looks the same.
IoResult<bool> same_bytes(const vfs::Vfs& a, const Path& pa, const vfs::Vfs& b, const Path& pb, uint64_t size,
                          Run& run) {
  auto ra = a.open_read(pa);
  if (!ra) return std::unexpected(ra.error());
  auto rb = b.open_read(pb);
  if (!rb) return std::unexpected(rb.error());
  std::vector<std::byte> x(buffer_size(size)), y(x.size());
  for (;;) {
    if (!run.proceed()) return base::io_error(IoErrorKind::Interrupted, "stopped");
    auto na = read_full(**ra, x);
    if (!na) return std::unexpected(na.error());
    auto nb = read_full(**rb, y);
    if (!nb) return std::unexpected(nb.error());
    if (*na != *nb || !std::equal(x.begin(), x.begin() + static_cast<ptrdiff_t>(*na), y.begin())) return false;
    if (*na < x.size()) return true;
  }
}

template <class F>
std::optional<std::thread> start_named(std::string full, std::string os, F&& body) {
  try {
    return std::thread([full = std::move(full), os = std::move(os), body = std::forward<F>(body)]() mutable {
      base::set_current_thread_name(full, os);
      body();
    });
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace

// ---- The queue

// Every hand-off that wakes a sleeping thread costs a system call on each
// side, far more than a small file's copy steps. A full queue wakes its sender
// only once it has drained to half, and receivers are woken only when one
// waits; wakes come after the lock is let go, so the woken thread need not
// wait for it.
bool WorkQueue::send(WorkRun& work) {
  std::unique_lock lock(mutex_);
  while (!closed_ && items_.size() >= room_) {
    sender_waiting_ = true;
    not_full_.wait(lock);
  }
  if (closed_) return false;
  items_.push_back(std::move(work));
  const bool wake = receivers_waiting_ > 0;
  lock.unlock();
  if (wake) not_empty_.notify_one();
  return true;
}

std::optional<WorkRun> WorkQueue::receive() {
  std::unique_lock lock(mutex_);
  while (!closed_ && items_.empty()) {
    ++receivers_waiting_;
    not_empty_.wait(lock);
    --receivers_waiting_;
  }
  if (items_.empty()) return std::nullopt;
  WorkRun w = std::move(items_.front());
  items_.pop_front();
  const bool wake = sender_waiting_ && items_.size() <= room_ / 2;
  if (wake) sender_waiting_ = false;
  lock.unlock();
  if (wake) not_full_.notify_one();
  return w;
}

void WorkQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  not_empty_.notify_all();
  not_full_.notify_all();
}

// ---- Small helpers

IoResult<size_t> read_full(vfs::ByteStream& reader, std::span<std::byte> buffer) {
  size_t n = 0;
  while (n < buffer.size()) {
    auto got = reader.read(buffer.subspan(n));
    if (!got) {
      if (got.error().kind == IoErrorKind::Interrupted) continue;
      return std::unexpected(got.error());
    }
    if (*got == 0) break;
    n += *got;
  }
  return n;
}

// "<prefix><pid>-<n>": the pid lets a later run tell a killed run's part
// files from those of one still writing; n counts across this process's jobs.
Path temp_path(const Path& dst) {
  static std::atomic<uint64_t> parts{0};
  const uint64_t n = parts.fetch_add(1, std::memory_order_relaxed);
  return dst.parent_path() / fmt::format("{}{}-{}", scan::kPartFilePrefix, ::getpid(), n);
}

std::optional<pid_t> part_file_pid(std::string_view name) {
  if (!name.starts_with(scan::kPartFilePrefix)) return std::nullopt;
  return base::stale_temps::pid_after(name, scan::kPartFilePrefix.substr(1));
}


bool renames_whole(const CopySpec& spec, bool local, bool same_volume, const Path& src) {
  if (!spec.is_move || spec.mirror || !local || !same_volume) return false;
  return spec.keep.empty() || (!spec.keep.kept(src) && !spec.keep.holds_kept(src));
}

// ---- The run

struct Run::Frame {
  Path src;
  Path dst;
  std::shared_ptr<const vfs::HeldFolder> held;
  bool local = false;
  bool same_volume = false;
  bool pushed = false;
  bool fresh = false;  // made by the run, empty
  std::vector<vfs::VfsEntry> entries;
  size_t next = 0;
  PathSet taken;
  NameSet names;
};

namespace {

// A batch of part files is synced once it holds this many files or bytes,
// or when its first file has waited this long.
constexpr size_t kBatchFiles = 256;
constexpr uint64_t kBatchBytes = 64ull << 20;
constexpr std::chrono::milliseconds kBatchWait{100};

// The local disk is the one provider whose whole file system can be put on
// storage by one call. A move keeps syncing file by file: each source goes
// only once its own destination is on storage. Verification reads each part
// file back once it is synced.
bool batches(const CopySpec& spec, bool whole_writes) {
  return !whole_writes && !spec.is_move && !spec.verify &&
         dynamic_cast<const vfs::LocalFs*>(spec.destination.get()) != nullptr;
}

IoResult<void> sync_file_system(const Path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::errno_error(fmt::format("open {}", folder.native()));
  int r = ::syncfs(fd);
  int err = errno;
  ::close(fd);
  if (r != 0) return std::unexpected(base::error_from_errno(err, fmt::format("sync {}", folder.native())));
  return {};
}

}  // namespace

Run::Run(Job& job_, const CopySpec& spec_)
    : job(job_),
      spec(spec_),
      whole_writes(spec_.destination->caps().content_edits_only),
      batched_(batches(spec_, whole_writes)),
      holds_folders_(!whole_writes && dynamic_cast<const vfs::LocalFs*>(spec_.destination.get()) != nullptr) {}

IoResult<VfsMetadata> Run::look(const Work& work, const Path& entry) const {
  if (work.into && work.into->holds(entry)) return work.into->entry_metadata(entry);
  return spec.destination->entry_metadata(entry);
}

IoResult<void> Run::remove(const Work& work, const Path& entry) const {
  if (work.into && work.into->holds(entry)) return work.into->remove_file(entry);
  return spec.destination->remove_file(entry);
}

void Run::hold(Held held) {
  Batch full;
  {
    std::lock_guard lock(batch_mutex_);
    if (batch_.files.empty()) batch_.started = std::chrono::steady_clock::now();
    batch_.bytes += held.written;
    batch_.files.push_back(std::move(held));
    if (batch_.files.size() < kBatchFiles && batch_.bytes < kBatchBytes &&
        std::chrono::steady_clock::now() - batch_.started < kBatchWait)
      return;
    full = std::exchange(batch_, Batch{});
  }
  land_batch(std::move(full));
}

void Run::land_held() {
  Batch rest;
  {
    std::lock_guard lock(batch_mutex_);
    rest = std::exchange(batch_, Batch{});
  }
  if (!rest.files.empty()) land_batch(std::move(rest));
}

void Run::land_batch(Batch batch) {
  // No final name before the data under it is on storage.
  const Work& first = batch.files.front().work;
  auto synced = first.into ? first.into->sync_file_system() : sync_file_system(batch.files.front().part.parent_path());
  if (!synced) {
    for (const Held& h : batch.files) {
      (void)remove(h.work, h.part);
      failed(h.work, naming(synced.error(), h.part, h.work.dst));
    }
    return;
  }
  std::vector<Path> folders;
  for (const Held& h : batch.files) {
    auto put = put_in_place(h.work, h.part, h.work.dst, h.there, false);
    if (!put) {
      (void)remove(h.work, h.part);
      failed(h.work, naming(put.error(), h.part, h.work.dst));
      continue;
    }
    landed(h.work, *put);
    if (std::ranges::find(folders, put->parent_path()) == folders.end()) folders.push_back(put->parent_path());
    settle(h.work, &job.landed, h.written);
  }
  // The folder of the batch's last file is most likely still taking part
  // files from the other workers, and syncing it makes each of their creates
  // wait for its blocks to be written. It is synced once it is past, by a
  // later batch or by the run's closing steps, which sync every folder that
  // took renames.
  if (!folders.empty() && folders.back() == batch.files.back().work.dst.parent_path()) folders.pop_back();
  for (const Path& folder : folders) {
    // The renames counted before the sync are on storage after it.
    uint64_t made = 0;
    {
      std::lock_guard lock(renamed_mutex_);
      if (auto it = renamed_.find(folder); it != renamed_.end()) made = it->second.made;
    }
    auto r = spec.destination->sync_folder(folder);
    if (!r) {
      if (r.error().kind != IoErrorKind::NotFound) job.fail(folder, r.error());
      continue;
    }
    std::lock_guard lock(renamed_mutex_);
    if (auto it = renamed_.find(folder); it != renamed_.end()) it->second.synced = std::max(it->second.synced, made);
  }
}

bool Run::proceed() {
  if (full_.load(std::memory_order_acquire)) return false;
  return job.control.proceed() && !full_.load(std::memory_order_acquire);
}

bool Run::names_kept_both() const { return spec.existing == Existing::KeepBoth && !spec.mirror && !whole_writes; }

IoResult<std::optional<Path>> Run::kept_beside(const Path& src, const VfsMetadata& meta, const Path& dst, bool top,
                                               const PathSet& taken) {
  if (!names_kept_both()) return std::nullopt;
  std::lock_guard lock(kept_mutex_);
  return beside_name(spec, src, meta, dst, top, taken, kept_names_);
}

void Run::settle(const Work& work, std::atomic<uint64_t>* counter, uint64_t written) {
  if (counter) Job::add(*counter);
  Job::add(job.done);
  uint64_t size = work.meta.kind == EntryKind::File ? work.meta.size : 0;
  if (size > written) Job::add(job.done_bytes, size - written);
}

void Run::fail_file(const Work& work, std::string message) {
  job.fail(work.src, std::move(message));
  settle(work, nullptr, 0);
}

void Run::failed(const Work& work, const IoError& error) {
  fail_file(work, error.message);
  if (is_full(error) && !full_.exchange(true, std::memory_order_acq_rel))
    job.fail(work.dst.parent_path(), std::string(kFull));
}

void Run::renamed_into(const Path& folder) {
  std::lock_guard lock(renamed_mutex_);
  auto [it, fresh] = renamed_.try_emplace(folder);
  if (fresh) renamed_order_.push_back(folder);
  ++it->second.made;
}

IoResult<void> Run::sync_before_removal(const Path& dst) { return spec.destination->sync_folder(dst.parent_path()); }

IoResult<void> Run::remove_source(const Path& src) {
  if (auto r = spec.source->remove_file(src); !r)
    return base::io_error(IoErrorKind::Other,
                          fmt::format("copied, but the original could not be removed: {}", r.error().message));
  job.report([&] { return Change{Change::Removed{End::Source, src}}; });
  return {};
}

void Run::landed(const Work& work, const Path& dst) {
  job.report([&] { return Change{Change::Landed{dst, work.src}}; });
}

IoResult<Path> Run::put_in_place(const Work& work, const Path& from, const Path& dst,
                                 const std::optional<VfsMetadata>& decided, bool rename_source) {
  const vfs::Vfs& d = *spec.destination;
  Path to = dst;
  const vfs::HeldFolder* into = work.into.get();
  if (decided) {
    // Replaced only while it is still the file the decision was about.
    auto now = look(work, to);
    if (!now || !unchanged(*decided, *now)) return std::unexpected(appeared());
    if (auto r = into ? into->rename(from, to, true) : d.rename(from, to); !r) return std::unexpected(r.error());
  } else {
    for (;;) {
      auto r = into ? into->rename(from, to, false) : d.rename_noreplace(from, to);
      if (r) break;
      if (r.error().kind != IoErrorKind::AlreadyExists) return std::unexpected(r.error());
      if (!names_kept_both()) return std::unexpected(appeared());
      std::lock_guard lock(kept_mutex_);
      auto next = keep_both::free_copy_path(d, dst, false, CopyNaming{CopyNaming::ParenCopy},
                                            [&](const Path& p) { return kept_names_.contains(p); });
      if (!next) return std::unexpected(next.error());
      kept_names_.insert(*next);
      to = std::move(*next);
    }
  }
  renamed_into(to.parent_path());
  if (rename_source) renamed_into(work.src.parent_path());
  return to;
}

namespace {

// A run of files handed out together ends at this many files or bytes; a
// file at least this large goes alone, so large files still spread. Small
// files of one folder mostly go to one worker: creates and renames in a
// folder take its lock, and four workers in the same folder wait on it.
constexpr size_t kRunFiles = 128;
constexpr uint64_t kRunBytes = 1 << 20;

}  // namespace

void Run::hand_out(Work work, WorkQueue* queue) {
  if (!queue) return file(work);
  const uint64_t size = work.meta.kind == EntryKind::File ? work.meta.size : 0;
  if (size >= kRunBytes) hand_out_gathered(queue);
  gathered_.push_back(std::move(work));
  gathered_bytes_ += size;
  if (gathered_.size() >= kRunFiles || gathered_bytes_ >= kRunBytes) hand_out_gathered(queue);
}

void Run::hand_out_gathered(WorkQueue* queue) {
  if (gathered_.empty()) return;
  WorkRun work = std::exchange(gathered_, WorkRun{});
  gathered_bytes_ = 0;
  if (queue && queue->send(work)) return;
  for (const Work& w : work) file(w);
}

void Run::link(const Work& w, const std::optional<VfsMetadata>& there) {
  auto target = spec.source->read_link(w.src);
  if (!target) return fail_file(w, target.error().message);
  bool replace = false;
  if (there) {
    if (there->kind == EntryKind::Link || there->through_link) {
      IoResult<Path> theirs = std::unexpected(IoError{});
      if (w.into) {
        auto m = look(w, w.dst);
        if (m && m->link_target) theirs = *m->link_target;
      } else {
        theirs = spec.destination->read_link(w.dst);
      }
      if (theirs && *theirs == *target) {
        // The destination already is this link; a move has nothing left to keep.
        if (spec.is_move && !whole_writes) {
          if (auto r = remove_source(w.src); !r) return fail_file(w, r.error().message);
        }
        return settle(w, &job.same, 0);
      }
    }
    if (spec.existing == Existing::KeepExisting || spec.existing == Existing::KeepBoth)
      return settle(w, &job.kept, 0);
    replace = true;
  }
  if (replace) {
    auto now = look(w, w.dst);
    if (!now || !unchanged(*there, *now)) return fail_file(w, std::string(kAppeared));
  }
  auto make = [&] {
    return w.into ? w.into->create_link(w.dst, *target) : spec.destination->create_link(w.dst, *target);
  };
  auto made = make();
  if (!made && replace && made.error().kind == IoErrorKind::AlreadyExists) {
    if (auto r = remove(w, w.dst); !r) return failed(w, r.error());
    made = make();
  }
  if (!made) return failed(w, made.error());
  renamed_into(w.dst.parent_path());
  landed(w, w.dst);
  if (spec.is_move && !whole_writes) {
    if (auto s = sync_before_removal(w.dst); !s) return fail_file(w, s.error().message);
    if (auto r = remove_source(w.src); !r) return fail_file(w, r.error().message);
  }
  settle(w, &job.landed, 0);
}

void Run::file(const Work& w) {
  if (!proceed()) return;
  job.set_current(w.src);
  if (!spec.keep.empty() && (spec.keep.kept(w.src) || spec.keep.kept(w.dst))) return settle(w, &job.kept, 0);
  std::optional<VfsMetadata> there;
  // A file in a folder the run made needs no look: a name taken meanwhile is
  // caught by the no-replace rename as something that appeared during the
  // copy. (A link is made in place, so its destination is always looked at.)
  if (!(w.fresh && w.meta.kind == EntryKind::File)) {
    auto d = look(w, w.dst);
    if (d)
      there = std::move(*d);
    else if (d.error().kind != IoErrorKind::NotFound)
      return fail_file(w, d.error().message);
  }
  if (there && there->kind == EntryKind::Folder && !there->through_link)
    return fail_file(w, "a folder with this name is in the way");
  if (w.meta.kind == EntryKind::Link) return link(w, there);

  bool same = false, proven = false;
  bool plain_file = there && there->kind == EntryKind::File && !there->through_link;
  if (plain_file) {
    if (auto it = spec.same_as.find(w.src); it != spec.same_as.end()) {
      const SameAs& s = it->second;
      proven = w.meta.size == s.src_size && w.meta.modified == s.src_modified && there->size == s.dst_size &&
               there->modified == s.dst_modified;
    }
    same = proven || (w.meta.modified && there->modified && w.meta.size == there->size &&
                      within(*w.meta.modified, *there->modified, kSameWithin) && !spec.differs.contains(w.src) &&
                      !spec.force);
  }
  if (same && spec.is_move && !whole_writes) {
    // A move keeps no source behind a destination it has not seen to be equal.
    if (!proven) {
      auto eq = same_bytes(*spec.source, w.src, *spec.destination, w.dst, w.meta.size, *this);
      if (!eq) {
        if (!proceed()) return;
        return fail_file(w, eq.error().message);
      }
      same = *eq;
    }
    if (same) {
      if (auto r = remove_source(w.src); !r) return fail_file(w, r.error().message);
      return settle(w, &job.same, 0);
    }
  } else if (same) {
    return settle(w, &job.same, 0);
  }
  if (there) {
    switch (spec.existing) {
      case Existing::ReplaceAll: break;
      case Existing::ReplaceOlder:
        if (w.meta.modified && there->modified && *there->modified > *w.meta.modified + kSameWithin)
          return settle(w, &job.kept, 0);
        break;
      case Existing::KeepExisting:
      case Existing::KeepBoth: return settle(w, &job.kept, 0);
    }
  }

  FileProgress progress;
  if (whole_writes) {
    auto r = stream(w, w.dst, progress, nullptr);
    if (!r) return failed(w, r.error());
    if (!*r) return;
    landed(w, w.dst);
    return settle(w, &job.landed, progress.written);
  }
  if (spec.is_move && w.local && w.same_volume) {
    auto r = put_in_place(w, w.src, w.dst, there, true);
    if (r) {
      job.report([&] { return Change{Change::Moved{w.src, *r}}; });
      return settle(w, &job.landed, 0);
    }
    if (is_appeared(r.error())) return fail_file(w, r.error().message);
    // Any other refusal (another mount of the same disk, say): copy it instead.
  }

  // The listing's look at the source, made moments ago, is the one the
  // decision used: a change since then fails the file as a change during
  // the copy would, so no second look is needed before the fill. A followed
  // link's listing told of its target, not of the entry looked at after.
  Work current = w;
  if (w.meta.through_link) {
    auto before = spec.source->entry_metadata(w.src);
    if (!before) return fail_file(w, before.error().message);
    current.meta = *before;
  }
  base::Blake3Hasher hasher;
  Path target;
  auto drop = [&] { (void)remove(w, target); };
  try {
    write_part(w, current, there, progress, hasher, target);
  } catch (...) {
    // Nothing half-written stays behind a provider that threw.
    if (!target.empty()) drop();
    throw;
  }
}

void Run::write_part(const Work& w, const Work& current, const std::optional<VfsMetadata>& there,
                     FileProgress& progress, base::Blake3Hasher& hasher, Path& target) {
  IoResult<Filled> filled = Filled::Stopped;
  for (int tries = 0; tries < kPartTries; ++tries) {
    target = temp_path(w.dst);
    hasher.reset();
    filled = fill(current, target, progress, spec.verify ? &hasher : nullptr);
    // A taken name (a part file of a killed run) is never opened: the next one is tried.
    if (filled || filled.error().kind != IoErrorKind::AlreadyExists) break;
  }
  auto drop = [&] { (void)remove(w, target); };
  if (!filled) {
    IoError error = naming(filled.error(), target, w.dst);
    // A taken name belongs to someone else.
    if (filled.error().kind == IoErrorKind::AlreadyExists)
      target.clear();
    else
      drop();
    return failed(w, error);
  }
  std::optional<base::Blake3Digest> written;
  if (spec.verify && *filled == Filled::Copied) written = hasher.finalize();
  auto checked = land(current, target, *filled, written);
  if (!checked) {
    drop();
    return failed(w, naming(checked.error(), target, w.dst));
  }
  if (!*checked) return drop();
  auto after = spec.source->entry_metadata(w.src);
  if (!after || stamps_of(*after) != stamps_of(current.meta)) {
    drop();
    return fail_file(w, std::string(kSourceChanged));
  }
  if (batched_) {
    hold(Held{w, std::exchange(target, Path{}), there, progress.written});
    return;
  }
  auto put = put_in_place(w, target, w.dst, there, false);
  if (!put) {
    drop();
    return failed(w, naming(put.error(), target, w.dst));
  }
  landed(w, *put);
  target.clear();
  if (spec.is_move) {
    if (auto s = sync_before_removal(*put); !s) return fail_file(w, s.error().message);
    if (auto r = remove_source(w.src); !r) return fail_file(w, r.error().message);
  }
  settle(w, &job.landed, progress.written);
}

namespace {
// Bytes per second every copy is held to, from QUIBRA_TEST_COPY_RATE; 0 for
// full speed. The window tests need a job still running when they look.
uint64_t paced_rate() {
  static const uint64_t rate = [] {
    const char* v = std::getenv("QUIBRA_TEST_COPY_RATE");
    return v ? std::strtoull(v, nullptr, 10) : 0;
  }();
  return rate;
}
}  // namespace

bool Run::watched(const Work& work, FileProgress& progress, uint64_t copied) {
  copied = std::min(copied, work.meta.size);
  if (const uint64_t rate = paced_rate(); rate != 0 && copied > progress.written)
    std::this_thread::sleep_for(std::chrono::nanoseconds((copied - progress.written) * 1'000'000'000 / rate));
  if (copied > progress.written) {
    Job::add(job.done_bytes, copied - progress.written);
    progress.written = copied;
  }
  return proceed();
}

IoResult<Filled> Run::fill(const Work& w, const Path& target, FileProgress& progress, base::Blake3Hasher* hasher) {
  const vfs::Vfs& d = *spec.destination;
  auto finish_stream = [&]() -> IoResult<Filled> {
    auto r = stream(w, target, progress, hasher);
    if (!r) return std::unexpected(r.error());
    if (!*r) return Filled::Stopped;
    if (w.into) return Filled::Copied;  // mode and time were set on the open file
    if (w.local) {
      if (auto p = d.copy_permissions(w.src, target); !p) return std::unexpected(p.error());
    }
    if (w.meta.modified) {
      auto t = d.set_modified(target, *w.meta.modified);
      if (!t && t.error().kind != IoErrorKind::Unsupported) return std::unexpected(t.error());
    }
    return Filled::Copied;
  };
  auto clone = [&] { return w.into ? w.into->clone_file(w.src, target) : d.clone_file(w.src, target); };
  if (spec.verify && w.local && w.same_volume) {
    if (auto c = clone()) return Filled::Cloned;
    else if (c.error().kind == IoErrorKind::AlreadyExists) return std::unexpected(c.error());
  }
  // Verification hashes what is written, so it streams.
  if (hasher || !w.local) return finish_stream();
  auto step = [&](uint64_t n) { return watched(w, progress, n); };
  // The local disk sets mode and time on the open file; others by path after.
  const bool local_dst = dynamic_cast<const vfs::LocalFs*>(&d) != nullptr;
  auto copied = local_dst ? vfs::copy_new_local_file(w.src, target, step, !batched_,
                                                     vfs::CopyKeeps{.permissions = true, .modified = w.meta.modified},
                                                     w.into.get())
                          : d.copy_new_file(w.src, target, step, !batched_);
  if (!copied) {
    if (copied.error().kind != IoErrorKind::Unsupported) return std::unexpected(copied.error());
    if (w.same_volume) {
      if (clone()) return Filled::Cloned;
    }
    return finish_stream();
  }
  if (!*copied) return Filled::Stopped;
  if (local_dst) return Filled::Copied;
  if (auto p = d.copy_permissions(w.src, target); !p) return std::unexpected(p.error());
  if (w.meta.modified) {
    if (auto t = d.set_modified(target, *w.meta.modified); !t) return std::unexpected(t.error());
  }
  return Filled::Copied;
}

IoResult<bool> Run::stream(const Work& w, const Path& target, FileProgress& progress, base::Blake3Hasher* hasher) {
  auto reader = spec.source->open_read(w.src);
  if (!reader) return std::unexpected(reader.error());
  std::vector<std::byte> buffer(buffer_size(w.meta.size));
  bool stopped = false;
  vfs::WriteContent writer = [&](vfs::ByteWriter& out) -> IoResult<void> {
    for (;;) {
      if (!proceed()) {
        stopped = true;
        return base::io_error(IoErrorKind::Interrupted, "stopped");
      }
      auto n = (*reader)->read(buffer);
      if (!n) {
        if (n.error().kind == IoErrorKind::Interrupted) continue;
        return std::unexpected(n.error());
      }
      if (*n == 0) return {};
      std::span<const std::byte> bytes(buffer.data(), *n);
      if (auto r = out.write(bytes); !r) return r;
      if (hasher) hasher->update(bytes);
      Job::add(job.done_bytes, *n);
      progress.written += *n;
    }
  };
  IoResult<void> r;
  if (whole_writes) {
    r = spec.destination->write_file_unsynced(target, writer);
  } else if (w.into) {
    const vfs::CopyKeeps keeps{.modified = w.meta.modified,
                               .mode = w.local ? vfs::local_mode(w.src) : std::nullopt};
    r = w.into->write_new_file(target, writer, !batched_, keeps);
  } else {
    r = spec.destination->write_new_file(target, writer, !batched_);
  }
  if (!r) {
    if (stopped) return false;
    return std::unexpected(r.error());
  }
  return true;
}

IoResult<bool> Run::land(const Work& w, const Path& target, Filled filled,
                         const std::optional<base::Blake3Digest>& written) {
  if (filled == Filled::Stopped) return false;
  if (!spec.verify) return true;
  if (filled == Filled::Cloned) {
    Job::add(job.cloned);
    return true;
  }
  if (!written) return base::io_error(IoErrorKind::Other, std::string(kVerifyFailed));
  auto back = w.into ? w.into->open_read_back(target) : spec.destination->open_read_back(target);
  if (!back) return std::unexpected(back.error());
  base::Blake3Hasher stored;
  std::vector<std::byte> buffer(buffer_size(w.meta.size));
  for (;;) {
    if (!proceed()) return false;
    auto n = read_full(**back, buffer);
    if (!n) return std::unexpected(n.error());
    stored.update(std::span<const std::byte>(buffer.data(), *n));
    if (*n < buffer.size()) break;
  }
  if (!base::digests_equal(stored.finalize(), *written))
    return base::io_error(IoErrorKind::InvalidData, std::string(kVerifyFailed));
  Job::add(job.verified);
  return true;
}

// Part files a killed run left in a folder this run fills: nothing else
// would ever remove them, and each holds a whole file's worth of bytes. A
// part file carries its source's time, not its own: only the time it was
// made tells a pid taken over since from the run that made it.
void Run::sweep_parts(const vfs::HeldFolder& folder) {
  if (swept_.insert(folder.identity()).second)
    base::stale_temps::remove_in(folder.fd(), part_file_pid, base::stale_temps::Times::MadeOnly);
}

bool Run::folder(const Path& src, const VfsMetadata& meta, const Path& dst, bool local, bool same_volume,
                 const vfs::HeldFolder* parent, std::vector<vfs::FileIdentity>& ancestors,
                 std::optional<Frame>& frame) {
  Job::add(job.done);
  job.set_current(src);
  if (meta.identity && std::ranges::find(ancestors, *meta.identity) != ancestors.end()) {
    job.fail(src, "a link leads back to a folder above it");
    return false;
  }
  if (meta.identity && made_.contains(*meta.identity)) {
    job.fail(src, "a folder cannot be copied into itself");
    return false;
  }
  bool made = false;
  std::shared_ptr<const vfs::HeldFolder> held;
  if (!whole_writes) {
    const vfs::Vfs& d = *spec.destination;
    auto there = parent ? parent->entry_metadata(dst) : d.entry_metadata(dst);
    if (there) {
      // A link in the destination is never merged into: it may lead anywhere.
      if (there->kind != EntryKind::Folder || there->through_link) {
        job.fail(src, "a file with this name is in the way");
        return false;
      }
      if (holds_folders_) {
        auto open = vfs::HeldFolder::open(dst, parent);
        if (!open) {
          job.fail(src, open.error().kind == IoErrorKind::NotADirectory ? "a file with this name is in the way"
                                                                        : open.error().message);
          return false;
        }
        held = std::move(*open);
        sweep_parts(*held);
      }
    } else if (there.error().kind == IoErrorKind::NotFound) {
      std::optional<vfs::FileIdentity> identity;
      if (holds_folders_) {
        auto fresh = vfs::HeldFolder::make(dst, parent);
        if (!fresh) {
          job.fail(src, fresh.error());
          return false;
        }
        held = std::move(*fresh);
        identity = held->identity();
      } else {
        if (auto made = d.create_dir(dst); !made) {
          job.fail(src, made.error());
          return false;
        }
        if (auto m = d.entry_metadata(dst); m && m->identity) identity = *m->identity;
      }
      made = true;
      Job::add(job.folders_created);
      job.report([&] { return Change{Change::FolderMade{dst}}; });
      if (identity) made_.insert(*identity);
      std::lock_guard lock(created_mutex_);
      created_.push_back(Created{src, dst, meta.modified, local, held ? identity : std::nullopt});
    } else {
      job.fail(src, there.error());
      return false;
    }
  }
  auto listing = spec.source->read_dir(src);
  if (!listing) {
    job.fail(src, listing.error());
    return false;
  }
  Frame f{src, dst, std::move(held), local, same_volume};
  f.fresh = made;
  f.entries.reserve(listing->size());
  for (auto& e : *listing) {
    if (!e) {
      job.fail(src, e.error());
      continue;
    }
    if (!usable_name(e->path.filename().native())) {
      job.fail(e->path, "this name cannot be used at the destination");
      Job::add(job.done);
      continue;
    }
    f.entries.push_back(std::move(*e));
  }
  std::ranges::stable_sort(f.entries, [](const vfs::VfsEntry& a, const vfs::VfsEntry& b) {
    return a.path.filename().native() < b.path.filename().native();
  });
  if (meta.identity) {
    ancestors.push_back(*meta.identity);
    f.pushed = true;
  }
  if (names_kept_both()) {
    f.taken.reserve(f.entries.size());
    for (const auto& e : f.entries) f.taken.insert(dst / e.path.filename());
  }
  if (spec.mirror && !whole_writes) {
    f.names.reserve(f.entries.size());
    for (const auto& e : f.entries) f.names.insert(e.path.filename().native());
  }
  frame = std::move(f);
  return true;
}

void Run::close_folder(Frame& frame, std::vector<vfs::FileIdentity>& ancestors) {
  if (frame.pushed) ancestors.pop_back();
  if (spec.mirror && !whole_writes && !job.control.cancelled() && !stopped_by_full())
    prune(frame.dst, frame.names, *spec.mirror);
  if (spec.is_move) {
    std::lock_guard lock(moved_mutex_);
    moved_folders_.push_back(frame.src);
  }
}

void Run::entry(const Path& src, const VfsMetadata& meta, const Path& dst, bool local, bool same_volume,
                std::vector<vfs::FileIdentity>& ancestors, WorkQueue* queue) {
  std::vector<Frame> stack;
  // `in` by value: `visit` may grow the stack and move the frame that holds it.
  auto visit = [&](const Path& s, const VfsMetadata& m, const Path& d, bool fresh,
                   std::shared_ptr<const vfs::HeldFolder> in) {
    switch (m.kind) {
      case EntryKind::Other:
        job.fail(s, "not a file, a folder or a link; it was not copied");
        Job::add(job.done);
        return;
      case EntryKind::File:
      case EntryKind::Link: return hand_out(Work{s, d, m, local, same_volume, fresh, in}, queue);
      case EntryKind::Folder: {
        // The files so far go out before this folder is listed.
        hand_out_gathered(queue);
        std::optional<Frame> frame;
        if (folder(s, m, d, local, same_volume, in.get(), ancestors, frame)) stack.push_back(std::move(*frame));
        return;
      }
    }
  };
  // A top file goes into the folder the user named, held as it is reached
  // now, links and all; a top folder is opened by its whole path.
  std::shared_ptr<const vfs::HeldFolder> top_folder;
  if (holds_folders_ && meta.kind != EntryKind::Folder) {
    auto named = vfs::HeldFolder::open_named(dst.parent_path());
    if (!named) {
      job.fail(src, named.error());
      Job::add(job.done);
      return;
    }
    top_folder = std::move(*named);
    sweep_parts(*top_folder);
  }
  visit(src, meta, dst, false, top_folder);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size() || !proceed()) {
      Frame done = std::move(top);
      stack.pop_back();
      close_folder(done, ancestors);
      continue;
    }
    // Copied out: `visit` may grow the stack and move the frame.
    vfs::VfsEntry e = std::move(top.entries[top.next++]);
    Path d = top.dst / e.path.filename();
    auto kept = kept_beside(e.path, e.metadata, d, false, top.taken);
    if (!kept) {
      job.fail(e.path, kept.error());
      Job::add(job.done);
      continue;
    }
    if (*kept) d = std::move(**kept);
    visit(e.path, e.metadata, d, top.fresh, top.held);
  }
}

void Run::prune(const Path& folder, const NameSet& source_names, bool permanently) {
  const vfs::Vfs& d = *spec.destination;
  auto listing = d.read_dir(folder);
  if (!listing) return;
  std::unordered_map<std::string, std::vector<const std::string*>> lowered;
  std::vector<const std::string*> wide;  // names a plain ASCII fold cannot speak for
  bool folded = false;
  auto same_stored = [&](const vfs::VfsEntry& e, const std::vector<const std::string*>& names) {
    if (!e.metadata.identity) return false;
    return std::ranges::any_of(names, [&](const std::string* n) {
      auto m = d.entry_metadata(folder / *n);
      return m && m->identity == e.metadata.identity;
    });
  };
  for (auto& e : *listing) {
    if (!proceed()) return;
    if (!e) continue;
    const std::string name = e->path.filename().native();
    if (name.starts_with(scan::kPartFilePrefix)) continue;
    if (source_names.contains(name)) continue;
    if (!folded) {
      folded = true;
      for (const std::string& n : source_names) {
        lowered[ascii_lower(n)].push_back(&n);
        if (has_non_ascii(n)) wide.push_back(&n);
      }
    }
    // Another spelling of a source name stays only where the disk ignores
    // case and it is that very file.
    if (auto it = lowered.find(ascii_lower(name)); it != lowered.end() && same_stored(*e, it->second)) continue;
    if (has_non_ascii(name) && same_stored(*e, wide)) continue;
    Job::add(job.total);
    if (permanently)
      deletion::remove(d, e->path, e->metadata.kind, e->metadata.through_link, job, End::Destination, spec.keep);
    else
      deletion::trash(d, e->path, job, End::Destination, spec.keep);
  }
}

bool Run::make_parents(const Path& src, const Path& target) {
  const vfs::Vfs& d = *spec.destination;
  std::vector<Path> missing;
  for (Path p = target.parent_path(); !p.empty(); p = p.parent_path()) {
    auto m = d.entry_metadata(p);
    if (!m) {
      if (m.error().kind == IoErrorKind::NotFound) {
        missing.push_back(p);
      } else if (m.error().kind == IoErrorKind::NotADirectory) {
        missing.clear();
      } else {
        job.fail(src, m.error());
        Job::add(job.done);
        return false;
      }
    } else {
      bool folder = m->kind == EntryKind::Folder;
      // The place the user named may lie behind a link; only what the run makes must not.
      if (!folder && m->kind == EntryKind::Link) {
        auto followed = d.metadata(p);
        folder = followed && followed->kind == EntryKind::Folder;
      }
      if (!folder) {
        job.fail(src, fmt::format("a file is where the folder {} would be", p.native()));
        Job::add(job.done);
        return false;
      }
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        auto made = d.create_dir(*it);
        if (!made) {
          if (made.error().kind == IoErrorKind::AlreadyExists) continue;
          job.fail(src, made.error());
          Job::add(job.done);
          return false;
        }
        Job::add(job.folders_created);
        job.report([&] { return Change{Change::FolderMade{*it}}; });
        if (auto mm = d.entry_metadata(*it); mm && mm->identity) made_.insert(*mm->identity);
      }
      return true;
    }
    if (p == p.parent_path()) break;
  }
  return true;
}

void Run::close() {
  std::vector<std::pair<Path, vfs::SystemTime>> times;
  {
    std::lock_guard lock(created_mutex_);
    for (const Created& c : created_) {
      if (c.made) {
        // Through the folder itself, and only while it is the one made.
        auto mode = c.permissions ? vfs::local_mode(c.src) : std::nullopt;
        auto set = vfs::finish_made_folder(c.dst, *c.made, c.modified, mode);
        if (set && c.modified) times.emplace_back(c.dst, *c.modified);
        if (!set) job.fail(c.dst, set.error().message);
        continue;
      }
      if (c.modified && spec.destination->set_modified(c.dst, *c.modified)) times.emplace_back(c.dst, *c.modified);
      if (c.permissions) (void)spec.destination->copy_permissions(c.src, c.dst);
    }
  }
  if (!times.empty()) job.report([&] { return Change{Change::TimesSet{std::move(times)}}; });
  {
    std::lock_guard lock(renamed_mutex_);
    for (const Path& folder : renamed_order_) {
      // A folder whose every rename a batch's sync already covered is not synced again.
      if (const Renames& n = renamed_.at(folder); n.synced == n.made) continue;
      auto r = spec.destination->sync_folder(folder);
      if (!r && r.error().kind != IoErrorKind::NotFound) job.fail(folder, r.error());
    }
  }
  if (spec.is_move) {
    std::lock_guard lock(moved_mutex_);
    // Recorded after everything inside them: deepest first.
    for (const Path& folder : moved_folders_) {
      auto r = spec.source->remove_dir(folder);
      if (r) {
        job.report([&] { return Change{Change::Removed{End::Source, folder}}; });
        continue;
      }
      auto still = spec.source->read_dir(folder);
      bool emptied = !still || still->empty();
      if (emptied && r.error().kind != IoErrorKind::NotFound)
        job.fail(folder, fmt::format("moved, but the folder could not be removed: {}", r.error().message));
    }
  }
}

void Run::carry(const Path& path, std::exception_ptr error) {
  std::lock_guard lock(carried_mutex_);
  carried_.emplace_back(path, std::move(error));
}

void Run::report_carried() {
  std::lock_guard lock(carried_mutex_);
  for (auto& [path, error] : carried_) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      job.fail(path, fmt::format("internal error: {}", e.what()));
    } catch (...) {
      job.fail(path, "internal error: unknown exception");
    }
  }
  carried_.clear();
}

// ---- The whole run and its counting

void run(Job& job, const CopySpec& spec, size_t workers) {
  Run run(job, spec);
  size_t n = std::max<size_t>(workers, 1);
  WorkQueue queue(2 * n);
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    auto t = start_named(fmt::format("quibc-transfer-{}-{}", job.id.value, i),
                         fmt::format("qc-xfer-{}-{}", job.id.value, i), [&run, &queue] {
                           while (auto work = queue.receive()) {
                             for (const Work& w : *work) {
                               try {
                                 run.file(w);
                               } catch (...) {
                                 run.carry(w.src, std::current_exception());
                               }
                             }
                           }
                         });
    if (!t) break;
    threads.push_back(std::move(*t));
  }
  WorkQueue* q = threads.empty() ? nullptr : &queue;
  PathSet taken;
  if (run.whole_writes == false && spec.existing == Existing::KeepBoth && !spec.mirror)
    for (const auto& item : spec.items) taken.insert(item.second);
  try {
    for (const auto& [src, dst] : spec.items) {
      if (!run.proceed()) break;
      auto meta = spec.source->entry_metadata(src);
      if (!meta) {
        job.fail(src, meta.error());
        Job::add(job.done);
        continue;
      }
      auto kept = run.kept_beside(src, *meta, dst, true, taken);
      if (!kept) {
        job.fail(src, kept.error());
        Job::add(job.done);
        continue;
      }
      Path target = *kept ? **kept : dst;
      if (!run.whole_writes && !run.make_parents(src, target)) continue;
      auto [local, same_volume] = volumes(spec, src, target);
      if (renames_whole(spec, local, same_volume, src)) {
        // One rename that never replaces; anything in the way makes it a copy.
        if (spec.destination->rename_noreplace(src, target)) {
          job.set_current(src);
          run.renamed_into(target.parent_path());
          run.renamed_into(src.parent_path());
          Job::add(job.landed);
          job.report([&] { return Change{Change::Moved{src, target}}; });
          Job::add(job.done);
          continue;
        }
      }
      std::vector<vfs::FileIdentity> ancestors;
      run.entry(src, *meta, target, local, same_volume, ancestors, q);
    }
    run.hand_out_gathered(q);
  } catch (...) {
    queue.close();
    for (auto& t : threads) t.join();
    run.land_held();
    throw;
  }
  queue.close();
  for (auto& t : threads) t.join();
  run.land_held();
  run.report_carried();
  run.close();
}

bool count_entry(const vfs::Vfs& provider, const Path& path, const VfsMetadata& meta, Job& job,
                 std::vector<vfs::FileIdentity>& ancestors) {
  struct Level {
    std::vector<vfs::VfsEntry> entries;
    size_t next = 0;
    bool pushed = false;
  };
  std::vector<Level> stack;
  auto stop = [&] {
    return job.work_over.load(std::memory_order_acquire) || job.control.cancelled();
  };
  auto visit = [&](const VfsMetadata& m, const Path& p) {
    Job::add(job.total);
    if (m.kind == EntryKind::File) Job::add(job.total_bytes, m.size);
    if (m.kind != EntryKind::Folder) return;
    if (m.identity && std::ranges::find(ancestors, *m.identity) != ancestors.end()) return;
    auto listing = provider.read_dir(p);
    if (!listing) return;
    Level level;
    for (auto& e : *listing)
      if (e) level.entries.push_back(std::move(*e));
    if (m.identity) {
      ancestors.push_back(*m.identity);
      level.pushed = true;
    }
    stack.push_back(std::move(level));
  };
  if (stop()) return false;
  visit(meta, path);
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.entries.size()) {
      if (top.pushed) ancestors.pop_back();
      stack.pop_back();
      continue;
    }
    if (stop()) {
      for (const Level& l : stack)
        if (l.pushed) ancestors.pop_back();
      return false;
    }
    vfs::VfsEntry e = std::move(top.entries[top.next++]);
    visit(e.metadata, e.path);
  }
  return true;
}

void count(Job& job, const CopySpec& spec) {
  for (const auto& [src, dst] : spec.items) {
    if (job.work_over.load(std::memory_order_acquire) || job.control.cancelled()) return;
    auto meta = spec.source->entry_metadata(src);
    if (!meta) continue;
    auto [local, same_volume] = volumes(spec, src, dst);
    if (renames_whole(spec, local, same_volume, src)) {
      auto there = spec.destination->entry_metadata(dst);
      if (!there && there.error().kind == IoErrorKind::NotFound) {
        Job::add(job.total);
        continue;
      }
    }
    std::vector<vfs::FileIdentity> ancestors;
    if (!count_entry(*spec.source, src, *meta, job, ancestors)) return;
  }
  job.counted.store(true, std::memory_order_release);
}

}  // namespace quibra::core::transfer::copy
