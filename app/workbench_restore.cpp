/*
 * Stores the windows, with their tabs and terminal panels, in a JSON state file, reads them back
 * and reshapes the loaded record. The field tables and the read_json and write_json overloads map
 * the types to JSON, and accept brings version 1 and version 2 files into one record shape. save
 * drops empty windows, encodes the rest, keeps an unusable old file aside and then replaces the
 * file; load runs the reading half. The && methods take the record apart, so use what they return
 * and not the object they were called on.
 */
#include "app/workbench_restore.h"

#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/settings_store.h"
#include "base/state_file.h"
#include "base/utf8.h"

namespace quibra::app::settings {
namespace {

const auto kGeometryFields = record("struct WindowGeometry",
                                    field("display_key", &WindowGeometry::display_key, kRequired),
                                    field("window", &WindowGeometry::window, kRequired));

const auto kShellFields =
    record("struct ShellRestore", field("program", &ShellRestore::program), field("args", &ShellRestore::args));

using Term = TerminalRestore;
const auto kTerminalFields =
    record("struct TerminalRestore", field("id", &Term::id), field("key", &Term::key),
           field("shell", &Term::shell, kOmitWhenUnset), field("label", &Term::label),
           field("name", &Term::name, kOmitWhenUnset), field("mouse_to_programs", &Term::mouse_to_programs),
           field("bell_unseen", &Term::bell_unseen), field("for_repository", &Term::for_repository, kOmitWhenUnset),
           field("integration_dir", &Term::integration_dir, kOmitWhenUnset),
           field("scrolled_back", &Term::scrolled_back));

const auto kPanelFields =
    record("struct PanelRestore", field("open", &PanelRestore::open), field("view", &PanelRestore::view),
           field("terminals", &PanelRestore::terminals), field("active_terminal", &PanelRestore::active_terminal),
           field("keys_in_terminal", &PanelRestore::keys_in_terminal),
           field("maximized", &PanelRestore::maximized));

// Used for reading alone; write_json for ExplorerRestore below names the same three keys by hand,
// so a new field has to be added in both places.
const auto kExplorerFields =
    record("struct ExplorerRestore", field("place", &ExplorerRestore::place), field("sort", &ExplorerRestore::sort),
           field("show_all", &ExplorerRestore::show_all));

using Cmp = TabRestore::Compare;
const auto kCompareFields =
    record("struct Compare", field("uri", &Cmp::uri, kRequired), field("stage", &Cmp::stage),
           field("pinned", &Cmp::pinned), field("follows", &Cmp::follows, kOmitWhenUnset));

using Exp = TabRestore::Explore;
const auto kExploreFields =
    record("struct Explore", field("roots", &Exp::roots), field("panels", &Exp::panels), field("focused", &Exp::focused),
           field("pinned", &Exp::pinned), field("closed", &Exp::closed, kOmitWhenUnset));

using Repo = TabRestore::Repository;
const auto kRepositoryFields =
    record("struct Repository", field("path", &Repo::path, kRequired), field("select", &Repo::select),
           field("filter_tip", &Repo::filter_tip), field("first_parent", &Repo::first_parent), field("link", &Repo::link),
           field("pinned", &Repo::pinned));

// Used for reading alone, as the writer leaves out a panel with nothing to restore. A new field
// also needs a line in write_json for WindowRestore.
const auto kWindowFields =
    record("struct WindowRestore", field("tabs", &WindowRestore::tabs), field("active", &WindowRestore::active),
           field("geometry", &WindowRestore::geometry), field("panel", &WindowRestore::panel));

using File = WorkbenchRestoreFile;
// Used for reading alone. The top-level "tabs" and "active" serve version 1 files, which accept
// turns into a single window; write_json does not write them.
const auto kFileFields =
    record("struct WorkbenchRestoreFile", field("version", &File::version), field("written_by", &File::written_by),
           field("written_at", &File::written_at), field("windows", &File::windows),
           field("active_window", &File::active_window), field("tabs", &File::tabs), field("active", &File::active));

// The order must match the alternatives of TabRestore's variant: writing picks the word by
// tab.index(), and read_kind_record switches on the same numbers. If the two orders drift apart,
// tabs are saved under the wrong kind.
constexpr std::array<std::string_view, 3> kKinds{"compare", "explore", "repository"};
constexpr std::string_view kTabName = "internally tagged enum TabRestore";

base::IoResult<std::size_t> read_kind(const json::Value& word) {
  if (word.kind() != json::Kind::String) return json::invalid_type(word, "variant identifier");
  return json::read_variant(word, kKinds);
}

// The kind's record over the tab's members (or its array after the word).
base::IoResult<void> read_kind_record(std::size_t kind, const json::Value& members, TabRestore& out) {
  // The number is an index into kKinds, and whatever is not 0 or 1 is read as a repository, so a
  // fourth kind needs a case of its own. Each record is read into a local and moved over on
  // success, so a failed read leaves out.tab as it was.
  switch (kind) {
    case 0: {
      Cmp c;
      if (auto r = read_record(members, c, kTabReadOptions, kCompareFields); !r) return r;
      out.tab = std::move(c);
      return {};
    }
    case 1: {
      Exp e;
      if (auto r = read_record(members, e, kTabReadOptions, kExploreFields); !r) return r;
      out.tab = std::move(e);
      return {};
    }
    default: {
      Repo rep;
      if (auto r = read_record(members, rep, kTabReadOptions, kRepositoryFields); !r) return r;
      out.tab = std::move(rep);
      return {};
    }
  }
}

}  // namespace

QUIBRA_SETTINGS_RECORD(WindowGeometry, kGeometryFields)
QUIBRA_SETTINGS_RECORD(ShellRestore, kShellFields)
QUIBRA_SETTINGS_RECORD(TerminalRestore, kTerminalFields)
QUIBRA_SETTINGS_RECORD(PanelRestore, kPanelFields)

base::IoResult<void> read_json(const json::Value& value, ExplorerPlace& out, const ReadOptions&) {
  // The place has a JSON form of its own in view::explorer_place, so it is not read through a
  // field table and the read options play no part.
  return json::assign(out, view::explorer_place::from_json(value));
}

base::IoResult<void> read_json(const json::Value& value, ExplorerRestore& out, const ReadOptions& options) {
  return read_record(value, out, options, kExplorerFields);
}

json::Value write_json(const ExplorerRestore& value) {
  json::Value object = json::Value::object();
  object.add("place", view::explorer_place::to_json(value.place));
  object.add("sort", write_json(value.sort));
  object.add("show_all", write_json(value.show_all));
  return object;
}

// The generic lambda needs a pinned member in each alternative; a new kind without one does not
// compile.
bool TabRestore::pinned() const {
  return std::visit([](const auto& t) { return t.pinned; }, tab);
}

// In two steps: find the kind among the members, then read that kind's
// record over the same members, where "kind" is a key it skips.
base::IoResult<void> read_json(const json::Value& value, TabRestore& out, const ReadOptions&) {
  // Filled first and moved to out at the very end, so an error on the way leaves out untouched.
  // The caller's options are not used, since the kinds are read with kTabReadOptions.
  TabRestore tab;
  if (value.kind() == json::Kind::Array) {
    // The array form holds the kind word first and then that kind's fields by position. The word
    // is taken off before the rest is read, otherwise every field would be one place out.
    auto items = value.items();
    if (items.empty()) return json::invalid_length(value, 0, kTabName);
    auto kind = read_kind(items[0]);
    if (!kind) return std::unexpected(std::move(kind.error()));
    json::Value rest = json::Value::array();
    for (const json::Value& item : items.subspan(1)) rest.push(item);
    if (auto r = read_kind_record(*kind, rest, tab); !r) return r;
  } else if (value.kind() == json::Kind::Object) {
    // The loop goes through all members even after the word is found, so that a second "kind" is
    // refused at its own position and does not silently win or lose.
    const json::Member* word = nullptr;
    for (const json::Member& m : value.members()) {
      if (m.key != "kind") continue;
      if (word) return json::fail_at(m.key_position, "duplicate field `kind`");
      word = &m;
    }
    if (!word) return json::missing_field(value, "kind");
    auto kind = read_kind(word->value);
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (auto r = read_kind_record(*kind, value, tab); !r) return r;
  } else {
    return json::invalid_type(value, kTabName);
  }
  out = std::move(tab);
  return {};
}

json::Value write_json(const TabRestore& value) {
  // The kind's own fields are written to a separate object first and then copied behind "kind", so
  // the word comes first in the file.
  json::Value body = std::visit(
      [](const auto& t) {
        using K = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<K, Cmp>) return write_record(t, kCompareFields);
        else if constexpr (std::is_same_v<K, Exp>) return write_record(t, kExploreFields);
        else return write_record(t, kRepositoryFields);
      },
      value.tab);
  json::Value object = json::Value::object();
  object.add("kind", std::string(kKinds[value.tab.index()]));
  for (const json::Member& m : body.members()) object.add(m.key, m.value);
  return object;
}

