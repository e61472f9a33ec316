/*
 * Lists the main work tree of a repository and its linked ones. Repository::worktrees takes the
 * main one first, then opens each linked one through its private folder under the common git
 * directory; worktree_of reads path and HEAD the same way for both. The lock and prunable states
 * are added afterwards, for linked trees only.
 */
#include "core/repo/worktrees.h"

#include "core/repo/git_util.h"
#include "core/repo/refs.h"
#include "core/repo/repository.h"

namespace quibra::core::repo {

namespace fs = std::filesystem;
using base::IoErrorKind;
using base::IoResult;
using namespace detail;

IoResult<Worktree> worktree_of(const RepoView& view, bool is_main) {
  git_repository* repo = view.get();
  if (git_repository_workdir(repo) == nullptr) return base::io_error(IoErrorKind::InvalidData, "no work tree");
  Worktree out;
  out.path = folder_path(git_repository_workdir(repo));
  out.name = display_name(out.path);
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, repo, "HEAD") != 0) return std::unexpected(invalid(LibraryFailure::FindReference));
  RefPtr head(raw);
  std::optional<std::string> branch;
  if (git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC)
    branch = short_branch(git_reference_symbolic_target(head.get()));

  git_oid oid;
  bool resolved = false;
  // An id alone is not enough: HEAD can name an object that is missing, so the commit is looked up
  // too. If that fails, a symbolic HEAD gives Unborn with its branch and a direct one gives Unborn
  // "HEAD".
  if (git_reference_name_to_id(&oid, repo, "HEAD") == 0) {
    git_commit* commit = nullptr;
    if (git_commit_lookup(&commit, repo, &oid) == 0) {
      git_commit_free(commit);
      resolved = true;
    }
  }
  git_error_clear();
  if (resolved) {
    out.head_id = to_id(oid);
    if (branch) {
      out.head.value = HeadState::OnBranch{*branch};
    } else {
      out.head.value = HeadState::Detached{*out.head_id};
    }
  } else {
    out.head.value = HeadState::Unborn{branch.value_or("HEAD")};
  }
  out.git_dir = folder_path(git_repository_path(repo));
  out.is_main = is_main;
  return out;
}

IoResult<std::vector<Worktree>> Repository::worktrees(const base::CancellationToken& cancel) const {
  auto view = this->view();
  if (!view) return std::unexpected(view.error());
  std::vector<Worktree> out;
  auto main = worktree_of(*view, true);
  if (!main) return std::unexpected(main.error());
  out.push_back(std::move(*main));

  git_strarray names{};
  if (git_worktree_list(&names, view->get()) != 0)
    return base::io_error(IoErrorKind::InvalidData, library_message());
  struct Names {
    git_strarray* a;
    ~Names() { git_strarray_dispose(a); }
  } names_guard{&names};

  const fs::path common = folder_path(git_repository_commondir(view->get()));
  for (size_t i = 0; i < names.count; ++i) {
    // Cancelling is not an error: the caller gets the trees gathered so far, at least the main
    // one.
    if (cancel.is_cancelled()) break;
    const fs::path private_dir = common / "worktrees" / names.strings[i];
    bool locked = false;
    git_worktree* wt_raw = nullptr;
    if (git_worktree_lookup(&wt_raw, view->get(), names.strings[i]) == 0) {
      WorktreePtr wt(wt_raw);
      locked = git_worktree_is_locked(nullptr, wt.get()) > 0;
    }
    git_error_clear();
    git_repository* raw = nullptr;
    // The private folder outlives the work tree's own folder, so a tree whose folder was deleted
    // can still be opened and listed.
    if (git_repository_open_ext(&raw, private_dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
      git_error_clear();
      continue;
    }
    RepoView linked(std::shared_ptr<git_repository>(raw, git_repository_free));
    if (git_repository_workdir(raw) == nullptr) continue;
    auto tree = worktree_of(linked, false);
    if (!tree) return std::unexpected(tree.error());
    const auto text = read_regular(private_dir / "gitdir", 4096);
    const std::string gitdir(trim(text.value_or("")));
    std::error_code ec;
    fs::path named(gitdir);
    if (named.is_relative()) named = private_dir / named;
    // `gitdir` names the tree's ".git" file. If that is gone the tree is prunable, and
    // folder_present then tells a missing folder from one that lost its link; for other trees it
    // stays false.
    if (!gitdir.empty() && fs::exists(named, ec)) {
      tree->prunable = false;
    } else {
      tree->prunable = true;
      tree->folder_present = fs::is_directory(tree->path, ec);
    }
    tree->locked = locked;
    out.push_back(std::move(*tree));
  }
  return out;
}

}  // namespace quibra::core::repo
