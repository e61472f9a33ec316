/*
 * Decides which files and folders are left out, by two means that work apart. FileFilter::compile
 * checks a configuration and turns its globs, expressions and time limits into a fixed form, which
 * file_filtered and folder_pruned then apply to one entry at a time. VcsIgnoreStack reads ignore
 * files, one frame per folder from the root down, and ignored() searches them from the innermost
 * out, falling back to the repository's exclude file and the user's global one, which is located
 * through git's configuration. The rest turns byte sizes into numbers and back.
 */
#include "core/compare/filter.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/invariant.h"
#include "base/state_file.h"
#include "base/utf8.h"
#include "core/compare/git_config.h"
#include "core/text/regex_syntax.h"
#include "core/vfs/local_fs.h"

namespace quibra::core::filter {

using base::gitignore::Match;
using base::gitignore::Matcher;

std::string FilterError::display() const { return "invalid filter: " + message; }

std::string FilterError::debug() const {
  std::string out = "FilterError(\"";
  for (char c : message) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

// ---- Pattern lists

std::expected<std::optional<Matcher>, std::string> build_override(const std::vector<std::string>& entries,
                                                                  bool negate, bool case_insensitive) {
  // No entries give no matcher, which the filter reads as no rule: an empty include list keeps
  // every file rather than none.
  if (entries.empty()) return std::optional<Matcher>{};
  Matcher m(base::gitignore::Options{.case_insensitive = case_insensitive, .strict = true});
  for (const auto& entry : entries) {
    // An exclude entry is added with "!" in front, so a hit on it comes back as Negated, which
    // negated_match looks for; a hit on an include entry is Plain.
    auto added = m.add_line(negate ? "!" + entry : entry);
    if (!added) return std::unexpected(fmt::format("glob `{}`: {}", entry, added.error()));
  }
  return std::optional<Matcher>(std::move(m));
}

// Owns the RE2 set. UNANCHORED lets an expression match anywhere in the path, so "tmp" hits
// "a/tmpfile".
struct RegexSet::Impl {
  RE2::Set set;
  explicit Impl(const RE2::Options& o) : set(o, RE2::UNANCHORED) {}
};

bool RegexSet::matches(std::string_view text) const {
  if (!impl_) return false;
  return impl_->set.Match(re2::StringPiece(text.data(), text.size()), nullptr);
}

std::expected<std::optional<RegexSet>, std::string> build_regex_set(const std::vector<std::string>& patterns,
                                                                   bool case_insensitive) {
  if (patterns.empty()) return std::optional<RegexSet>{};
  RE2::Options options;
  options.set_case_sensitive(!case_insensitive);
  options.set_log_errors(false);
  // Gives RE2 a budget of 64 MiB; a set that does not fit makes Compile fail, which is reported
  // below.
  options.set_max_mem(64 << 20);
  auto impl = std::make_shared<RegexSet::Impl>(options);
  for (const auto& p : patterns) {
    std::string error;
    // Named as glob errors are, so the user sees which line to fix.
    if (impl->set.Add(regex_syntax::to_re2(p), &error) < 0)
      return std::unexpected(fmt::format("regex `{}`: {}", p, error));
  }
  if (!impl->set.Compile()) return std::unexpected(std::string("regular expression set too large"));
  RegexSet set;
  set.count_ = patterns.size();
  set.impl_ = std::move(impl);
  return std::optional<RegexSet>(std::move(set));
}

// ---- The compiled filter

namespace {

bool time_less(vfs::SystemTime a, vfs::SystemTime b) { return a < b; }

}  // namespace

std::expected<FileFilter, FilterError> FileFilter::compile(const FileFilterConfig& c) {
  auto fail = [](std::string m) { return std::unexpected(FilterError{std::move(m)}); };
  if (c.max_depth && *c.max_depth == 0) return fail("max_depth must be at least 1 (the roots' children)");
  if (c.size_range && c.size_range->start >= c.size_range->end) return fail("size range is empty");
  if (c.modified_range && !time_less(c.modified_range->start, c.modified_range->end))
    return fail("modified-date range is empty");
  if ((c.modified_within_days && *c.modified_within_days == 0) ||
      (c.modified_older_than_days && *c.modified_older_than_days == 0))
    return fail("modified-date days must be at least 1");
  // 30 days within and 7 older-than keep ages from just over 7 days up to 30. With 7 and 7 no time
  // is left in between, so equal values fail too.
  if (c.modified_within_days && c.modified_older_than_days && *c.modified_within_days <= *c.modified_older_than_days)
    return fail("modified-date window is empty (within must exceed older-than)");
  // Read once, so that both cutoffs count back from the same instant. They are fixed when the
  // filter is compiled and do not move while it is kept.
  auto now = std::chrono::system_clock::now();

  FileFilter f;
  auto include = build_override(c.include, false, c.case_insensitive);
  if (!include) return fail(include.error());
  f.include_ = std::move(*include);
  auto exclude = build_override(c.exclude, true, c.case_insensitive);
  if (!exclude) return fail(exclude.error());
  f.exclude_ = std::move(*exclude);
  auto exclude_folders = build_override(c.exclude_folders, true, c.case_insensitive);
  if (!exclude_folders) return fail(exclude_folders.error());
  f.exclude_folders_ = std::move(*exclude_folders);

  auto include_regex = build_regex_set(c.include_regex, c.case_insensitive);
  if (!include_regex) return fail(include_regex.error());
  f.include_regex_ = std::move(*include_regex);
  auto exclude_regex = build_regex_set(c.exclude_regex, c.case_insensitive);
  if (!exclude_regex) return fail(exclude_regex.error());
  f.exclude_regex_ = std::move(*exclude_regex);

  auto cutoff = [&](uint32_t days) {
    // Compared in seconds: a large day count in the clock's own unit overflows.
    auto back = std::chrono::seconds(int64_t{days} * 86400);
    auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
    // A span reaching back past the epoch is cut to it: 200000 days are 17,280,000,000 seconds,
    // more than the clock has counted. Only a span that passes this test is subtracted in the
    // clock's own unit.
    if (since_epoch <= back) return vfs::SystemTime{};
    return now - back;
  };
  if (c.modified_within_days) f.modified_within_cutoff_ = cutoff(*c.modified_within_days);
  if (c.modified_older_than_days) f.older_than_cutoff_ = cutoff(*c.modified_older_than_days);
  f.max_depth_ = c.max_depth;
  f.size_range_ = c.size_range;
  f.modified_range_ = c.modified_range;
  f.ignore_hidden_ = c.ignore_hidden;
  f.ignore_vcs_ = c.ignore_vcs;
  f.follow_links_ = c.follow_links;
  return f;
}

const FileFilter& FileFilter::empty() {
  static const FileFilter filter = [] {
    auto f = compile(FileFilterConfig{});
    QUIBRA_INVARIANT(f.has_value(), "the default filter config always compiles");
    return std::move(*f);
  }();
  return filter;
}

std::shared_ptr<const FileFilter> FileFilter::shared_empty() {
  static const auto shared = std::make_shared<const FileFilter>(empty());
  return shared;
}

namespace {

bool negated_match(const std::optional<Matcher>& m, std::string_view path, bool is_dir) {
  return m && !m->empty() && m->matched(path, is_dir) == Match::Negated;
}

bool hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// Expressions see valid UTF-8; only copy when the path needs repair.
template <class F>
bool with_valid_text(std::string_view path, F&& f) {
  if (base::is_valid_utf8(path)) return f(path);
  std::string fixed = base::to_valid_utf8(path);
  return f(std::string_view(fixed));
}

}  // namespace

// True means the file is left out. Exclusions are tested before includes, so an exclude rule wins
// over an include that matches the same file.
bool FileFilter::file_filtered(std::string_view rel, std::string_view name, const vfs::VfsMetadata& meta) const {
  if (ignore_hidden_ && hidden(name)) return true;
  if (negated_match(exclude_, rel, false)) return true;
  if (exclude_regex_ && with_valid_text(rel, [&](std::string_view t) { return exclude_regex_->matches(t); }))
    return true;
  // Once there is an include glob or expression, a file needs a hit from at least one of the two
  // kinds.
  if (include_ || include_regex_) {
    bool kept = (include_ && include_->matched(rel, false) == Match::Plain) ||
                (include_regex_ && with_valid_text(rel, [&](std::string_view t) { return include_regex_->matches(t); }));
    if (!kept) return true;
  }
  if (size_range_ && !(size_range_->start <= meta.size && meta.size < size_range_->end)) return true;
  // Without a modification time none of the date limits can be judged, and the file stays.
  if (!meta.modified) return false;
  auto t = *meta.modified;
  if (modified_range_ && !(modified_range_->start <= t && t < modified_range_->end)) return true;
  if (modified_within_cutoff_ && t < *modified_within_cutoff_) return true;
  if (older_than_cutoff_ && !(t < *older_than_cutoff_)) return true;
  return false;
}

// Include rules are not asked here, because a folder that fails them may still hold files that
// pass. The expressions are left to file_filtered as well.
bool FileFilter::folder_pruned(std::string_view rel, std::string_view name, const vfs::VfsMetadata&,
                               uint64_t depth) const {
  // With max_depth 1, a folder at depth 1 is pruned: it is itself within the limit, but its
  // children would lie beyond it.
  if (max_depth_ && depth >= *max_depth_) return true;
  if (ignore_hidden_ && hidden(name)) return true;
  if (negated_match(exclude_, rel, true)) return true;
  if (negated_match(exclude_folders_, rel, true)) return true;
  return false;
}

// ---- Paths below a root

std::optional<std::string> relative_below(const vfs::Path& root, const vfs::Path& full) {
  // Slashes at the end of either path do not count: root "/data/" and full "/data/a/" give "a".
  // The root itself gives nothing, and neither does "/database" under "/data", as the byte after
  // the prefix must be '/'. A root of "/" shrinks to length 0, and "/a" then gives "a".
  const std::string& r = root.native();
  const std::string& f = full.native();
  size_t rlen = r.size();
  while (rlen > 0 && r[rlen - 1] == '/') --rlen;
  size_t flen = f.size();
  while (flen > rlen + 1 && f[flen - 1] == '/') --flen;
  if (flen <= rlen + 1 || f.compare(0, rlen, r, 0, rlen) != 0 || f[rlen] != '/') return std::nullopt;
  return f.substr(rlen + 1, flen - rlen - 1);
}

// ---- Ignore files

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// A pattern, a possible "\r" and trailing spaces; longer lines are skipped.
constexpr size_t kMaxIgnoreLine = base::gitignore::kMaxPatternLength + 256;

void add_ignore_line(Matcher& m, std::string_view line, bool first) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (first)
    while (line.starts_with(kBom)) line.remove_prefix(kBom.size());
  (void)m.add_line(line);  // a line the matcher refuses is skipped
}

}  // namespace

