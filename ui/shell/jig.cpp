/*
 * Lets a test drive the running shell with text lines written to a FIFO whose path comes from an
 * environment variable. A thread splits the input into lines and posts each to the interface
 * thread, where run_line carries it out, for the most part on the active window. A request line
 * looks up a setter by name; it parses the value and usually stores it in a UiRoot field, and the
 * refresh that follows lets the frame pick it up. File choosers are answered by pick lines, which
 * needs native_services_over to have wrapped the native services first. Lines that cannot be
 * carried out are reported on standard error.
 */
#include "ui/shell/jig.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/explorer_roots.h"
#include "app/terminal_caption.h"
#include "base/thread_name.h"
#include "fmt/format.h"
#include "toolkit/window.h"
#include "ui/shell/instance_request.h"
#include "ui/chrome/log_lines.h"
#include "ui/frame/request_codes.h"
#include "ui/places/place_rows.h"
#include "ui/shell/shell.h"
#include "ui/tab_strip/tab_tear_off.h"

namespace quibra::ui::jig {

namespace {

// Builds a setter around a pointer to member, so one function serves each tab field. The text is
// parsed before the field is written, and a refused value leaves the earlier request in place.
RequestSetter tab_field(std::optional<app::TabId> UiRoot::*field) {
  return [field](UiRoot& r, std::optional<std::string_view> value) {
    if (!value) return false;
    auto tab = parse_tab_id(r, *value);
    if (!tab) return false;
    r.*field = *tab;
    return true;
  };
}

// "<tab|active> [folder <path>|branch <name>]": the clean-up to open and
// what it was opened for.
bool set_cleanup_request(UiRoot& r, std::optional<std::string_view> value) {
  if (!value) return false;
  // Without a space find returns npos and substr takes the whole text. For "active folder /a b"
  // the tab is "active", the kind "folder" and the name "/a b": only the first two spaces
  // separate, so a path may contain more.
  const std::string_view tab_text = value->substr(0, value->find(' '));
  auto tab = parse_tab_id(r, tab_text);
  if (!tab) return false;
  view::repository_delete::DeleteEntry entry;
  // With a tab alone the entry keeps its default value, so the clean-up opens for nothing in
  // particular.
  if (tab_text.size() < value->size()) {
    const std::string_view rest = value->substr(tab_text.size() + 1);
    const std::string_view kind = rest.substr(0, rest.find(' '));
    // Refuses a kind with no space after it, as in "active folder"; the name would otherwise start
    // beyond the end of the text.
    if (kind.size() >= rest.size()) return false;
    const std::string name(rest.substr(kind.size() + 1));
    if (kind == "folder")
      entry.value = view::repository_delete::DeleteEntry::Folder{name};
    else if (kind == "branch")
      entry.value = view::repository_delete::DeleteEntry::Branch{name};
    else
      return false;
  }
  r.repository_delete_request = RepoDeleteRequest{*tab, std::move(entry)};
  return true;
}

// Comparing the optional with a literal is false when there is no value, so a missing value is
// refused like an unknown word.
bool set_cleanup_reload(UiRoot& r, std::optional<std::string_view> value) {
  if (value == "refresh")
    r.repository_delete_reload = RepoDeleteReload::AfterRefresh;
  else if (value == "plain")
    r.repository_delete_reload = RepoDeleteReload::Plain;
  else
    return false;
  return true;
}

// A flag takes no value, and even an empty one is refused, which catches a line meant for another
// request.
RequestSetter flag(bool UiRoot::*field) {
  return [field](UiRoot& r, std::optional<std::string_view> value) {
    if (value) return false;
    r.*field = true;
    return true;
  };
}

// Any text; none without one.
RequestSetter text_field(std::function<void(UiRoot&, std::string_view)> set) {
  // An empty value is accepted and differs from a missing one: "request find_text " with its
  // trailing space sets an empty text, without the space it is refused.
  return [set = std::move(set)](UiRoot& r, std::optional<std::string_view> value) {
    if (!value) return false;
    set(r, *value);
    return true;
  };
}

// A number from 0 to `max`.
std::optional<uint8_t> parse_byte(std::string_view text, unsigned max) {
  // from_chars has to use up the whole text, so "", "3x", " 3" and "-1" all give nothing. With max
  // 4, "4" gives 4 and "5" nothing. The cast at the end keeps the value as long as max is at most
  // 255.
  unsigned v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v > max) return std::nullopt;
  return uint8_t(v);
}

// A missing value, a malformed one and one above max are all refused before the field is touched.
RequestSetter byte_field(uint8_t UiRoot::*field, unsigned max) {
  return [field, max](UiRoot& r, std::optional<std::string_view> value) {
    std::optional<uint8_t> v = value ? parse_byte(*value, max) : std::nullopt;
    if (!v) return false;
    r.*field = *v;
    return true;
  };
}

// Reads the whole list before it sends anything, so a mistake in the last event means that none of
// them reaches the window.
bool wheel_events(UiRoot& r, std::optional<std::string_view> value) {
  if (!value || value->empty()) return false;
  std::vector<toolkit::ScrollWheelEvent> events;
  for (std::string_view rest = *value; !rest.empty();) {
    const std::string item(rest.substr(0, rest.find(' ')));
    // Drops the item and the space behind it. The last item has no space, and the minimum keeps
    // the cut from going past the end.
    rest.remove_prefix(std::min(rest.size(), item.size() + 1));
    // Two spaces in a row give an empty item, which is skipped and not taken for a malformed
    // event.
    if (item.empty()) continue;
    float x = 0, y = 0, dx = 0, dy = 0;
    char unit[8] = {}, phase[8] = {};
    int used = 0;
    // Six conversions must succeed, and %n, which is not counted among them, must land on the end
    // of the item, so "1,2,0,-3,lines,moved" passes and "1,2,0,-3,lines,moved!" does not. The
    // width 7 leaves room for the terminator in the 8-byte buffers and just fits "started".
    if (std::sscanf(item.c_str(), "%f,%f,%f,%f,%7[a-z],%7[a-z]%n", &x, &y, &dx, &dy, unit, phase, &used) != 6 ||
        size_t(used) != item.size())
      return false;
    toolkit::ScrollWheelEvent e;
    e.position = {x, y};
    const std::string_view u(unit), p(phase);
    if (u != "lines" && u != "pixels") return false;
    e.delta = {u == "lines" ? toolkit::ScrollDelta::Unit::Lines : toolkit::ScrollDelta::Unit::Pixels, {dx, dy}};
    if (p == "started") e.phase = toolkit::TouchPhase::Started;
    else if (p == "moved") e.phase = toolkit::TouchPhase::Moved;
    else if (p == "ended") e.phase = toolkit::TouchPhase::Ended;
    else return false;
    events.push_back(e);
  }
  // Sent in the order written, since the phases of one gesture build on each other.
  for (const toolkit::ScrollWheelEvent& e : events) r.window().dispatch_input(e);
  return true;
}

}  // namespace