base::IoResult<void> read_json(const json::Value& value, WindowRestore& out, const ReadOptions& options) {
  return read_record(value, out, options, kWindowFields);
}

json::Value write_json(const WindowRestore& value) {
  json::Value object = json::Value::object();
  object.add("tabs", write_json(value.tabs));
  object.add("active", write_json(value.active));
  object.add("geometry", write_json(value.geometry));
  // A closed, empty panel is the default one: no need to say so.
  if (value.panel.open || !value.panel.terminals.empty()) object.add("panel", write_json(value.panel));
  return object;
}

base::IoResult<void> read_json(const json::Value& value, WorkbenchRestoreFile& out, const ReadOptions& options) {
  return read_record(value, out, options, kFileFields);
}

// Writes the version 2 layout: everything sits inside "windows", and the flat "tabs" and "active"
// of version 1 are left out even if the struct holds them.
json::Value write_json(const WorkbenchRestoreFile& value) {
  json::Value object = json::Value::object();
  object.add("version", write_json(value.version));
  object.add("written_by", write_json(value.written_by));
  if (value.written_at) object.add("written_at", write_json(*value.written_at));
  if (!value.windows.empty()) object.add("windows", write_json(value.windows));
  object.add("active_window", write_json(value.active_window));
  return object;
}

