#include "core/repo/status.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <limits>
#include <thread>
#include <unordered_map>

#include "base/thread_name.h"
#include "core/repo/git_util.h"
#include "core/repo/repository.h"

namespace quibra::core::repo {

namespace fs = std::filesystem;
using base::IoErrorKind;
using base::IoResult;
using namespace detail;

char StatusKind::code() const {
  static constexpr char kCodes[] = {'A', 'M', 'D', 'R', 'T', '?', '!'};
  return kCodes[value.index()];
}

char ChangeKind::code() const {
  static constexpr char kCodes[] = {'A', 'D', 'M', 'R'};
  return kCodes[value.index()];
}

std::vector<std::pair<std::string, StatusKind>> WorktreeStatus::staged_files() const {
  std::vector<std::pair<std::string, StatusKind>> out;
  for (const StatusEntry& e : entries)
    if (e.staged) out.emplace_back(e.path, *e.staged);
  return out;
}

std::vector<std::pair<std::string, StatusKind>> WorktreeStatus::unstaged_files() const {
  std::vector<std::pair<std::string, StatusKind>> out;
  for (const StatusEntry& e : entries)
    if (e.unstaged) out.emplace_back(e.path, *e.unstaged);
  return out;
}

namespace {

enum class EntryKind { File, Link, Submodule, Other };

EntryKind kind_of(uint16_t mode) {
  switch (mode) {
    case GIT_FILEMODE_BLOB:
    case GIT_FILEMODE_BLOB_EXECUTABLE:
      return EntryKind::File;
    case GIT_FILEMODE_LINK:
      return EntryKind::Link;
    case GIT_FILEMODE_COMMIT:
      return EntryKind::Submodule;
    default:
      return EntryKind::Other;
  }
}

// A library path borrowed for the length of a callback, read like a kept one.
struct BorrowedPath {
  const char* p;
  const char* c_str() const { return p; }
};

struct DeltaView {
  git_delta_t status;
  BorrowedPath path;
  BorrowedPath old_path;
  uint16_t old_mode;
  uint16_t new_mode;
};

DeltaView view_of(const git_diff_delta& d) {
  return DeltaView{d.status, {d.new_file.path}, {d.old_file.path}, d.old_file.mode, d.new_file.mode};
}

// What the two diffs report, filed by path as it arrives.
class Filing {
 public:
  Filing(uint32_t limit, const base::CancellationToken& cancel) : limit_(limit), cancel_(cancel) {}

  // Before each item: false when the reading must end here.
  bool admit() {
    if (cancel_.is_cancelled()) {
      cancelled_ = true;
      return false;
    }
    if (++received_ > limit_) {
      out_.approximate = true;
      return false;
    }
    return true;
  }

  template <class Delta>
  void staged(const Delta& d) {
    switch (d.status) {
      case GIT_DELTA_ADDED:
      case GIT_DELTA_COPIED:
        return file(d.path.c_str(), true, {StatusKind::Added{}});
      case GIT_DELTA_DELETED:
        return file(d.old_path.c_str(), true, {StatusKind::Deleted{}});
      case GIT_DELTA_MODIFIED:
        if (kind_of(d.old_mode) != kind_of(d.new_mode)) return file(d.path.c_str(), true, {StatusKind::TypeChanged{}});
        return file(d.path.c_str(), true, {StatusKind::Modified{}});
      case GIT_DELTA_TYPECHANGE:
        return file(d.path.c_str(), true, {StatusKind::TypeChanged{}});
      case GIT_DELTA_RENAMED:
        return file(d.path.c_str(), true, {StatusKind::Renamed{text_of(d.old_path)}});
      case GIT_DELTA_CONFLICTED:
        return file(d.path.c_str(), false, {StatusKind::Conflicted{}});
      default:
        return;
    }
  }

