/*
 * Reads changes between git trees through libgit2 and reduces them to hashes. Commits are resolved
 * to tree ids, the two trees are compared, and the deltas become a list sorted by path; both
 * fingerprints hash that list in its order, so the order is part of their value. For a patch id
 * each file adds its line diff with white space removed, or its blob ids where there is no text to
 * compare or the diff is too long. A failed libgit2 call clears the library's error state and
 * gives none.
 */
#include "core/repo/changes.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/diff.h"
#include "base/hash.h"
#include "core/repo/git_util.h"

namespace quibra::core::repo {

using namespace detail;

namespace {

// Other modes, such as links and submodules, get no text from text_of, so patch_of hashes them by
// id.
bool is_regular(uint16_t mode) { return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE; }

// Two kinds of nothing: none means the lookup failed, while an empty TreePtr stands for the empty
// tree, which libgit2 accepts as a null side of a diff.
std::optional<TreePtr> tree_of(git_repository* repo, const std::optional<ObjectId>& id) {
  if (!id) return TreePtr();
  const git_oid oid = to_oid(*id);
  git_tree* raw = nullptr;
  if (git_tree_lookup(&raw, repo, &oid) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return TreePtr(raw);
}

std::optional<ObjectId> tree_id_of_commit(git_repository* repo, const ObjectId& id) {
  auto commit = commit_by_id(repo, id);
  if (!commit) return std::nullopt;
  return to_id(*git_commit_tree_id(commit->get()));
}

std::optional<ChangeList> diff_trees(git_repository* repo, git_tree* old_tree, git_tree* new_tree) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  // Blobs are never looked at here; a type change (file to link) stays one
  // entry of kind M.
  options.flags = GIT_DIFF_SKIP_BINARY_CHECK | GIT_DIFF_INCLUDE_TYPECHANGE;
  git_diff* raw = nullptr;
  if (git_diff_tree_to_tree(&raw, repo, old_tree, new_tree, &options) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  // The deltas and their path pointers belong to the diff. The paths are copied into strings, so
  // the list outlives it.
  DiffPtr diff(raw);
  ChangeList out;
  const size_t n = git_diff_num_deltas(raw);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const git_diff_delta* d = git_diff_get_delta(raw, i);
    const git_diff_file& o = d->old_file;
    const git_diff_file& w = d->new_file;
    FileChange c;
    switch (d->status) {
      case GIT_DELTA_ADDED:
        // Folder entries are dropped here and below. When file x becomes a folder holding x/y,
        // what remains is the deletion of x and the addition of x/y.
        if (w.mode == GIT_FILEMODE_TREE) continue;
        c.kind = 'A';
        c.path = w.path;
        c.new_ = FileSide{to_id(w.id), is_regular(w.mode)};
        break;
      case GIT_DELTA_DELETED:
        if (o.mode == GIT_FILEMODE_TREE) continue;
        c.kind = 'D';
        c.path = o.path;
        c.old = FileSide{to_id(o.id), is_regular(o.mode)};
        break;
      case GIT_DELTA_MODIFIED:
      case GIT_DELTA_TYPECHANGE:
        if (o.mode == GIT_FILEMODE_TREE || w.mode == GIT_FILEMODE_TREE) continue;
        c.kind = 'M';
        c.path = w.path;
        c.old = FileSide{to_id(o.id), is_regular(o.mode)};
        c.new_ = FileSide{to_id(w.id), is_regular(w.mode)};
        break;
      // No similarity search is run on the diff, so a rename arrives as a deletion and an addition
      // and needs no case of its own.
      default:
        continue;
    }
    out.push_back(std::move(c));
  }
  // Both hashes depend on this order. The comparison is by unsigned bytes, so "d.txt" comes before
  // "d/x".
  std::stable_sort(out.begin(), out.end(), [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
  return out;
}

// The hash stream of one line of a patch: its marker, its bytes without
// ASCII white space, and a line feed.
void feed_line(base::Blake3Hasher& h, std::string& scratch, char marker, std::string_view line) {
  scratch.clear();
  // The marker goes in before the filter runs, so the blank that marks a context line is kept.
  scratch.push_back(marker);
  for (char ch : line)
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\f' && ch != '\r') scratch.push_back(ch);
  // Puts back the line feed that the filter removed, so lines stay apart and a last line without
  // one hashes like a line that has it. For example "\tt  en \n" with marker + becomes "+ten\n".
  scratch.push_back('\n');
  h.update(scratch);
}

// Each line keeps its line feed, and a final feed adds no empty line: "a\nb" gives "a\n" and "b".
// The diff's line indices are used on this result, so both must split alike. The views point into
// `text`.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t start = 0; start < text.size();) {
    const size_t nl = text.find('\n', start);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

// The lines a unified diff with three lines of context shows, in order.
// False, with nothing fed, when the line diff gave up at its edit limit.
bool feed_text_diff(base::Blake3Hasher& h, std::string_view old_text, std::string_view new_text) {
  namespace diff = base::diff;
  constexpr uint64_t kContext = 3;
  diff::DiffOptions options;
  options.algorithm = diff::Algorithm::Myers;
  options.max_edits = kMaxLineEdits;
  const diff::DiffResult result = diff::diff_lines(old_text, new_text, options);
  // Returning before the first update lets patch_of fall back to the blob ids without a half-fed
  // diff in the hash.
  if (result.limit_hit) return false;
  const auto& ops = result.ops;
  // Without this check, identical texts would reach the loop as a single Equal run and feed its
  // last lines as context.
  const auto first_change = std::find_if(ops.begin(), ops.end(), [](const diff::DiffOp& op) {
    return op.tag != diff::OpTag::Equal;
  });
  if (first_change == ops.end()) return true;  // identical texts, as after a mode change
  const std::vector<std::string_view> a = lines_of(old_text), b = lines_of(new_text);
  std::string scratch;
  auto context = [&](uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i) feed_line(h, scratch, ' ', a[i]);
  };
  for (size_t i = 0; i < ops.size(); ++i) {
    const diff::DiffOp& op = ops[i];
    if (op.tag == diff::OpTag::Equal) {
      const bool before_any = i == 0;
      const bool after_all = i + 1 == ops.size();
      if (before_any) {
        // The min keeps a run shorter than three lines from reaching below its own start.
        context(op.old_end() - std::min(op.old_len, kContext), op.old_end());
      } else if (after_all) {
        // A run between changes serves both as trailing and as leading context. Up to 6 lines it
        // goes in whole, since cutting 5 lines into 3 and 3 would feed the middle one twice; from
        // 7 on the middle is left out.
        context(op.old_index, op.old_index + std::min(op.old_len, kContext));
      } else if (op.old_len <= 2 * kContext) {
        context(op.old_index, op.old_end());  // the hunks on both sides merge
      } else {
        context(op.old_index, op.old_index + kContext);
        context(op.old_end() - kContext, op.old_end());
      }
      continue;
    }
    for (uint64_t k = 0; k < op.old_len; ++k) feed_line(h, scratch, '-', a[op.old_index + k]);
    for (uint64_t k = 0; k < op.new_len; ++k) feed_line(h, scratch, '+', b[op.new_index + k]);
  }
  return true;
}

}  // namespace

std::optional<ChangeList> tree_changes(const RepoView& view, const std::optional<ObjectId>& old_tree,
                                       const std::optional<ObjectId>& new_tree) {
  auto a = tree_of(view.get(), old_tree);
  if (!a) return std::nullopt;
  auto b = tree_of(view.get(), new_tree);
  if (!b) return std::nullopt;
  return diff_trees(view.get(), a->get(), b->get());
}

std::optional<ChangeList> changes_between(const RepoView& view, const std::optional<ObjectId>& start,
                                          const ObjectId& end) {
  std::optional<ObjectId> old_tree;
  if (start) {
    old_tree = tree_id_of_commit(view.get(), *start);
    // Going on with old_tree unset would mean the empty tree and report every file as added.
    if (!old_tree) return std::nullopt;
  }
  auto new_tree = tree_id_of_commit(view.get(), end);
  if (!new_tree) return std::nullopt;
  return tree_changes(view, old_tree, new_tree);
}

std::optional<ChangeList> commit_changes(const RepoView& view, const ObjectId& id) {
  auto commit = commit_by_id(view.get(), id);
  if (!commit) return std::nullopt;
  git_commit* raw = commit->get();
  const unsigned parents = git_commit_parentcount(raw);
  if (parents > 1) return std::nullopt;
  // Stays unset for a root commit, which is thereby compared with the empty tree.
  std::optional<ObjectId> old_tree;
  if (parents == 1) {
    old_tree = tree_id_of_commit(view.get(), to_id(*git_commit_parent_id(raw, 0)));
    if (!old_tree) return std::nullopt;
  }
  return tree_changes(view, old_tree, to_id(*git_commit_tree_id(raw)));
}

std::optional<std::string> text_of(const RepoView& view, const ObjectId& blob, bool regular) {
  if (!regular) return std::nullopt;
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, view.get()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  OdbPtr odb(raw_odb);
  const git_oid oid = to_oid(blob);
  // The header first: a large blob is refused before its content is read.
  size_t size = 0;
  git_object_t type = GIT_OBJECT_INVALID;
  if (git_odb_read_header(&size, &type, raw_odb, &oid) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  // The limit is inclusive: a blob of exactly 1 MiB is still text.
  if (type != GIT_OBJECT_BLOB || size > kMaxTextBlob) return std::nullopt;
  git_odb_object* raw = nullptr;
  if (git_odb_read(&raw, raw_odb, &oid) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  Owned<git_odb_object, git_odb_object_free> object(raw);
  const auto* data = static_cast<const char*>(git_odb_object_data(raw));
  const size_t n = git_odb_object_size(raw);
  // The probe covers offsets 0 to 7999; a NUL at offset 8000 does not make the blob binary.
  if (std::memchr(data, '\0', std::min(n, kBinaryProbe)) != nullptr) return std::nullopt;
  return std::string(data, n);
}

PathsKey paths_key_of(std::span<const FileChange> changes) {
  base::Blake3Hasher h;
  for (const FileChange& c : changes) {
    h.update(std::string_view(&c.kind, 1));
    h.update(c.path);
    h.update(std::string_view("\0", 1));
  }
  const base::Blake3Digest digest = h.finalize();
  PathsKey key = 0;
  // Takes the first eight digest bytes with the lowest first: a digest starting 01 02 and then six
  // zeros gives 0x0201. Fixing the order makes the key independent of the machine's byte order.
  for (int i = 7; i >= 0; --i) key = (key << 8) | digest[static_cast<size_t>(i)];
  return key;
}

std::optional<PatchId> patch_of(const RepoView& view, std::span<const FileChange> changes) {
  if (changes.empty()) return std::nullopt;
  base::Blake3Hasher h;
  for (const FileChange& c : changes) {
    h.update(std::string_view(&c.kind, 1));
    h.update(c.path);
    h.update(std::string_view("\0", 1));
    // A side that does not exist counts as empty text, so an added file is fed as + lines. A side
    // that exists but has no text becomes none and sends the whole file to the ids.
    std::optional<std::string> old_text = std::string();
    std::optional<std::string> new_text = std::string();
    if (c.old) old_text = text_of(view, c.old->blob, c.old->regular);
    if (c.new_) new_text = text_of(view, c.new_->blob, c.new_->regular);
    // The diff gives up, if it does, before any of its lines is hashed.
    const bool by_text = old_text && new_text && feed_text_diff(h, *old_text, *new_text);
    if (!by_text) {
      // The lengths are given explicitly because a string_view built from "\0" alone would be
      // empty. The tag sets the id form apart, and a single zero byte stands for a missing side.
      h.update(std::string_view("\x01ids", 4));
      if (c.old)
        h.update(std::string_view(reinterpret_cast<const char*>(c.old->blob.data()), c.old->blob.size()));
      else
        h.update(std::string_view("\0", 1));
      if (c.new_)
        h.update(std::string_view(reinterpret_cast<const char*>(c.new_->blob.data()), c.new_->blob.size()));
      else
        h.update(std::string_view("\0", 1));
    }
    // Ends the file's record even when nothing was fed after the path, as for a mode change.
    h.update(std::string_view("\xff", 1));
  }
  const base::Blake3Digest digest = h.finalize();
  PatchId id = 0;
  // The same byte order as in paths_key_of, over the first 16 bytes.
  for (int i = 15; i >= 0; --i) id = (id << 8) | digest[static_cast<size_t>(i)];
  return id;
}

}  // namespace quibra::core::repo