Match RootedMatcher::matched(const vfs::Path& full_path, bool is_dir) const {
  // As relative_below, without a copy: a deep tree asks every ignore file
  // above an entry about it.
  const std::string_view r = root.native(), f = full_path.native();
  size_t rlen = r.size();
  while (rlen > 0 && r[rlen - 1] == '/') --rlen;
  size_t flen = f.size();
  while (flen > rlen + 1 && f[flen - 1] == '/') --flen;
  if (flen <= rlen + 1 || f.substr(0, rlen) != r.substr(0, rlen) || f[rlen] != '/') return Match::None;
  return matcher.matched(f.substr(rlen + 1, flen - rlen - 1), is_dir);
}

std::optional<RootedMatcher> load_ignore_matcher(const vfs::Vfs& vfs, const vfs::Path& folder,
                                                 const vfs::Path& file) {
  auto meta = vfs.metadata(file);
  if (!meta || meta->kind != vfs::EntryKind::File) return std::nullopt;
  auto stream = vfs.open_read(file);
  if (!stream) return std::nullopt;
  Matcher m(base::gitignore::Options{.case_insensitive = false, .strict = false});
  // Holds the start of a line that a read cut in two: chunks "*.o\n*.t" and "mp\n" give the lines
  // "*.o" and "*.tmp".
  std::string pending;
  std::string buf(8192, '\0');
  bool first = true;
  bool stop = false;
  auto take_line = [&](std::string_view line) {
    if (!base::is_valid_utf8(line)) {
      // Text that is not UTF-8 ends the reading; rules taken from earlier lines stay in force.
      stop = true;
      return;
    }
    add_ignore_line(m, line, first);
    first = false;
  };
  // A line too long to be a pattern is dropped as it streams by, so that
  // one huge line costs neither memory nor repeated searching.
  bool overlong = false;
  while (!stop) {
    auto n = (*stream)->read(std::as_writable_bytes(std::span(buf.data(), buf.size())));
    if (!n || *n == 0) break;
    std::string_view chunk(buf.data(), *n);
    for (size_t nl; !stop && (nl = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(nl + 1)) {
      if (!overlong && pending.size() + nl <= kMaxIgnoreLine) {
        pending.append(chunk.substr(0, nl));
        take_line(pending);
      } else {
        // A dropped first line still counts as the first, so that a byte order mark on the second
        // is not stripped.
        first = false;
      }
      pending.clear();
      overlong = false;
    }
    if (stop) break;
    // What is left has no newline yet. Beyond the limit its bytes are let go, and the flag stays
    // set across reads until the newline that ends the line.
    if (overlong || pending.size() + chunk.size() > kMaxIgnoreLine) {
      overlong = true;
      pending.clear();
    } else {
      pending.append(chunk);
    }
  }
  // The last line needs no "\n"; a read error keeps what came before it.
  if (!stop && !overlong && !pending.empty()) take_line(pending);
  if (m.empty()) return std::nullopt;
  // Patterns are matched below `folder`, not below the place of the file they came from: rules
  // from .git/info/exclude and the global file thus apply from the root.
  return RootedMatcher{folder, std::move(m)};
}

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string home() { return env("HOME"); }

std::string xdg_config_home() {
  auto x = env("XDG_CONFIG_HOME");
  if (!x.empty()) return x;
  auto h = home();
  return h.empty() ? "" : h + "/.config";
}

// The value of core.excludesFile in one git configuration file; git lets the
// last one in a file win. Quoting, escapes and comments as git reads them.
// A file that is not a regular one (a FIFO would hold a plain open
// forever) is passed over.
std::optional<std::string> excludes_file_in(const std::string& config_path) {
  if (config_path.empty()) return std::nullopt;
  auto bytes = base::state_file::read_bytes(config_path);
  if (!bytes) return std::nullopt;
  std::istringstream in(std::move(*bytes));
  std::optional<std::string> found;
  std::string section;
  std::string line;
  auto lower = [](std::string s) {
    for (auto& ch : s)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
  };
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  };
  while (std::getline(in, line)) {
    std::string_view l = trim(line);
    if (l.empty() || l.front() == '#' || l.front() == ';') continue;
    if (l.front() == '[') {
      auto close = l.find(']');
      if (close == std::string_view::npos) continue;
      std::string_view head = trim(l.substr(1, close - 1));
      // "[core]" or the older "[core.sub]" / `[core "sub"]` forms: only the plain one counts.
      section = lower(std::string(head));
      // A setting may follow its section header on the same line, as in "[core] excludesFile = x".
      l = trim(l.substr(close + 1));
      if (l.empty()) continue;
    }
    if (section != "core") continue;
    auto eq = l.find('=');
    std::string key = lower(std::string(trim(l.substr(0, eq))));
    if (key != "excludesfile" || eq == std::string_view::npos) continue;
    std::string_view raw = trim(l.substr(eq + 1));
    std::string value;
    bool quoted = false;
    for (size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      // Quotes may open and close inside the value, and '#' or ';' starts a comment only outside
      // them. So `"~/a#b" # mine` gives `~/a#b`, the space before the comment being trimmed after
      // the loop.
      if (!quoted && (c == '#' || c == ';')) break;
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      if (c == '\\' && i + 1 < raw.size()) {
        char e = raw[++i];
        value += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e;
        continue;
      }
      value += c;
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.starts_with("~/")) {
      auto h = home();
      // The substring keeps the slash: with HOME=/home/u, "~/x" becomes "/home/u/x". Without a
      // HOME the "~" stays as written.
      if (!h.empty()) value = h + value.substr(1);
    }
    found = value;
  }
  // An empty last value overrides earlier ones in the file, and the caller goes on to the next
  // configuration.
  if (found && found->empty()) return std::nullopt;
  return found;
}