  template <class Delta>
  void unstaged(const Delta& d) {
    switch (d.status) {
      case GIT_DELTA_CONFLICTED:
        return file(d.path.c_str(), false, {StatusKind::Conflicted{}});
      case GIT_DELTA_DELETED:
        return file(d.old_path.c_str(), false, {StatusKind::Deleted{}});
      case GIT_DELTA_TYPECHANGE:
        return file(d.path.c_str(), false, {StatusKind::TypeChanged{}});
      case GIT_DELTA_MODIFIED:
        if (kind_of(d.old_mode) != kind_of(d.new_mode))
          return file(d.path.c_str(), false, {StatusKind::TypeChanged{}});
        return file(d.path.c_str(), false, {StatusKind::Modified{}});
      case GIT_DELTA_ADDED:  // an intent-to-add entry
      case GIT_DELTA_RENAMED:
        return file(d.path.c_str(), false, {StatusKind::Modified{}});
      case GIT_DELTA_UNTRACKED:
      case GIT_DELTA_COPIED:
        return file(d.path.c_str(), false, {StatusKind::Untracked{}});
      default:
        return;  // unmodified, ignored, unreadable
    }
  }

  bool cancelled() const { return cancelled_; }
  bool stopped() const { return cancelled_ || out_.approximate; }
  void mark_approximate() { out_.approximate = true; }

  WorktreeStatus finish() && {
    for (StatusEntry& e : out_.entries) {
      if (e.unstaged && e.unstaged->is<StatusKind::Conflicted>()) e.staged.reset();
      if (e.staged) ++out_.staged;
      if (e.unstaged) {
        if (e.unstaged->is<StatusKind::Untracked>()) {
          ++out_.untracked;
        } else if (e.unstaged->is<StatusKind::Conflicted>()) {
          ++out_.conflicted;
        } else {
          ++out_.modified;
        }
      }
    }
    return std::move(out_);
  }

 private:
  void file(const char* path, bool staged_side, StatusKind kind) {
    std::string text = text_of(path);
    auto [it, fresh] = places_.try_emplace(text, out_.entries.size());
    if (fresh) out_.entries.push_back(StatusEntry{std::move(text), std::nullopt, std::nullopt});
    StatusEntry& e = out_.entries[it->second];
    (staged_side ? e.staged : e.unstaged) = std::move(kind);
  }