// Keeps the order of the remaining terminals and renumbers the active one. With terminals A, B, C
// and active_terminal 2, dropping A leaves B, C and active_terminal 1. If the active terminal
// itself is dropped, the first remaining one becomes active.
void PanelRestore::retain_terminals(const std::function<bool(const TerminalRestore&)>& keep) {
  std::vector<TerminalRestore> kept;
  std::optional<std::uint64_t> active;
  for (std::size_t i = 0; i < terminals.size(); ++i) {
    if (!keep(terminals[i])) continue;
    // Read before the push_back, when the size of kept is the index this terminal is about to get.
    if (i == active_terminal) active = kept.size();
    kept.push_back(std::move(terminals[i]));
  }
  terminals = std::move(kept);
  active_terminal = active.value_or(0);
  if (!terminals.empty()) return;
  // With no terminals left there is none for the keys to go to.
  keys_in_terminal = false;
  // Nothing is left for the terminal view to show; the log and debug views
  // stay as they were.
  if (view == PanelView::Terminal) *this = PanelRestore{};
}

}  // namespace quibra::app::settings

namespace quibra::app::workbench_restore {

namespace fs = std::filesystem;
using base::IoErrorKind;
using base::IoResult;

namespace {

constexpr std::string_view kNoun = "state file";

// The record a parsed file holds under the version rule, before empty
// windows are dropped; nothing for a version this build does not read.
std::optional<WorkbenchRestore::Loaded> accept(WorkbenchRestoreFile file) {
  WorkbenchRestore::Loaded out;
  out.written_at = file.written_at.value_or("");
  if (file.version == 2) {
    // A version 2 file has to say who wrote it. Without that it counts as unusable, so load
    // returns nothing and the next save or clear keeps it aside.
    if (!file.written_by) return std::nullopt;
    out.writer = *file.written_by;
    out.record = WorkbenchRestore{std::move(file.windows), file.active_window};
    return out;
  }
  // Version 1 knew one flat list of tabs, which becomes one window without geometry or panel. The
  // writer is set to Quit, whatever the file says. active_window is copied unchecked, so later
  // code has to compare it with windows.size() before using it.
  if (file.version == 1) {
    WindowRestore window;
    window.tabs = std::move(file.tabs);
    window.active = file.active;
    out.writer = Writer::Quit;
    out.record.windows.push_back(std::move(window));
    out.record.active_window = file.active_window;
    return out;
  }
  return std::nullopt;
}

// Shared by load and keep_aside_if_unusable, so both agree on which files this build can use. Bad
// JSON and an unknown version look the same to the caller.
std::optional<WorkbenchRestore::Loaded> parse(std::string_view bytes) {
  auto file = settings::deserialize<WorkbenchRestoreFile>(bytes);
  if (!file) return std::nullopt;
  return accept(std::move(*file));
}

// What lies at `path` is about to be replaced or removed: when this build
// could not use it, its bytes are kept under a name of their own first.
IoResult<void> keep_aside_if_unusable(const fs::path& path) {
  auto bytes = base::state_file::read_bytes(path);
  // No file means nothing to keep. Any other read error goes on to keep_aside, because the content
  // is then unknown and must not be overwritten as if it were usable.
  if (!bytes && bytes.error().kind == IoErrorKind::NotFound) return {};
  if (bytes && parse(*bytes)) return {};
  return base::state_file::keep_aside(path, kNoun);
}

// An unset path counts as valid. One bad path in any window makes encode refuse the whole record.
bool paths_are_utf8(const WorkbenchRestore& record) {
  auto valid = [](const std::optional<std::string>& p) { return !p || base::is_valid_utf8(*p); };
  for (const WindowRestore& w : record.windows)
    for (const TerminalRestore& t : w.panel.terminals)
      if (!valid(t.for_repository) || !valid(t.integration_dir)) return false;
  return true;
}

// A window without geometry, or whose geometry names no desktop, matches no key.
bool matches_desktop(const WindowRestore& w, std::string_view key) {
  return w.geometry && w.geometry->window.desktop && *w.geometry->window.desktop == key;
}

}  // namespace

std::string_view writer_name(Writer writer) { return settings::name_of(writer); }

// Gives local time with its UTC offset, such as "2024-05-01T09:30:00.120+02:00". The fraction is
// left out when zero and otherwise has 3, 6 or 9 digits, the fewest that lose nothing: 1,500,000
// ns gives ".001500".
std::string local_time_text(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  auto secs = ns / 1'000'000'000;
  auto frac = ns % 1'000'000'000;
  // Division rounds toward zero, so a time before 1970 leaves a negative remainder. For -0.5 s,
  // secs is 0 and frac -500,000,000; borrowing one second makes them -1 and 500,000,000.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  time_t t = static_cast<time_t>(secs);
  struct tm tm {};
  ::localtime_r(&t, &tm);
  std::string fraction;
  if (frac != 0) {
    if (frac % 1'000'000 == 0)
      fraction = fmt::format(".{:03}", frac / 1'000'000);
    else if (frac % 1'000 == 0)
      fraction = fmt::format(".{:06}", frac / 1'000);
    else
      fraction = fmt::format(".{:09}", frac);
  }
  // tm_gmtoff is in seconds east of UTC. The sign is split off first so that the division and
  // remainder work on a positive number: -12600 gives "-", 210 minutes and so "-03:30".
  long offset = tm.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  long minutes = (offset < 0 ? -offset : offset) / 60;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fraction, sign, minutes / 60, minutes % 60);
}

fs::path workbench_restore_path(const settings_store::SettingsStore& settings) {
  fs::path folder = settings.path().parent_path();
  // A settings path that is a bare file name has an empty parent, and "." then names the current
  // folder explicitly.
  return (folder.empty() ? fs::path(".") : folder) / kWorkbenchFileName;
}

// Returns nothing alike for a missing, unreadable or unusable file and for one whose windows are
// all empty, so a loaded record has at least one window. The file itself is left alone; keeping it
// aside is left to save and clear.
std::optional<WorkbenchRestore::Loaded> WorkbenchRestore::load(const fs::path& path) {
  auto bytes = base::state_file::read_bytes(path);
  if (!bytes) return std::nullopt;
  auto loaded = parse(*bytes);
  if (!loaded) return std::nullopt;
  loaded->record = std::move(loaded->record).without_empty_windows();
  if (loaded->record.windows.empty()) return std::nullopt;
  return loaded;
}

// Builds a version 2 file from a copy of the record. The caller passes the time as text, so the
// same arguments describe the same file.
IoResult<std::string> encode(const WorkbenchRestore& record, Writer writer, std::string_view written_at) {
  // The writer would put U+FFFD in place of bad bytes; a path so changed
  // would name another file.
  if (!paths_are_utf8(record)) return base::io_error(IoErrorKind::InvalidData, "path contains invalid UTF-8 characters");
  WorkbenchRestoreFile file;
  file.version = 2;
  file.written_by = writer;
  file.written_at = std::string(written_at);
  file.windows = record.windows;
  file.active_window = record.active_window;
  return settings::serialize(file);
}

IoResult<void> WorkbenchRestore::save(const fs::path& path, Writer writer) const {
  // save is const, so it copies the windows before the consuming without_empty_windows takes them
  // apart. When none remain the file is removed, so that an older session does not come back on
  // the next load.
  WorkbenchRestore kept = WorkbenchRestore{windows, active_window}.without_empty_windows();
  if (kept.windows.empty()) return clear(path);
  // Encoded before the disk is touched: a path that is not valid UTF-8 ends the save with the old
  // file still in place.
  auto bytes = encode(kept, writer, local_time_text(std::chrono::system_clock::now()));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Has to come before the write, which replaces the old bytes. If they cannot be kept, the save
  // stops here.
  if (auto r = keep_aside_if_unusable(path); !r) return r;
  return base::state_file::write_bytes_atomically(path, *bytes);
}

IoResult<void> clear(const fs::path& path) {
  if (auto r = keep_aside_if_unusable(path); !r) return r;
  // A file that is already gone is the wanted result, so ENOENT counts as success.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return base::errno_error(fmt::format("cannot remove {}", path.string()));
  return {};
}

bool WorkbenchRestore::is_empty() const {
  // Also true when there are no windows at all.
  return std::all_of(windows.begin(), windows.end(), [](const WindowRestore& w) { return w.is_empty(); });
}

std::uint64_t WorkbenchRestore::tab_count() const {
  std::uint64_t n = 0;
  for (const WindowRestore& w : windows) n += w.tabs.size();
  return n;
}

std::uint64_t WorkbenchRestore::terminal_count() const {
  std::uint64_t n = 0;
  for (const WindowRestore& w : windows) n += w.panel.terminals.size();
  return n;
}

WorkbenchRestore WorkbenchRestore::without_empty_windows() && {
  // Worked out before the loop, which moves windows away and would leave nothing reliable to test.
  // An active_window out of range, or one naming an empty window, leaves the default in the
  // result.
  const bool active_kept = active_window < windows.size() && !windows[active_window].is_empty();
  WorkbenchRestore out;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].is_empty()) continue;
    // The size before the push is the window's new index: with windows A, empty, C and
    // active_window 2, the result is A, C and active_window 1.
    if (active_kept && i == active_window) out.active_window = out.windows.size();
    out.windows.push_back(std::move(windows[i]));
  }
  return out;
}