// The configuration files in the order git reads them for core.excludesFile.
std::array<std::string, 4> git_configs() {
  auto h = home();
  auto xdg = xdg_config_home();
  auto system = env("GIT_CONFIG_SYSTEM");
  // An empty string stands for a source that is not set, and both readers of this list skip it.
  return {
      env("GIT_CONFIG_GLOBAL"),
      h.empty() ? "" : h + "/.gitconfig",
      xdg.empty() ? "" : xdg + "/git/config",
      system.empty() ? std::string("/etc/gitconfig") : system,
  };
}

}  // namespace

std::vector<std::string> unreadable_git_configs() {
  std::vector<std::string> out;
  for (const std::string& c : git_configs()) {
    if (c.empty()) continue;
    auto bytes = base::state_file::read_bytes(c);
    // A missing file is normal and says nothing; other failures are reported, because
    // excludes_file_in passes over them in silence.
    if (!bytes && bytes.error().kind != base::IoErrorKind::NotFound)
      out.push_back(fmt::format("git configuration not read: {}", bytes.error().message));
  }
  return out;
}

// The first configuration that names a file wins, and the later ones are not opened. With none,
// the answer is git/ignore below the XDG folder, or nothing when neither XDG_CONFIG_HOME nor HOME
// is set. The path returned need not exist; load_ignore_matcher copes with that.
std::optional<vfs::Path> global_git_ignore_path() {
  auto xdg = xdg_config_home();
  for (const auto& c : git_configs())
    if (auto v = excludes_file_in(c)) return vfs::Path(*v);
  if (xdg.empty()) return std::nullopt;
  return vfs::Path(xdg) / "git" / "ignore";
}