  uint32_t limit_;
  const base::CancellationToken& cancel_;
  uint64_t received_ = 0;
  bool cancelled_ = false;
  WorktreeStatus out_;
  std::unordered_map<std::string, size_t> places_;
};

// HEAD's tree against the index, read on a thread of its own with a handle
// of its own while the calling thread reads the work tree; only plain values
// come back. Renames are known once the diff is whole, so it cannot be filed
// as it arrives; it reads no file of the work tree, and at most `keep`
// deltas are kept (twice the limit: a rename joins two).
struct KeptDelta {
  git_delta_t status;
  std::string path;
  std::string old_path;
  uint16_t old_mode;
  uint16_t new_mode;
};

struct StagedResult {
  std::vector<KeptDelta> deltas;
  bool dropped = false;
  bool cancelled = false;
  std::optional<base::IoError> error;
};

struct StagedPass {
  const base::CancellationToken* cancel;
  const std::atomic<bool>* stop;
  uint64_t keep = 0;
  uint64_t seen = 0;
  bool dropped = false;
  bool cancelled = false;
};

int staged_notify(const git_diff*, const git_diff_delta*, const char*, void* payload) {
  auto* pass = static_cast<StagedPass*>(payload);
  if (pass->cancel->is_cancelled()) {
    pass->cancelled = true;
    return -1;
  }
  if (pass->stop->load(std::memory_order_relaxed)) return -1;
  if (++pass->seen > pass->keep) {
    pass->dropped = true;
    return 1;
  }
  return 0;
}

StagedResult staged_deltas(git_repository* repo, git_index* index, uint64_t keep,
                           const base::CancellationToken& cancel, const std::atomic<bool>& stop) {
  StagedResult out;
  auto fail = [&] {
    out.error = base::IoError{IoErrorKind::InvalidData, library_message()};
    return std::move(out);
  };
  TreePtr head_tree;
  git_object* head = nullptr;
  if (git_revparse_single(&head, repo, "HEAD^{tree}") == 0) head_tree.reset(reinterpret_cast<git_tree*>(head));
  git_error_clear();  // an unborn HEAD compares the index with nothing

  StagedPass pass{&cancel, &stop, keep};
  git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
  opts.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
  opts.notify_cb = staged_notify;
  opts.payload = &pass;
  git_diff* diff_raw = nullptr;
  const int rc = git_diff_tree_to_index(&diff_raw, repo, head_tree.get(), index, &opts);
  DiffPtr diff(diff_raw);
  if (pass.cancelled) {
    out.cancelled = true;
    return out;
  }
  if (stop.load()) return out;
  if (rc != 0) return fail();
  git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
  find.flags = GIT_DIFF_FIND_RENAMES;
  if (git_diff_find_similar(diff.get(), &find) != 0) return fail();
  const size_t n = git_diff_num_deltas(diff.get());
  out.deltas.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const git_diff_delta& d = *git_diff_get_delta(diff.get(), i);
    out.deltas.push_back(KeptDelta{d.status, d.new_file.path != nullptr ? d.new_file.path : "",
                                     d.old_file.path != nullptr ? d.old_file.path : "", d.old_file.mode,
                                     d.new_file.mode});
  }
  out.dropped = pass.dropped;
  return out;
}

StagedResult staged_deltas(const fs::path& worktree, uint64_t keep, const base::CancellationToken& cancel,
                           const std::atomic<bool>& stop) {
  git_repository* raw = nullptr;
  git_index* index_raw = nullptr;
  const bool opened = git_repository_open_ext(&raw, worktree.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) == 0;
  RepoPtr repo(raw);
  if (!opened || git_repository_index(&index_raw, repo.get()) != 0)
    return StagedResult{.error = base::IoError{IoErrorKind::InvalidData, library_message()}};
  Owned<git_index, git_index_free> index(index_raw);
  return staged_deltas(repo.get(), index.get(), keep, cancel, stop);
}

// The index against the work tree: every delta is filed here and never kept,
// and the diff is abandoned as soon as the limit or the token says so.
int unstaged_notify(const git_diff*, const git_diff_delta* delta, const char*, void* payload) {
  auto* filing = static_cast<Filing*>(payload);
  if (!filing->admit()) return -1;
  filing->unstaged(view_of(*delta));
  return 1;
}

constexpr git_diff_option_t kWorkTreeFlags = static_cast<git_diff_option_t>(
    GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_INCLUDE_TYPECHANGE);

// Nearly all of a large work tree's reading is one lstat per file, which the
// library makes from one thread. The tree is therefore read in parts, each
// on a thread with its own handle and index, and each part restricted to a
// run of top-level names. Runs are cut only where no name before the cut
// begins a name after it, so the parts' deltas, taken one part after
// another, come in the order of one whole reading and can be filed as if
// they had come from it.
size_t usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<size_t>(CPU_COUNT(&set));
}

constexpr size_t kMaxParts = 4;
// Below this many index entries a second handle's index costs more than it
// saves; an entry takes at least 64 bytes of the index file.
constexpr size_t kMinEntriesToSplit = 10'000;
constexpr uintmax_t kMinIndexBytes = kMinEntriesToSplit * 64;

struct TopName {
  std::string name;
  size_t entries;  // index entries under it
  bool folder;
};