// The table is built on the first call and shared from then on. std::less<> lets run_line look a
// name up by string_view without building a string. A setter returns false to refuse its value,
// and run_line then reports the line.
std::map<std::string, RequestSetter, std::less<>>& requests() {
  static std::map<std::string, RequestSetter, std::less<>> table{
      {"tab_close_request", tab_field(&UiRoot::tab_close_request)},
      {"close_tab_request", tab_field(&UiRoot::close_tab_request)},
      {"detach_request", tab_field(&UiRoot::detach_request)},
      {"reopen_closed_requested", flag(&UiRoot::reopen_closed_requested)},
      {"close_all_requested", flag(&UiRoot::close_all_requested)},
      {"tab_menu_requested", flag(&UiRoot::tab_menu_requested)},
      {"new_window_requested", flag(&UiRoot::new_window_requested)},
      // Freezes a tear-off's ticks, as a hung interface thread would.
      {"tear_off_ticks_stopped",
       [](UiRoot&, std::optional<std::string_view> value) {
         if (value) return false;
         tab_tear_off::stop_ticks();
         return true;
       }},
      {"open_cli_tools_dialog", flag(&UiRoot::cli_tools_dialog_requested)},
      {"uninstall_cli_tools", flag(&UiRoot::cli_tools_removal_requested)},
      {"theme_picker_requested", flag(&UiRoot::theme_picker_requested)},
      // View options, editing, workbench, profile and jump requests.
      {"matching_content_request", byte_field(&UiRoot::matching_content_request, 4)},
      {"editing_command", byte_field(&UiRoot::editing_command, 19)},
      // A byte no request stores is dropped by the frame.
      {"terminal_request", byte_field(&UiRoot::terminal_request, 24)},
      {"highlight_request", byte_field(&UiRoot::highlight_request, 4)},
      {"text_menu_requested", flag(&UiRoot::text_menu_requested)},
      {"text_menu_dismissed", flag(&UiRoot::text_menu_dismissed)},
      {"treat_as_menu_requested", flag(&UiRoot::treat_as_menu_requested)},
      {"matching_items_request", byte_field(&UiRoot::matching_items_request, 5)},
      {"fold_request", byte_field(&UiRoot::fold_request, 3)},
      {"image_diff_request", byte_field(&UiRoot::image_diff_request, 3)},
      {"soft_wrap_requested", flag(&UiRoot::soft_wrap_requested)},
      {"columns_request", byte_field(&UiRoot::columns_request, 2)},
      {"view_reset_requested", flag(&UiRoot::view_reset_requested)},
      {"layout_request", byte_field(&UiRoot::layout_request, 1)},
      {"item_details_request", byte_field(&UiRoot::item_details_request, 3)},
      {"new_explorer_tab_requested", flag(&UiRoot::new_explorer_tab_requested)},
      {"open_repository_requested", flag(&UiRoot::open_repository_requested)},
      {"repository_delete_request", set_cleanup_request},
      {"repository_delete_reload", set_cleanup_reload},
      {"repository_request", byte_field(&UiRoot::repository_request, 8)},
      // "<kind> [new]": explore 0, compare the explorer's folders 1, show in
      // repository 2; "new" asks for a new tab.
      {"location_request",
       [](UiRoot& r, std::optional<std::string_view> value) {
         if (!value) return false;
         const std::string_view kind = value->substr(0, value->find(' '));
         // "2 new" splits into the kind "2" and the rest "new". For "2" alone the rest stays
         // empty, which asks for no new tab.
         const std::string_view rest = kind.size() < value->size() ? value->substr(kind.size() + 1) : "";
         const std::optional<uint8_t> code = parse_byte(kind, 2);
         if (!code || (!rest.empty() && rest != "new")) return false;
         r.session_jump_request = request_codes::SessionJump{request_codes::SessionJumpKind(*code), rest == "new"};
         return true;
       }},
      // "<folder>": the root picker lists the home and the disks in this
      // folder instead of the machine's mount folders.
      {"picker_mount_folder",
       [](UiRoot& r, std::optional<std::string_view> value) {
         if (!value || value->empty()) return false;
         // The folder is copied into the closure because the source is called again after this
         // line's text is gone.
         r.picker_volumes.source = [folder = std::filesystem::path(*value)] {
           const std::array<std::filesystem::path, 1> folders{folder};
           return app::explorer_roots::host_volumes_in(app::terminal_caption::home_folder(), folders);
         };
         // The list read from the earlier source is dropped before the new read, or the picker
         // could go on showing the machine's own disks.
         r.picker_volumes.list.reset();
         r.explorer_picker_read_volumes();
         return true;
       }},
      {"restore_requested", flag(&UiRoot::restore_requested)},
      // Window requests.
      {"theme_picker_requested", flag(&UiRoot::theme_picker_requested)},
      // "<x>,<y>,<dx>,<dy>,<lines|pixels>,<started|moved|ended> ...": wheel
      // events handed to the window in turn, as the platform hands them. A
      // touchpad's gesture, its lift and the momentum after it come as
      // pixels with phases, which a test display's pointer cannot send.
      {"wheel_events", wheel_events},
      // The window's recent frame times, as one line on standard error.
      {"report_frame_stats",
       [](UiRoot& r, std::optional<std::string_view> value) {
         if (value) return false;
         const toolkit::Window::FrameStats f = r.window().frame_stats();
         fmt::print(stderr, "frame stats: {} frames, mean {:.3f} ms, max {:.3f} ms\n", f.frames, f.mean_ms, f.max_ms);
         std::fflush(stderr);
         return true;
       }},
      {"feedback_requested", flag(&UiRoot::feedback_requested)},
      {"about_requested", flag(&UiRoot::about_requested)},
      {"notices_open",
       [](UiRoot& r, std::optional<std::string_view> value) {
         if (value) return false;
         r.open_licenses_dialog(r.window());
         return true;
       }},
      {"update_check_requested", flag(&UiRoot::update_check_requested)},
      {"open_file_manager_dialog", flag(&UiRoot::file_manager_dialog_requested)},
      // The palette's opening text ("", ">" or ":"); none opens it empty.
      {"palette_request",
       [](UiRoot& r, std::optional<std::string_view> value) {
         // A missing value and an empty one come to the same here, so this setter refuses nothing.
         r.palette_request = std::string(value.value_or(""));
         return true;
       }},
      {"panel_toggle_requested", flag(&UiRoot::panel_toggle_requested)},
      {"log_panel_toggle_requested", flag(&UiRoot::log_panel_toggle_requested)},
      {"debug_panel_toggle_requested", flag(&UiRoot::debug_panel_toggle_requested)},
      {"panel_maximize_requested", flag(&UiRoot::panel_maximize_requested)},
      // Opens the bottom panel on the terminal view (a second time: the grid takes the keys).
      {"terminal_panel_requested",
       [](UiRoot& r, std::optional<std::string_view> value) {
         if (value) return false;
         r.toggle_terminal_panel();
         return true;
       }},
      // "<kind> <value>"; the value may be left out for the menu and flags.
      {"sort_request",
       [](UiRoot& r, std::optional<std::string_view> value) {
         if (!value) return false;
         const std::string_view kind_text = value->substr(0, value->find(' '));
         const std::optional<uint8_t> kind = parse_byte(kind_text, 5);
         // Starts at 0 for a value that was left out: "3" stores the pair 3 and 0, "3 7" stores 3
         // and 7. "3 " is refused, because the text after the space is parsed and is empty.
         std::optional<uint8_t> v = uint8_t(0);
         if (kind_text.size() < value->size()) v = parse_byte(value->substr(kind_text.size() + 1), 254);
         if (!kind || !v) return false;
         r.sort_request = std::pair{*kind, *v};
         return true;
       }},
      {"filter_menu_requested", flag(&UiRoot::filter_menu_requested)},
      // An optional page id ("keyboard"); an unknown one keeps the page.
      {"pending_settings_page",
       [](UiRoot& r, std::optional<std::string_view> value) {
         r.pending_settings_page = value ? std::optional<std::string>(*value) : std::nullopt;
         return true;
       }},
      {"profile_save_requested", flag(&UiRoot::profile_save_requested)},
      {"profile_reset_requested", flag(&UiRoot::profile_reset_requested)},
      {"profile_menu_requested", flag(&UiRoot::profile_menu_requested)},
      {"difference_jump", byte_field(&UiRoot::difference_jump, 1)},
      {"selection_action_request",
       [](UiRoot& r, std::optional<std::string_view> value) {
         std::optional<uint8_t> v = value ? parse_byte(*value, 27) : std::nullopt;
         if (!v || *v == 22) return false;
         r.pending_selection_request = *v;
         return true;
       }},
      {"profile_name_input",
       [](UiRoot& r, std::optional<std::string_view> value) {
         if (value) return false;
         r.open_profile_name_prompt();
         return true;
       }},
      {"explorer_op_request", byte_field(&UiRoot::explorer_op_request, request_codes::kExplorerOps - 1)},
      {"find_request", [](UiRoot& r, std::optional<std::string_view> value) {
         // Parsed straight into a byte: from_chars reports 256 and above as out of range, and the
         // check against 5 handles the rest.
         uint8_t code = 0;
         if (!value) return false;
         auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), code);
         if (ec != std::errc() || end != value->data() + value->size() || code > 5) return false;
         r.find_request = code;
         return true;
       }},
      {"queued_menu_command",
       text_field([](UiRoot& r, std::string_view id) { r.queued_menu_command = QueuedMenuCommand{std::string(id), 0}; })},
      {"save_requested", flag(&UiRoot::save_requested)},
      {"save_all_requested", flag(&UiRoot::save_all_requested)},
      {"discard_all_requested", flag(&UiRoot::discard_all_requested)},
      {"undo_replace_all_requested", flag(&UiRoot::undo_replace_all_requested)},
      {"undo_file_operation_requested", flag(&UiRoot::undo_file_operation_requested)},
      {"refresh_requested", flag(&UiRoot::refresh_requested)},
      {"explorer_relist_requested", flag(&UiRoot::explorer_relist_requested)},
      {"swap_requested", flag(&UiRoot::swap_requested)},
      {"move_detection_request",
       [](UiRoot& r, std::optional<std::string_view> value) {
         unsigned v = 0;
         if (!value) return false;
         auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), v);
         if (ec != std::errc() || end != value->data() + value->size() || v > 254) return false;
         r.move_detection_request = uint8_t(v);
         return true;
       }},
      {"find_text", text_field([](UiRoot& r, std::string_view text) { r.find_text = std::string(text); })},
      // A place's lines as a line menu at the window's centre: the menus
      // that carry them have no element of their own yet.
      {"place_menu",
       text_field([](UiRoot& r, std::string_view text) {
         // The menu's action runs after this call has returned, when the text it was given may be
         // gone, so the place is made a path of its own and captured by value.
         const std::filesystem::path place(text);
         const std::vector<Editor> editors = external_apps::installed();
         // Half the viewport each way gives the centre: 800 by 600 opens the menu at 400, 300.
         const toolkit::Size size = r.window().viewport_size();
         r.open_line_menu<PlaceAct>(
             place_rows::place_lines<PlaceAct>("", place, editors, [](PlaceAct act) { return act; }),
             [place](UiRoot& root, const PlaceAct& act, toolkit::Window&) { root.place_act(place, act); },
             {size.width / 2, size.height / 2}, line_menu::pattern("place-menu/{}"));
       })},
      // A keystroke as the keymap writes it ("ctrl-a", "x").
      {"editor_keys",
       [](UiRoot& r, std::optional<std::string_view> value) {
         std::optional<toolkit::Keystroke> k = value ? toolkit::Keystroke::parse(*value) : std::nullopt;
         if (!k) return false;
         const toolkit::Modifiers& m = k->modifiers;
         // A plain one-byte key also carries the text it types: "x" gets the key_char "x", while
         // "ctrl-a" gets none and stays a command. The size counts bytes, so a key name such as
         // "enter" gets no text here either.
         if (k->key.size() == 1 && !m.control && !m.alt && !m.platform) k->key_char = k->key;
         // Queued and not handled at once, so several lines in a row add up to a sequence of keys
         // in the same order.
         r.editor.queued_keys.push_back(std::move(*k));
         return true;
       }},
  };
  return table;
}