VcsIgnoreStack VcsIgnoreStack::for_root(const vfs::Vfs& vfs, const vfs::Path& root) {
  VcsIgnoreStack s;
  s.exclude_ = load_ignore_matcher(vfs, root, root / ".git" / "info" / "exclude");
  if (auto g = global_git_ignore_path()) {
    // The user's ignore file lies on this machine whatever file system `vfs` serves, so it is read
    // through the local one.
    vfs::LocalFs local;
    if (auto m = load_ignore_matcher(local, root, *g)) s.global_ = std::move(m);
  }
  s.push_dir(vfs, root);
  return s;
}

VcsIgnoreStack VcsIgnoreStack::for_dir_under_root(const vfs::Vfs& vfs, const vfs::Path& root, const vfs::Path& dir) {
  VcsIgnoreStack s = for_root(vfs, root);
  auto rel = relative_below(root, dir);
  if (!rel) return s;
  vfs::Path at = root;
  // For root "/r" and folder "/r/a/b" this adds frames for "/r/a" and "/r/a/b" on top of the
  // root's own. The order matters: ignored() takes the last frame as the innermost.
  for (const auto& part : vfs::Path(*rel)) {
    if (part.empty()) continue;
    at /= part;
    s.push_dir(vfs, at);
  }
  return s;
}

