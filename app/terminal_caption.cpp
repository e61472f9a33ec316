/*
 * Turns plain facts about a terminal into what its tab shows: a caption with its source, a folder
 * text, status lines and a mark. Folders are compared component by component through parts_of, and
 * caption hands an idle terminal's folder to folder_name. The home folder is an argument
 * throughout, so a caller fetches it with home_folder first and passes it in.
 */
#include "app/terminal_caption.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include "base/utf8.h"
#include "core/vfs/vfs_path.h"

namespace quibra::app::terminal_caption {
namespace {

namespace fs = std::filesystem;

// The result views the caller's characters and must not outlive them. For "  build " a is 2 and b
// is 6, so the 5 characters of "build" remain.
std::string_view trimmed(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(a, b - a + 1);
}

// Folds a missing text and one of only whitespace into nullopt, so caption can fall through to its
// next source with a single test.
std::optional<std::string> non_blank(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string_view t = trimmed(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Components without empty ones and ".", so "/home/ann/" equals "/home/ann".
std::vector<std::string> parts_of(const fs::path& p) {
  std::vector<std::string> out;
  // Iterating "/home/ann/" yields "/", "home", "ann" and an empty last part, which is dropped
  // here. The comparison is purely lexical: ".." stays a component and symlinks are not resolved.
  for (const auto& part : p)
    if (!part.empty() && part != ".") out.push_back(part.native());
  return out;
}

// The components of `folder` after those of `home`, or none when it is not inside.
std::optional<std::vector<std::string>> inside(const fs::path& folder, const fs::path& home) {
  std::vector<std::string> f = parts_of(folder);
  std::vector<std::string> h = parts_of(home);
  // The size test must come first, because std::equal reads as many elements of f as h has. Whole
  // components are compared, so "/home/annex" is not inside "/home/ann".
  if (h.size() > f.size() || !std::equal(h.begin(), h.end(), f.begin())) return std::nullopt;
  return std::vector<std::string>(f.begin() + static_cast<std::ptrdiff_t>(h.size()), f.end());
}

std::string shown(const fs::path& p) { return core::vfs::lossy_text(p.native()); }

}  // namespace

std::optional<fs::path> home_folder() {
  const char* env = std::getenv("HOME");
  if (env && *env && fs::path(env).is_absolute()) return fs::path(env);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, hence the fallback size.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // A user without an entry gives return value 0 with found left null, so both are tested. pw_dir
  // points into buf, and the returned path copies it before buf goes away.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir ||
      !*found->pw_dir)
    return std::nullopt;
  return fs::path(found->pw_dir);
}

std::string folder_name(const fs::path& folder, const std::optional<fs::path>& home) {
  // Tested before the root, so a home folder of "/" is shown as "~".
  if (home && parts_of(folder) == parts_of(*home)) return "~";
  std::vector<std::string> parts = parts_of(folder);
  // A path without components, such as ".", is shown as it was given, since parts.back() needs at
  // least one.
  if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return shown(folder);
  return core::vfs::lossy_text(parts.back());
}

std::string folder_path(const fs::path& folder, const std::optional<fs::path>& home) {
  if (home) {
    if (auto rest = inside(folder, *home)) {
      if (rest->empty()) return "~";
      std::string out = "~";
      for (const auto& part : *rest) out += "/" + part;
      return core::vfs::lossy_text(out);
    }
  }
  return shown(folder);
}

std::pair<std::string, CaptionSource> caption(const CaptionFacts& facts) {
  if (auto name = non_blank(facts.name)) return {*name, CaptionSource::Name};
  // A busy terminal never shows its folder: without a usable title it falls to the label. An idle
  // one ignores both titles.
  if (facts.busy) {
    if (auto title = non_blank(facts.program_title)) return {*title, CaptionSource::Program};
    if (auto title = non_blank(facts.terminal_title)) return {*title, CaptionSource::Title};
  } else if (facts.folder) {
    return {folder_name(*facts.folder, facts.home), CaptionSource::Folder};
  }
  // The label is the last resort and is passed on untrimmed, even when blank.
  return {facts.label, CaptionSource::Label};
}

std::optional<BlockedOn> blocked_on_from_word(std::string_view word) {
  if (word == "permission") return BlockedOn::Permission;
  if (word == "question") return BlockedOn::Question;
  if (word == "auth") return BlockedOn::SignIn;
  return std::nullopt;
}

std::vector<std::string> status_lines(const StatusFacts& facts) {
  std::string who = facts.program.value_or("The program");
  std::string first;
  switch (facts.state) {
    case StatusState::AtRest: first = fmt::format("{} is at rest", who); break;
    case StatusState::Working: first = fmt::format("{} is working", who); break;
    case StatusState::Done: first = fmt::format("{} is done", who); break;
    case StatusState::Failed: first = fmt::format("{} failed", who); break;
    case StatusState::Waiting:
      // Comparing an empty optional with a value is false, so a missing reason ends in the general
      // "waiting on you".
      if (facts.blocked_on == BlockedOn::Permission) {
        first = fmt::format("{} is waiting for your permission", who);
      } else if (facts.blocked_on == BlockedOn::Question) {
        first = fmt::format("{} is waiting for your answer", who);
      } else if (facts.blocked_on == BlockedOn::SignIn) {
        first = fmt::format("{} is waiting for you to sign in", who);
      } else {
        first = fmt::format("{} is waiting on you", who);
      }
      break;
  }
  // Progress is dropped in the other states, so a finished program with 40 reads "is done" without
  // a number.
  if (facts.progress && (facts.state == StatusState::Working || facts.state == StatusState::Waiting))
    first += fmt::format(", {} %", int{*facts.progress});
  std::vector<std::string> lines{std::move(first)};
  if (facts.message && !facts.message->empty()) {
    const std::string& m = *facts.message;
    size_t chars = 0;
    size_t cut = m.size();
    // Counts characters by their first bytes and cuts only at such a byte, so no UTF-8 sequence is
    // split. With 100 two-byte characters, chars reaches 96 at i = 192 and the cut falls there;
    // with exactly 96, cut stays at the end and nothing is shortened.
    for (size_t i = 0; i < m.size(); ++i) {
      if (base::is_utf8_continuation(m[i])) continue;
      if (chars == kMessageChars) {
        cut = i;
        break;
      }
      ++chars;
    }
    // The ellipsis comes on top of the limit, so a shortened message has 97 characters.
    lines.push_back(cut < m.size() ? m.substr(0, cut) + "\xE2\x80\xA6" : m);
  }
  return lines;
}

TabMark tab_mark(bool busy, LastCommand last, std::optional<StatusState> status) {
  if (status == StatusState::Waiting) return TabMark::Waiting;
  // Outranks every status but Waiting, so a program reporting Working still shows Failed after a
  // failed command.
  if (last.kind == LastCommand::Kind::Failed) return TabMark::Failed;
  // busy counts only without a status; once a program reports one, that report decides.
  if (!status) {
    if (busy) return TabMark::Working;
    return last.kind == LastCommand::Kind::None ? TabMark::Idle : TabMark::Done;
  }
  switch (*status) {
    case StatusState::Working: return TabMark::Working;
    case StatusState::Failed: return TabMark::Failed;
    case StatusState::Done: return TabMark::Done;
    // At rest says nothing about an outcome, so the last command chooses between Idle and Done.
    case StatusState::AtRest: return last.kind == LastCommand::Kind::None ? TabMark::Idle : TabMark::Done;
    case StatusState::Waiting: return TabMark::Waiting;
  }
  return TabMark::Idle;
}

}  // namespace quibra::app::terminal_caption