// "active" is resolved at the moment the line runs. A number must fill the whole text, so "12"
// gives tab 12 and "12x" nothing. Whether such a tab exists is not checked, so callers have to
// cope with an id that no tab has.
std::optional<app::TabId> parse_tab_id(const UiRoot& root, std::string_view text) {
  if (text == "active") return root.state.tabs().active_tab().id;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return app::TabId{v};
}

namespace {

// The one chooser the pick lines answer.
std::shared_ptr<toolkit::TestNativeServices>& jig_picks() {
  // Null until native_services_over fills it, which is why run_line tests the pointer before it
  // answers a pick.
  static std::shared_ptr<toolkit::TestNativeServices> picks;
  return picks;
}

// Replaces the file chooser alone and forwards the other calls to the real services, which it
// shares ownership of.
class JigNativeServices final : public toolkit::NativeServices {
 public:
  explicit JigNativeServices(std::shared_ptr<toolkit::NativeServices> real) : real_(std::move(real)) {}
  void pick_paths(const toolkit::PickOptions& options,
                  std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override {
    // Stays open until a pick line answers it. The pointer is set by then, because
    // native_services_over creates the chooser before it creates an object of this class.
    jig_picks()->pick_paths(options, std::move(done));
  }
  base::IoResult<void> open_path(const std::filesystem::path& path) override { return real_->open_path(path); }
  base::IoResult<void> open_url(std::string_view url) override { return real_->open_url(url); }
  base::IoResult<void> reveal_path(const std::filesystem::path& path) override { return real_->reveal_path(path); }

 private:
  std::shared_ptr<toolkit::NativeServices> real_;
};

// The line goes through %s as an argument, so a percent sign in it is printed as it stands.
void complain(std::string_view line) { std::fprintf(stderr, "%s\n", fmt::format("jig: {}", line).c_str()); }

// None when there is no shell, when no window is active, or when the active window has no root any
// more.
std::optional<toolkit::Entity<UiRoot>> active_root(toolkit::Application& app) {
  auto shell = AppShell::of(app.app());
  if (!shell || !shell->get().active_window) return std::nullopt;
  return shell->get().root_of(*shell->get().active_window);
}

// Every window's tabs into the file at `path`, written whole through a
// temporary sibling: one line per tab, "<X11 window> <active 0|1> <verdict
// 0|1|2, or - without a comparison> <link as the log shows it>".
void write_tabs(toolkit::Application& app, std::string_view path) {
  auto shell = AppShell::of(app.app());
  if (!shell) return;
  std::string out;
  for (const auto& root : shell->get().window_roots()) {
    UiRoot& r = root.get();
    toolkit::Window* w = app.window(r.window_id());
    // "-" stands in when the window is gone or the platform has no X11 id for it, which keeps the
    // number of columns the same.
    std::string xid = w && w->platform_window().x11_window() ? std::to_string(*w->platform_window().x11_window()) : "-";
    for (const app::Tab& tab : r.state.tabs().tabs()) {
      std::string verdict = "-";
      // Looked up with find, so that writing the list does not create an entry for a tab without a
      // comparison.
      auto it = r.compare_tabs.find(tab.id);
      if (it != r.compare_tabs.end() && it->second.handle)
        verdict = std::to_string(static_cast<int>(verdict_of(*it->second.handle->snapshot())));
      out += fmt::format("{} {} {} {}\n", xid, tab.id == r.state.tabs().active_tab().id ? 1 : 0, verdict,
                         log_lines::uri_line(tab.link));
    }
  }
  // The rename replaces the target in one step, so a test polling the path finds the old list or
  // the new one, never half of one. The temporary file sits beside the target because a rename
  // cannot cross file systems.
  std::string target(path), temp = target + ".tmp";
  if (std::FILE* f = std::fopen(temp.c_str(), "w")) {
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    std::rename(temp.c_str(), target.c_str());
  }
}

}  // namespace

// Without the variable, or with an empty one, the real services come back unwrapped and choosers
// work as usual. The chooser is created only once, so a second call shares it and the pick lines
// still find what is open.
std::shared_ptr<toolkit::NativeServices> native_services_over(std::shared_ptr<toolkit::NativeServices> real) {
  const char* path = std::getenv(kRequestsVariable);
  if (!path || !*path || !real) return real;
  if (!jig_picks()) jig_picks() = std::make_shared<toolkit::TestNativeServices>();
  return std::make_shared<JigNativeServices>(std::move(real));
}

// Runs on the interface thread, as it touches windows and tabs directly. The tabs and pick lines
// come before the check for an active window, since they work without one; the other words need
// it.
void run_line(toolkit::Application& app, std::string_view line) {
  auto root = active_root(app);
  std::string_view word = line.substr(0, line.find(' '));
  // Only the first space separates, so later spaces stay in the rest: "tabs /tmp/a b" writes to
  // "/tmp/a b".
  std::string_view rest = word.size() < line.size() ? line.substr(word.size() + 1) : std::string_view{};
  if (word == "tabs" && !rest.empty()) return write_tabs(app, rest);
  if ((word == "pick" && !rest.empty()) || line == "pick-cancel") {
    // A pick line that comes before its chooser is open is reported and not kept for later, so a
    // test has to wait for the chooser first.
    if (!jig_picks() || jig_picks()->picks.empty()) return complain(line);
    // The answer redraws what it changed.
    app.app().update([&] {
      if (word == "pick")
        jig_picks()->answer_pick(std::vector<std::filesystem::path>{std::filesystem::path(rest)});
      else
        jig_picks()->answer_pick(std::nullopt);
    });
    return;
  }
  if (!root) return complain(line);
  UiRoot& r = root->get();
  // The returns inside this callback leave only the callback, and each of them skips the refresh
  // at its end.
  app.app().update([&] {
    if (word == "link") {
      auto link = app::QuibraURI::parse(rest);
      if (!link) return complain(line);
      r.dispatch_incoming_uri(*link);
    } else if (word == "request") {
      std::string_view name = rest.substr(0, rest.find(' '));
      // No value and an empty value are kept apart, since flags refuse both while text requests
      // accept the empty one.
      std::optional<std::string_view> value;
      if (name.size() < rest.size()) value = rest.substr(name.size() + 1);
      auto it = requests().find(name);
      // The name is checked first, so the setter is called only through a valid iterator. A
      // refused value is reported in the same way as an unknown name.
      if (it == requests().end() || !it->second(r, value)) return complain(line);
    } else if (word == "close") {
      app.request_close(r.window_id());
      // Returns ahead of the refresh, as there is no stored request for the window to take up.
      return;
    } else if (word == "quit") {
      r.window().dispatch_action("menu::Quit");
      return;
    } else {
      return complain(line);
    }
    // Setters mostly just store a value; the refresh brings on the frame that acts on it.
    r.refresh();
  });
}

// Owns the descriptors and the thread that reads from them. The -1 defaults mark what was never
// opened, so the destructor also cleans up after a start that failed halfway.
struct Jig::Inner {
  int fifo = -1;
  // A pipe for ending the thread: it polls the first end, and the destructor writes to the second.
  int stop[2] = {-1, -1};
  std::jthread thread;
  ~Inner() {
    // The thread waits in poll without a time limit, and this byte is what wakes it. The join has
    // to come before the closes, or the thread could go on polling descriptor numbers that are
    // closed or already reused.
    if (stop[1] >= 0) (void)::write(stop[1], "x", 1);
    if (thread.joinable()) thread.join();
    for (int fd : {fifo, stop[0], stop[1]})
      if (fd >= 0) ::close(fd);
  }
};

Jig::~Jig() = default;

// Gives null when the variable is unset or empty, when the path is not a FIFO that can be opened,
// or when the pipe or the thread cannot be made. The application must outlive the result, because
// the thread and the lines it posts hold plain pointers to it.
std::unique_ptr<Jig> start(toolkit::Application& app) {
  const char* path = std::getenv(kRequestsVariable);
  if (!path || !*path) return nullptr;
  // Read and write, so that the FIFO always has a writer and a reader never
  // sees an end between the test's writers.
  int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Checks the open descriptor and not the path, so what is tested is the very thing the thread
  // will read.
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  auto inner = std::make_shared<Jig::Inner>();
  // From here on Inner owns the descriptor, so the later early returns need no close of their own.
  inner->fifo = fd;
  if (::pipe2(inner->stop, O_CLOEXEC) != 0) return nullptr;
  toolkit::Platform* platform = &app.platform();
  toolkit::Application* application = &app;
  // Captures the descriptors and not Inner. A shared pointer held by the thread would keep Inner
  // alive, and the destructor that stops the thread would never run.
  auto started = base::start_thread("quibra-jig", [fd, stop = inner->stop[0], platform, application] {
    // Holds the unfinished line from one read to the next, as a read can end anywhere in a line.
    std::string pending;
    bool skipping = false;  // the rest of a line that was too long
    char buf[1024];
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
      // Waits without a time limit. A failed poll, such as one interrupted by a signal, is simply
      // repeated.
      if (::poll(fds, 2, -1) < 0) continue;
      // Looked at before the FIFO, so a stop wins over input that is still waiting.
      if (fds[1].revents) return;
      ssize_t n = ::read(fd, buf, sizeof buf);
      // The descriptor does not block, so a read may find nothing even after poll; the loop then
      // waits again.
      if (n <= 0) continue;
      pending.append(buf, size_t(n));
      // One read may bring several lines: "close\ntabs /t" posts "close" and keeps "tabs /t" until
      // its newline arrives.
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        // The first newline after an overlong start ends that line. Its tail is dropped, the flag
        // is cleared, and the next line is taken normally.
        if (std::exchange(skipping, false)) continue;
        // The line is copied into the callback, which runs later on the interface thread.
        // Callbacks are posted in the order the lines were read.
        platform->post([application, line] { run_line(*application, line); });
      }
      // Tested after the complete lines are taken out, so it measures only an unfinished line and
      // bounds what is kept while no newline comes.
      if (pending.size() > kMaxLine) {
        // Reported once, with its first kMaxLine bytes; further overflows of the same line are
        // cleared without a message.
        if (!skipping) complain(pending.substr(0, kMaxLine));
        skipping = true;
        pending.clear();
      }
    }
  });
  if (!started) return nullptr;
  // Handed over only after a successful start, so the join in the destructor applies to a thread
  // that really runs.
  inner->thread = std::move(*started);
  return std::make_unique<Jig>(inner);
}

}  // namespace quibra::ui::jig