void VcsIgnoreStack::push_dir(const vfs::Vfs& vfs, const vfs::Path& dir) {
  VcsFrame f;
  f.dot_ignore = load_ignore_matcher(vfs, dir, dir / ".ignore");
  f.gitignore = load_ignore_matcher(vfs, dir, dir / ".gitignore");
  frames_.push_back(std::move(f));
}

bool VcsIgnoreStack::ignored(const vfs::Path& path, bool is_dir) const {
  // Tells a decision from silence: a negated pattern is a firm "keep" that ends the search, while
  // no match lets the next matcher speak.
  auto decide = [&](const std::optional<RootedMatcher>& m) -> std::optional<bool> {
    if (!m) return std::nullopt;
    switch (m->matched(path, is_dir)) {
      case Match::Plain: return true;
      case Match::Negated: return false;
      case Match::None: return std::nullopt;
    }
    return std::nullopt;
  };
  // Innermost frames come first, so deeper rules override those above. All .ignore files are asked
  // before any .gitignore, so a .ignore at the root outweighs a .gitignore in a subfolder.
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
    if (auto d = decide(it->dot_ignore)) return *d;
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
    if (auto d = decide(it->gitignore)) return *d;
  if (auto d = decide(exclude_)) return *d;
  if (auto d = decide(global_)) return *d;
  return false;
}