// Resets the whole panel, view and sizes included, and then drops the windows that have nothing
// else to restore.
WorkbenchRestore WorkbenchRestore::without_terminals() && {
  for (WindowRestore& w : windows) w.panel = PanelRestore{};
  return std::move(*this).without_empty_windows();
}

// Gathers the terminals of all windows, in window order, into one panel. The panel's other
// settings come from the active window if it has terminals, otherwise from the first window that
// does.
std::optional<PanelRestore> WorkbenchRestore::terminals_alone() && {
  auto has_terminals = [](const WindowRestore& w) { return !w.panel.terminals.empty(); };
  // One past the last index stands for "none found"; find_if gives the same number when no window
  // has terminals.
  std::size_t source = windows.size();
  if (active_window < windows.size() && has_terminals(windows[active_window])) {
    source = active_window;
  } else {
    source = static_cast<std::size_t>(std::find_if(windows.begin(), windows.end(), has_terminals) - windows.begin());
  }
  if (source == windows.size()) return std::nullopt;

  const PanelRestore& from = windows[source].panel;
  PanelRestore out;
  out.open = from.open;
  out.view = from.view;
  out.keys_in_terminal = from.keys_in_terminal;
  out.maximized = from.maximized;
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < source; ++i) before += windows[i].panel.terminals.size();
  // Shifts the index by the terminals of the windows before the source: if the first window has 2
  // and the second is the source with active_terminal 1, the result is 3. The source has at least
  // one terminal, so size() - 1 cannot wrap, and an index beyond the end is cut to the last
  // terminal.
  out.active_terminal = before + std::min<std::uint64_t>(from.active_terminal, from.terminals.size() - 1);
  for (WindowRestore& w : windows)
    for (TerminalRestore& t : w.panel.terminals) out.terminals.push_back(std::move(t));
  return out;
}