// The work tree's own top-level names, `.git` left out.
std::optional<std::vector<TopName>> list_top_level(const fs::path& worktree) {
  std::vector<TopName> names;
  std::error_code ec;
  for (fs::directory_iterator it(worktree, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    const bool folder = it->symlink_status(ec).type() == fs::file_type::directory;
    if (name != ".git") names.push_back(TopName{std::move(name), 0, folder});
  }
  if (ec) return std::nullopt;
  return names;
}

// The runs of top-level names, on disk and in the index, at most `parts`
// of them, of about equal numbers of index entries; none when the tree is
// not worth splitting. A folder's name ends in '/': the library walks a
// run's names in the order its folders and files are read in, and "a/"
// comes after "a.b" there.
std::vector<std::vector<std::string>> split_top_level(git_index* index, std::vector<TopName> names, size_t parts) {
  const size_t count = git_index_entrycount(index);
  if (parts < 2 || count < kMinEntriesToSplit) return {};
  // The library orders names without regard to case then, not by bytes.
  if ((git_index_caps(index) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0) return {};
  const size_t on_disk = names.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string_view path = git_index_get_byindex(index, i)->path;
    const size_t slash = path.find('/');
    const std::string_view top = path.substr(0, slash);
    const bool folder = slash != std::string_view::npos;
    if (names.size() > on_disk && names.back().name == top && names.back().folder == folder) {
      ++names.back().entries;
    } else {
      names.push_back(TopName{std::string(top), 1, folder});
    }
  }
  std::ranges::sort(names, {}, &TopName::name);
  std::vector<TopName> merged;
  for (TopName& n : names) {
    if (merged.empty() || merged.back().name != n.name) {
      merged.push_back(std::move(n));
      continue;
    }
    // A file in one place and a folder in the other: its entries would be
    // walked under two orders, so the tree is read whole.
    if (merged.back().folder != n.folder) return {};
    merged.back().entries += n.entries;
  }
  const size_t total = count + merged.size();
  std::vector<std::vector<std::string>> runs(1);
  std::vector<std::string_view> run;  // the current run's bare names, sorted
  size_t taken = 0;
  for (const TopName& n : merged) {
    // The first run is read by the thread that then compares HEAD with the
    // index, about a fifth of the work tree's reading: it takes that much less.
    const size_t due = total * (6 * runs.size() - parts) / (5 * parts);
    if (taken >= due && runs.size() < parts && !run.empty()) {
      bool begun = false;
      for (size_t k = 1; k < n.name.size() && !begun; ++k)
        begun = std::ranges::binary_search(run, std::string_view(n.name).substr(0, k));
      if (!begun) {
        runs.emplace_back();
        run.clear();
      }
    }
    runs.back().push_back(n.folder ? n.name + '/' : n.name);
    run.push_back(n.name);
    taken += n.entries + 1;
  }
  if (runs.size() < 2) return {};
  return runs;
}

struct WorkPart {
  std::vector<std::string> names;
  std::vector<KeptDelta> deltas;  // at most limit + 1: one past it tells the limit was passed
  bool cancelled = false;
  std::optional<base::IoError> error;
};

struct PartPass {
  WorkPart* part;
  size_t number;
  uint64_t keep;
  const base::CancellationToken* cancel;
  // The lowest part that passed the limit: the parts after it are not needed.
  std::atomic<size_t>* passed;
};

int part_notify(const git_diff*, const git_diff_delta* d, const char*, void* payload) {
  auto* pass = static_cast<PartPass*>(payload);
  if (pass->cancel->is_cancelled()) {
    pass->part->cancelled = true;
    return -1;
  }
  if (pass->passed->load(std::memory_order_relaxed) < pass->number) return -1;
  pass->part->deltas.push_back(KeptDelta{d->status, d->new_file.path != nullptr ? d->new_file.path : "",
                                         d->old_file.path != nullptr ? d->old_file.path : "", d->old_file.mode,
                                         d->new_file.mode});
  if (pass->part->deltas.size() >= pass->keep) {
    size_t seen = pass->passed->load();
    while (pass->number < seen && !pass->passed->compare_exchange_weak(seen, pass->number)) {
    }
    return -1;
  }
  return 1;
}

// One part's reading, with the thread's own handle and index.
void read_part(git_repository* repo, git_index* index, WorkPart& part, PartPass pass) {
  std::vector<char*> names;
  names.reserve(part.names.size());
  for (std::string& n : part.names) names.push_back(n.data());
  git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
  opts.flags = kWorkTreeFlags | GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  opts.pathspec = git_strarray{names.data(), names.size()};
  opts.notify_cb = part_notify;
  opts.payload = &pass;
  git_diff* raw = nullptr;
  const int rc = git_diff_index_to_workdir(&raw, repo, index, &opts);
  DiffPtr diff(raw);
  const bool stopped_itself = part.cancelled || part.deltas.size() >= pass.keep ||
                              pass.passed->load() < pass.number;
  if (rc != 0 && !stopped_itself) part.error = base::IoError{IoErrorKind::InvalidData, library_message()};
  git_error_clear();
}

}  // namespace

