#pragma once
// The compiled form of a FileFilterConfig, answering entry by entry whether a
// file is left out and whether a folder is pruned with its whole subtree; the
// stack of version-control ignore files met on the way down a scan; and the
// byte-size texts of the filter editors.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gitignore.h"
#include "core/compare/filter_config.h"
#include "core/vfs/vfs.h"

namespace re2 {
class RE2;
}

namespace quibra::core::filter {

struct FilterError {
  std::string message;
  // "invalid filter: {}"
  std::string display() const;
  // FilterError("...")
  std::string debug() const;
  bool operator==(const FilterError&) const = default;
};

// Expressions matched anywhere in a text (linear time, whatever the pattern).
class RegexSet {
 public:
  bool matches(std::string_view text) const;
  size_t size() const { return count_; }

 private:
  friend std::expected<std::optional<RegexSet>, std::string> build_regex_set(const std::vector<std::string>&,
                                                                            bool);
  struct Impl;
  std::shared_ptr<const Impl> impl_;
  size_t count_ = 0;
};

// One list of globs as gitignore lines; with `negate`, each entry gets "!" in
// front so that a match of any of them is a negated match. Empty list: none.
std::expected<std::optional<base::gitignore::Matcher>, std::string> build_override(
    const std::vector<std::string>& entries, bool negate, bool case_insensitive);

// Empty list: none. A refused expression gives the engine's own description.
std::expected<std::optional<RegexSet>, std::string> build_regex_set(const std::vector<std::string>& patterns,
                                                                   bool case_insensitive);

class FileFilter {
 public:
  static std::expected<FileFilter, FilterError> compile(const FileFilterConfig& config);
  // Leaves nothing out.
  static const FileFilter& empty();
  static std::shared_ptr<const FileFilter> shared_empty();

  // `rel_path` is relative to the side's root, "/"-separated.
  bool file_filtered(std::string_view rel_path, std::string_view name, const vfs::VfsMetadata& meta) const;
  // `depth`: the roots' children are at 1.
  bool folder_pruned(std::string_view rel_path, std::string_view name, const vfs::VfsMetadata& meta,
                     uint64_t depth) const;

  bool ignore_vcs() const { return ignore_vcs_; }
  bool ignore_hidden() const { return ignore_hidden_; }
  bool follow_links() const { return follow_links_; }
  std::optional<uint64_t> max_depth() const { return max_depth_; }

 private:
  std::optional<uint64_t> max_depth_;
  std::optional<Range<uint64_t>> size_range_;
  std::optional<base::gitignore::Matcher> include_;
  std::optional<base::gitignore::Matcher> exclude_;
  std::optional<base::gitignore::Matcher> exclude_folders_;
  std::optional<RegexSet> include_regex_;
  std::optional<RegexSet> exclude_regex_;
  std::optional<vfs::SystemTime> modified_within_cutoff_;
  std::optional<vfs::SystemTime> older_than_cutoff_;
  std::optional<Range<vfs::SystemTime>> modified_range_;
  bool ignore_hidden_ = false;
  bool ignore_vcs_ = false;
  bool follow_links_ = false;
};

// The path of `full` below `root`, "/"-separated, without a trailing
// separator; none when `full` is `root` itself or not below it.
std::optional<std::string> relative_below(const vfs::Path& root, const vfs::Path& full);

// A gitignore matcher and the folder its patterns are relative to.
struct RootedMatcher {
  vfs::Path root;
  base::gitignore::Matcher matcher;
  base::gitignore::Match matched(const vfs::Path& full_path, bool is_dir) const;
};

// One ignore file of `folder` read through the provider, leniently; none when
// it is missing, not a regular file or holds no pattern.
std::optional<RootedMatcher> load_ignore_matcher(const vfs::Vfs& vfs, const vfs::Path& folder,
                                                 const vfs::Path& file);

// The user's global git ignore file as git would locate it, read from the
// local disk; none when absent or empty. Reads git's configuration files as
// data and runs nothing.
std::optional<vfs::Path> global_git_ignore_path();

struct VcsFrame {
  std::optional<RootedMatcher> dot_ignore;  // ".ignore"
  std::optional<RootedMatcher> gitignore;   // ".gitignore"
};

// The ignore files from the scan root down to the folder being scanned.
// Owned by one scan on one thread.
class VcsIgnoreStack {
 public:
  static VcsIgnoreStack for_root(const vfs::Vfs& vfs, const vfs::Path& root);
  static VcsIgnoreStack for_dir_under_root(const vfs::Vfs& vfs, const vfs::Path& root, const vfs::Path& dir);

  void push_dir(const vfs::Vfs& vfs, const vfs::Path& dir);
  void pop() { frames_.pop_back(); }
  size_t depth() const { return frames_.size(); }

  // `path` is the entry's full provider path.
  bool ignored(const vfs::Path& path, bool is_dir) const;

 private:
  std::vector<VcsFrame> frames_;
  std::optional<RootedMatcher> exclude_;
  std::optional<RootedMatcher> global_;
};

// "10M", "1.5k", "300 kB", "2GiB": powers of 1024, rounded to the byte.
std::expected<uint64_t, std::string> parse_byte_size(std::string_view text);
// The shortest exact form: "1k", "1536", "3G".
std::string format_byte_size(uint64_t bytes);
// A typed text as messages quote it: in double quotes, with quotes,
// backslashes and control characters escaped.
std::string quoted_text(std::string_view s);

}  // namespace quibra::core::filter