WorkbenchRestore WorkbenchRestore::retain_terminals(const std::function<bool(const TerminalRestore&)>& keep) && {
  // Panels are filtered before the empty windows are dropped, because losing its last terminal can
  // make a window empty.
  for (WindowRestore& w : windows) w.panel.retain_terminals(keep);
  return std::move(*this).without_empty_windows();
}

// Moves the window saved for the given desktop to the front and keeps active_window on the same
// window as before. Without a key or a match the record stays as it is.
void WorkbenchRestore::adopt_for(std::optional<std::string_view> key) {
  if (!key) return;
  std::size_t pick = windows.size();
  // The active window is tried first, so it wins when several windows belong to the desktop;
  // otherwise the first match is taken.
  if (active_window < windows.size() && matches_desktop(windows[active_window], *key)) {
    pick = active_window;
  } else {
    for (std::size_t i = 0; i < windows.size() && pick == windows.size(); ++i)
      if (matches_desktop(windows[i], *key)) pick = i;
  }
  if (pick == windows.size() || pick == 0) return;
  // Rotating just the range up to pick keeps the order of the others, where a swap would not: A,
  // B, C, D with pick 2 becomes C, A, B, D.
  std::rotate(windows.begin(), windows.begin() + static_cast<std::ptrdiff_t>(pick),
              windows.begin() + static_cast<std::ptrdiff_t>(pick) + 1);
  // Follows the move: in that example active_window 2 becomes 0, 0 and 1 become 1 and 2, and 3
  // lies behind the moved range and stays.
  if (active_window == pick)
    active_window = 0;
  else if (active_window < pick)
    ++active_window;
}

}  // namespace quibra::app::workbench_restore