IoResult<WorktreeStatus> Repository::status(const fs::path& worktree, uint32_t limit,
                                            const base::CancellationToken& cancel) const {
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, worktree.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0)
    return std::unexpected(invalid(LibraryFailure::OpenRepository));
  RepoPtr repo(raw);

  // A large tree is read in parts when there are cores for them. The
  // helpers open their handles and load their indexes while this thread
  // loads its own, then wait for the runs of names they are to read.
  std::error_code ec;
  const uintmax_t index_bytes = fs::file_size(fs::path(git_repository_path(repo.get())) / "index", ec);
  std::optional<std::vector<TopName>> on_disk;
  size_t parts = 1;
  if (!ec && index_bytes >= kMinIndexBytes) {
    parts = std::min(usable_cores(), kMaxParts);
    if (parts > 1) on_disk = list_top_level(worktree);
    if (!on_disk || on_disk->size() < 2) parts = 1;
  }
  std::vector<WorkPart> work(parts);
  std::latch planned(1);
  std::atomic<size_t> passed{std::numeric_limits<size_t>::max()};
  const uint64_t keep = uint64_t{limit} + 1;
  std::vector<std::jthread> helpers;
  for (size_t i = 1; i < parts; ++i) {
    helpers.emplace_back([&, i] {
      base::set_current_thread_name("quibra-repo-part");
      WorkPart& part = work[i];
      git_repository* raw = nullptr;
      git_index* index_raw = nullptr;
      const bool opened = git_repository_open_ext(&raw, worktree.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) == 0;
      RepoPtr repo(raw);
      const bool loaded = opened && git_repository_index(&index_raw, repo.get()) == 0;
      Owned<git_index, git_index_free> index(index_raw);
      const std::string failure = loaded ? std::string() : library_message();
      git_error_clear();
      planned.wait();
      if (part.names.empty()) return;
      if (!loaded) {
        part.error = base::IoError{IoErrorKind::InvalidData, failure};
        return;
      }
      read_part(repo.get(), index.get(), part, PartPass{&part, i, keep, &cancel, &passed});
    });
  }
  // Whatever way this ends, the helpers are let go before they are joined.
  struct Release {
    std::latch& l;
    bool done = false;
    void operator()() {
      if (!done) l.count_down();
      done = true;
    }
    ~Release() { (*this)(); }
  } release{planned};

  git_index* index_raw = nullptr;
  if (git_repository_index(&index_raw, repo.get()) != 0)
    return base::io_error(IoErrorKind::InvalidData, library_message());
  Owned<git_index, git_index_free> index(index_raw);

  std::vector<std::vector<std::string>> runs;
  if (parts > 1) runs = split_top_level(index.get(), std::move(*on_disk), parts);
  for (size_t i = 0; i < runs.size(); ++i) work[i].names = std::move(runs[i]);
  const bool split = !runs.empty();
  release();

  Filing filing(limit, cancel);
  std::atomic<bool> stop{false};
  StagedResult staged;
  if (split) {
    read_part(repo.get(), index.get(), work[0], PartPass{&work[0], 0, keep, &cancel, &passed});
    // HEAD against the index while the other parts finish, with this
    // thread's handle: no third index is loaded.
    if (passed.load() == std::numeric_limits<size_t>::max() && !work[0].cancelled && !work[0].error)
      staged = staged_deltas(repo.get(), index.get(), uint64_t{limit} * 2 + 2, cancel, stop);
    for (std::jthread& h : helpers) h.join();
    // Filed in order, as one whole reading would have filed them; a part
    // is looked at only when all before it were taken whole.
    for (const WorkPart& part : work) {
      if (filing.stopped()) break;
      if (part.cancelled) return std::unexpected(cancelled());
      for (const KeptDelta& d : part.deltas) {
        if (!filing.admit()) break;
        filing.unstaged(d);
      }
      if (filing.stopped()) break;
      if (part.error) return std::unexpected(*part.error);
    }
    // Stopped by the work tree: what HEAD against the index says is not filed.
    if (filing.stopped()) staged = StagedResult{};
  } else {
    // The staged side runs beside the work-tree walk; `stop` ends it early
    // once the walk has stopped for the limit.
    std::jthread beside([&] {
      base::set_current_thread_name("quibra-repo-staged");
      staged = staged_deltas(worktree, uint64_t{limit} * 2 + 2, cancel, stop);
    });
    git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
    opts.flags = kWorkTreeFlags;
    opts.notify_cb = unstaged_notify;
    opts.payload = &filing;
    git_diff* diff_raw = nullptr;
    const int rc = git_diff_index_to_workdir(&diff_raw, repo.get(), index.get(), &opts);
    DiffPtr diff(diff_raw);
    if (filing.stopped()) stop.store(true);
    if (rc != 0 && !filing.stopped()) {
      stop.store(true);
      return base::io_error(IoErrorKind::InvalidData, library_message());
    }
    git_error_clear();
  }
  if (filing.cancelled() || staged.cancelled) return std::unexpected(cancelled());
  if (staged.error) return std::unexpected(*staged.error);
  for (size_t i = 0; i < staged.deltas.size() && filing.admit(); ++i) filing.staged(staged.deltas[i]);
  if (filing.cancelled()) return std::unexpected(cancelled());
  if (staged.dropped) filing.mark_approximate();
  return std::move(filing).finish();
}