// ---- Byte sizes

std::string quoted_text(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// [+-] digits [. digits] [e [+-] digits], with digits on at least one side of
// the point; no "inf", "nan" or hexadecimal forms.
bool is_decimal(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t whole = digits();
  size_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    frac = digits();
  }
  // "5." and ".5" pass, "." alone does not.
  if (whole + frac == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::expected<uint64_t, std::string> parse_byte_size(std::string_view text) {
  std::string_view trimmed = trim_space(text);
  auto fail = [&] { return std::unexpected(fmt::format("not a size: {} (try 500k, 10M, 2G)", quoted_text(trimmed))); };
  std::string s(trimmed);
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view rest = s;
  // Traced for "10 MiB": lower case gives "10 mib", dropping "ib" leaves "10 m", the letter sets
  // the multiplier to 1048576, and the trimmed "10" gives 10485760. Units are powers of 1024 with
  // or without the "i", so "10MB" is the same size.
  if (rest.ends_with("ib"))
    rest.remove_suffix(2);
  else if (rest.ends_with("b"))
    rest.remove_suffix(1);
  double multiplier = 1;
  if (!rest.empty()) {
    switch (rest.back()) {
      case 'k': multiplier = 1024.0; break;
      case 'm': multiplier = 1024.0 * 1024; break;
      case 'g': multiplier = 1024.0 * 1024 * 1024; break;
      case 't': multiplier = 1024.0 * 1024 * 1024 * 1024; break;
    }
    if (multiplier != 1) rest.remove_suffix(1);
  }
  rest = trim_space(rest);
  if (rest.empty() || !is_decimal(rest)) return fail();
  double value = std::strtod(std::string(rest).c_str(), nullptr);
  if (!std::isfinite(value) || value < 0) return fail();
  double product = value * multiplier;
  constexpr double kTwo64 = 18446744073709551616.0;
  if (!std::isfinite(product) || product > kTwo64) return fail();
  double rounded = std::round(product);
  // Exactly 2^64, such as "16777216T", is one more than the type holds and becomes the largest
  // value; anything above was refused already. Casting it directly would be undefined.
  if (rounded >= kTwo64) return UINT64_MAX;
  return static_cast<uint64_t>(rounded);
}

std::string format_byte_size(uint64_t bytes) {
  static constexpr std::pair<uint64_t, char> kUnits[] = {
      {1ull << 40, 'T'}, {1ull << 30, 'G'}, {1ull << 20, 'M'}, {1ull << 10, 'k'}};
  // Takes the largest unit that divides evenly, so nothing is rounded: 2048 gives "2k", while 1536
  // stays "1536". The size test keeps 0 from becoming "0T".
  for (auto [unit, letter] : kUnits)
    if (bytes >= unit && bytes % unit == 0) return fmt::format("{}{}", bytes / unit, letter);
  return fmt::format("{}", bytes);
}

}  // namespace quibra::core::filter
