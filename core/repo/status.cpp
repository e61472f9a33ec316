#include "core/repo/status.h"

#include <algorithm>
#include <atomic>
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

bool kind_changed(const git_diff_delta& d) { return kind_of(d.old_file.mode) != kind_of(d.new_file.mode); }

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

  void unstaged(const git_diff_delta& d) {
    switch (d.status) {
      case GIT_DELTA_CONFLICTED:
        return file(d.new_file.path, false, {StatusKind::Conflicted{}});
      case GIT_DELTA_DELETED:
        return file(d.old_file.path, false, {StatusKind::Deleted{}});
      case GIT_DELTA_TYPECHANGE:
        return file(d.new_file.path, false, {StatusKind::TypeChanged{}});
      case GIT_DELTA_MODIFIED:
        if (kind_changed(d)) return file(d.new_file.path, false, {StatusKind::TypeChanged{}});
        return file(d.new_file.path, false, {StatusKind::Modified{}});
      case GIT_DELTA_ADDED:  // an intent-to-add entry
      case GIT_DELTA_RENAMED:
        return file(d.new_file.path, false, {StatusKind::Modified{}});
      case GIT_DELTA_UNTRACKED:
      case GIT_DELTA_COPIED:
        return file(d.new_file.path, false, {StatusKind::Untracked{}});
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
struct StagedDelta {
  git_delta_t status;
  std::string path;
  std::string old_path;
  uint16_t old_mode;
  uint16_t new_mode;
};

struct StagedResult {
  std::vector<StagedDelta> deltas;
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

StagedResult staged_deltas(const fs::path& worktree, uint64_t keep, const base::CancellationToken& cancel,
                           const std::atomic<bool>& stop) {
  StagedResult out;
  auto fail = [&] {
    out.error = base::IoError{IoErrorKind::InvalidData, library_message()};
    return std::move(out);
  };
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, worktree.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) return fail();
  RepoPtr repo(raw);
  git_index* index_raw = nullptr;
  if (git_repository_index(&index_raw, repo.get()) != 0) return fail();
  Owned<git_index, git_index_free> index(index_raw);
  TreePtr head_tree;
  git_object* head = nullptr;
  if (git_revparse_single(&head, repo.get(), "HEAD^{tree}") == 0) head_tree.reset(reinterpret_cast<git_tree*>(head));
  git_error_clear();  // an unborn HEAD compares the index with nothing

  StagedPass pass{&cancel, &stop, keep};
  git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
  opts.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
  opts.notify_cb = staged_notify;
  opts.payload = &pass;
  git_diff* diff_raw = nullptr;
  const int rc = git_diff_tree_to_index(&diff_raw, repo.get(), head_tree.get(), index.get(), &opts);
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
    out.deltas.push_back(StagedDelta{d.status, d.new_file.path != nullptr ? d.new_file.path : "",
                                     d.old_file.path != nullptr ? d.old_file.path : "", d.old_file.mode,
                                     d.new_file.mode});
  }
  out.dropped = pass.dropped;
  return out;
}

// The index against the work tree: every delta is filed here and never kept,
// and the diff is abandoned as soon as the limit or the token says so.
int unstaged_notify(const git_diff*, const git_diff_delta* delta, const char*, void* payload) {
  auto* filing = static_cast<Filing*>(payload);
  if (!filing->admit()) return -1;
  filing->unstaged(*delta);
  return 1;
}

}  // namespace

IoResult<WorktreeStatus> Repository::status(const fs::path& worktree, uint32_t limit,
                                            const base::CancellationToken& cancel) const {
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, worktree.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0)
    return std::unexpected(invalid(LibraryFailure::OpenRepository));
  RepoPtr repo(raw);
  git_index* index_raw = nullptr;
  if (git_repository_index(&index_raw, repo.get()) != 0)
    return base::io_error(IoErrorKind::InvalidData, library_message());
  Owned<git_index, git_index_free> index(index_raw);

  Filing filing(limit, cancel);
  // The staged side runs beside the work-tree walk; `stop` ends it early
  // once the walk has stopped for the limit.
  std::atomic<bool> stop{false};
  StagedResult staged;
  {
    std::jthread beside([&] {
      base::set_current_thread_name("quibra-repo-staged");
      staged = staged_deltas(worktree, uint64_t{limit} * 2 + 2, cancel, stop);
    });
    git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
    opts.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_INCLUDE_TYPECHANGE;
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