IoResult<std::vector<ChangedFile>> Repository::changed_files(const std::optional<ObjectId>& base,
                                                             const ObjectId& commit,
                                                             const base::CancellationToken& cancel) const {
  auto view = this->view();
  if (!view) return std::unexpected(view.error());
  auto tree_of = [&](const ObjectId& id) -> IoResult<TreePtr> {
    const git_oid oid = to_oid(id);
    git_commit* c = nullptr;
    if (git_commit_lookup(&c, view->get(), &oid) != 0)
      return std::unexpected(invalid(LibraryFailure::FindObjectOfKind));
    CommitPtr owned(c);
    git_tree* tree = nullptr;
    if (git_commit_tree(&tree, c) != 0) return std::unexpected(invalid(LibraryFailure::FindObject));
    return TreePtr(tree);
  };
  auto new_tree = tree_of(commit);
  if (!new_tree) return std::unexpected(new_tree.error());
  TreePtr old_tree;
  if (base) {
    auto t = tree_of(*base);
    if (!t) return std::unexpected(t.error());
    old_tree = std::move(*t);
  }
  git_diff* raw = nullptr;
  if (git_diff_tree_to_tree(&raw, view->get(), old_tree.get(), new_tree->get(), nullptr) != 0)
    return base::io_error(IoErrorKind::InvalidData, library_message());
  DiffPtr diff(raw);
  git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
  find.flags = GIT_DIFF_FIND_RENAMES;
  if (git_diff_find_similar(diff.get(), &find) != 0)
    return base::io_error(IoErrorKind::InvalidData, library_message());
  std::vector<ChangedFile> out;
  const size_t n = git_diff_num_deltas(diff.get());
  for (size_t i = 0; i < n; ++i) {
    if (cancel.is_cancelled()) return std::unexpected(cancelled());
    const git_diff_delta& d = *git_diff_get_delta(diff.get(), i);
    const git_diff_file& entry = d.status == GIT_DELTA_DELETED ? d.old_file : d.new_file;
    if (entry.mode == GIT_FILEMODE_TREE) continue;
    ChangeKind kind;
    switch (d.status) {
      case GIT_DELTA_ADDED:
        kind.value = ChangeKind::Added{};
        break;
      case GIT_DELTA_DELETED:
        kind.value = ChangeKind::Deleted{};
        break;
      case GIT_DELTA_MODIFIED:
        kind.value = ChangeKind::Modified{};
        break;
      case GIT_DELTA_RENAMED:
      case GIT_DELTA_COPIED:
        kind.value = ChangeKind::Renamed{text_of(d.old_file.path)};
        break;
      default:
        continue;
    }
    out.push_back(ChangedFile{text_of(entry.path), std::move(kind)});
  }
  std::stable_sort(out.begin(), out.end(), [](const ChangedFile& a, const ChangedFile& b) { return a.path < b.path; });
  return out;
}

}  // namespace quibra::core::repo
