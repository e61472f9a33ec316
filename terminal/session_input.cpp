// What the interface does with a running session: input, the view,
// requests to the shell, events and questions about the shell.
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "terminal/foreground.h"
#include "terminal/session.h"
#include "terminal/untrusted.h"

namespace quibra::terminal {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::client::HostLink;

namespace {

// A hosted session answers from the host's latest word this young, and
// otherwise asks and answers "cannot tell" at once: frames never wait on a host.
constexpr auto kForegroundFresh = 250ms;

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
// The answer to a program's status query (ESC "]7501;?" ST).
constexpr std::string_view kStatusAnswer = "\x1b]7501;?\x1b\\";

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::string path_text(const fs::path& p) { return p.string(); }

// Writes the request file through a part file no one else can have made,
// then moves it in place without replacing anything.
bool write_request_file(const fs::path& dir, std::uint64_t n, std::string_view text) {
  base::UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return false;
  const std::string part = fmt::format("{:012}.part", n);
  const std::string req = fmt::format("{:012}.req", n);
  base::UniqueFd fd(::openat(folder.get(), part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  bool ok = true;
  for (std::size_t at = 0; ok && at < text.size();) {
    const ssize_t w = ::write(fd.get(), text.data() + at, text.size() - at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else at += static_cast<std::size_t>(w);
  }
  ok = ok && ::close(fd.release()) == 0;
  ok = ok && ::renameat2(folder.get(), part.c_str(), folder.get(), req.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok) ::unlinkat(folder.get(), part.c_str(), 0);
  return ok;
}

std::optional<bool> idle_of(const host::Foreground& fg) {
  switch (fg.front) {
    case host::Foreground::Front::Shell: return true;
    case host::Foreground::Front::Other: return false;
    case host::Foreground::Front::Undetermined: return std::nullopt;
  }
  return std::nullopt;
}

// The host's answer when fresh; else a question, waited on briefly. A host
// that left the last question unanswered is not waited on again until the
// question is due anew, so a stuck host costs the interface one short wait
// now and then.
std::optional<host::Foreground> hosted_foreground(HostLink& link,
                                                  std::optional<std::chrono::steady_clock::time_point>& asked) {
  if (auto fg = link.recent_foreground(kForegroundFresh)) return fg;
  const auto now = std::chrono::steady_clock::now();
  if (asked && now - *asked < kForegroundFresh) return std::nullopt;
  asked = now;
  return link.foreground();
}

}  // namespace

std::string paste_bytes(std::string_view text, bool bracketed) {
  std::string out(text);
  replace_all(out, "\r\n", "\r");
  for (char& c : out)
    if (c == '\n') c = '\r';
  if (!bracketed) return out;
  for (std::size_t at = out.find(kPasteEnd); at != std::string::npos; at = out.find(kPasteEnd, at))
    out.erase(at, kPasteEnd.size());
  return std::string(kPasteStart) + out + std::string(kPasteEnd);
}

void TerminalSession::input(std::string_view bytes) {
  {
    std::lock_guard lock(s_->terminal->mutex);
    auto& history = s_->terminal->terminal.history();
    history.set_selection(std::nullopt);
    history.set_offset(0);
  }
  write(bytes);
}

void TerminalSession::send_enter() { input("\r"); }

void TerminalSession::inject(std::string_view text) {
  bool bracketed = false;
  {
    std::lock_guard lock(s_->terminal->mutex);
    bracketed = s_->terminal->terminal.modes().bracketed_paste;
  }
  input(paste_bytes(text, bracketed));
}

void TerminalSession::paste(std::string_view text) {
  s_->input_count->fetch_add(1, std::memory_order_relaxed);
  inject(text);
}

bool TerminalSession::send_key(const KeyInput& key) {
  KeyModes modes;
  {
    std::lock_guard lock(s_->terminal->mutex);
    modes.app_cursor = s_->terminal->terminal.modes().app_cursor;
  }
  modes.alt_sends_escape = true;
  modes.alt_text = true;
  auto bytes = keys::encode_key(key, modes);
  if (!bytes) return false;
  s_->input_count->fetch_add(1, std::memory_order_relaxed);
  input(*bytes);
  return true;
}

bool TerminalSession::send_mouse(MouseEventKind kind, std::optional<std::uint8_t> button, MouseCell cell,
                                 MouseModifiers modifiers) {
  auto bytes = mouse::encode_mouse(kind, button, cell, modifiers, mouse_modes());
  if (!bytes) return false;
  write(*bytes);
  return true;
}

MouseModes TerminalSession::mouse_modes() const {
  std::lock_guard lock(s_->terminal->mutex);
  const auto& m = s_->terminal->terminal.modes();
  return {.report_clicks = m.mouse_click,
          .report_drag = m.mouse_drag,
          .report_motion = m.mouse_motion,
          .utf8 = m.utf8_mouse,
          .sgr = m.sgr_mouse};
}

void TerminalSession::resize(GridSize size) {
  if (size == s_->size) return;
  s_->size = size;
  {
    std::lock_guard lock(s_->terminal->mutex);
    s_->terminal->terminal.resize(size.columns, size.lines);
  }
  if (auto* local = std::get_if<session::LocalLink>(&s_->link)) {
    local->queue->post(session::loop_message::Resize{size.window()});
  } else {
    const host::SizeRecord record{size.columns, size.lines, size.cell_width, size.cell_height};
    std::get<HostLink>(s_->link).post(host::client::outgoing::Resize{record.encode()});
  }
}

void TerminalSession::scroll(Scroll scroll) {
  std::lock_guard lock(s_->terminal->mutex);
  auto& t = s_->terminal->terminal;
  auto& history = t.history();
  const auto offset = static_cast<std::int64_t>(history.offset());
  std::int64_t to = offset;
  switch (scroll.kind) {
    case Scroll::Kind::Delta: to = offset + scroll.lines; break;
    case Scroll::Kind::PageUp: to = offset + t.lines(); break;
    case Scroll::Kind::PageDown: to = offset - t.lines(); break;
    case Scroll::Kind::Top: to = static_cast<std::int64_t>(history.size()); break;
    case Scroll::Kind::Bottom: to = 0; break;
  }
  history.set_offset(static_cast<std::size_t>(std::max<std::int64_t>(to, 0)));
}

std::uint32_t TerminalSession::scrolled_back() const {
  std::lock_guard lock(s_->terminal->mutex);
  return static_cast<std::uint32_t>(s_->terminal->terminal.history().offset());
}

namespace {
GridPoint grid_point(const emulator::Terminal& t, ViewPoint p) {
  const int row = std::min<int>(p.row, t.lines() - 1);
  const int column = std::min<int>(p.column, t.columns() - 1);
  return {row - static_cast<int>(t.history().offset()), column, p.cell_side};
}
}  // namespace

void TerminalSession::begin_selection(SelectionKind kind, ViewPoint point) {
  std::lock_guard lock(s_->terminal->mutex);
  auto& t = s_->terminal->terminal;
  const GridPoint at = grid_point(t, point);
  t.history().set_selection(Selection{kind, at, at});
}

void TerminalSession::extend_selection(ViewPoint point) {
  std::lock_guard lock(s_->terminal->mutex);
  auto& t = s_->terminal->terminal;
  auto selection = t.history().selection();
  if (!selection) return;
  selection->end = grid_point(t, point);
  t.history().set_selection(selection);
}

std::optional<std::string> TerminalSession::selection_text() const {
  std::lock_guard lock(s_->terminal->mutex);
  const auto& t = s_->terminal->terminal;
  const auto& selection = t.history().selection();
  if (!selection) return std::nullopt;
  auto cells = [&t](int line) { return t.line_cells(line); };
  auto range = selection::range(*selection, t.columns(), cells);
  if (!range) return std::nullopt;
  std::string text = selection::text(*range, t.columns(), cells);
  if (text.empty()) return std::nullopt;
  return text;
}

void TerminalSession::clear() {
  std::lock_guard lock(s_->terminal->mutex);
  s_->terminal->terminal.clear_keeping_cursor_line();
}

bool TerminalSession::listens_for_requests() const {
  return s_->requests.kind != RequestRoute::Kind::None && s_->tracker->requests_word() && s_->exit.running();
}

bool TerminalSession::change_directory_in_place(const fs::path& folder) {
  return request(RequestKind::Cd, folder, std::nullopt);
}

bool TerminalSession::insert_path_in_place(const fs::path& folder, const std::optional<fs::path>& path) {
  return request(RequestKind::Insert, folder, path);
}

bool TerminalSession::run_path_in_place(const fs::path& folder, const std::optional<fs::path>& path) {
  return request(RequestKind::Run, folder, path);
}

bool TerminalSession::request(RequestKind kind, const fs::path& folder, const std::optional<fs::path>& path) {
  const RequestRoute& route = s_->requests;
  if (route.kind == RequestRoute::Kind::None) return false;
  if (!s_->tracker->requests_word() || !s_->exit.running()) return false;
  if (!s_->tracker->integrated() || !s_->tracker->at_prompt()) return false;

  const std::string folder_text = path_text(folder);
  std::string bytes;
  if (route.kind == RequestRoute::Kind::Keys) {
    std::optional<std::string> keys;
    if (kind == RequestKind::Cd) {
      keys = integration::change_directory_bytes(folder_text);
    } else {
      if (!path) return false;
      const std::string path_str = path_text(*path);
      keys = kind == RequestKind::Insert ? integration::insert_path_bytes(folder_text, path_str)
                                         : integration::run_path_bytes(folder_text, path_str);
    }
    if (!keys) return false;
    bytes = std::move(*keys);
  } else {
    std::optional<std::string> path_str;
    if (path) path_str = path_text(*path);
    auto text = integration::request_file_text(kind, folder_text,
                                               path_str ? std::optional<std::string_view>(*path_str) : std::nullopt);
    if (!text) return false;
    const std::uint64_t n = s_->next_request.fetch_add(1, std::memory_order_relaxed);
    if (!write_request_file(route.dir, n, *text)) return false;
    bytes = route.wake_keys;
  }
  if (kind == RequestKind::Run) s_->input_count->fetch_add(1, std::memory_order_relaxed);
  input(bytes);
  return true;
}

std::vector<TerminalEvent> TerminalSession::poll_events() {
  std::vector<TerminalEvent> out;
  for (auto& outcome : s_->tracker->take_finished()) out.emplace_back(terminal_event::CommandFinished{std::move(outcome)});

  std::vector<emulator::Event> drained;
  while (auto e = s_->events.try_recv()) drained.push_back(std::move(*e));

  for (std::uint32_t q = s_->tracker->take_queries(); q > 0; --q) write(kStatusAnswer);
  if (s_->tracker->take_became_blocked()) out.emplace_back(terminal_event::StatusBlocked{});

  auto record_exit = [&](ShellExit exit) {
    if (!s_->exit.running()) return;
    s_->exit = exit;
    out.emplace_back(terminal_event::Exited{exit.kind == ShellExit::Kind::Code ? std::optional(exit.code)
                                                                                 : std::nullopt});
  };
  for (auto& e : drained) {
    std::visit(
        [&](auto& ev) {
          using T = std::decay_t<decltype(ev)>;
          namespace em = emulator::event;
          if constexpr (std::is_same_v<T, em::TitleSet>) {
            s_->title = ev.title;
            out.emplace_back(terminal_event::Title{std::move(ev.title)});
          } else if constexpr (std::is_same_v<T, em::TitleReset>) {
            s_->title.reset();
            out.emplace_back(terminal_event::Title{std::nullopt});
          } else if constexpr (std::is_same_v<T, em::ClipboardStore>) {
            out.emplace_back(terminal_event::ClipboardStore{std::move(ev.text)});
          } else if constexpr (std::is_same_v<T, em::ClipboardLoad>) {
            out.emplace_back(terminal_event::ClipboardLoad{std::move(ev.reply)});
          } else if constexpr (std::is_same_v<T, em::ColorQuery>) {
            const Palette& p = s_->palette;
            Rgb c = ev.index < 256                            ? p.table(static_cast<std::uint8_t>(ev.index))
                    : ev.index == emulator::kForegroundColor ? p.colors[Palette::kForeground]
                    : ev.index == emulator::kBackgroundColor ? p.colors[Palette::kBackground]
                                                             : p.colors[Palette::kCursor];
            write(ev.reply(c));
          } else if constexpr (std::is_same_v<T, em::WriteBack>) {
            write(ev.bytes);
          } else if constexpr (std::is_same_v<T, em::SizeQuery>) {
            const GridSize& z = s_->size;
            write(ev.reply({z.columns, z.lines, z.cell_width, z.cell_height}));
          } else if constexpr (std::is_same_v<T, em::Bell>) {
            out.emplace_back(terminal_event::Bell{});
          } else if constexpr (std::is_same_v<T, em::Exit>) {
            record_exit({ShellExit::Kind::NoStatus, 0});
          } else if constexpr (std::is_same_v<T, em::ChildExit>) {
            const int status = ev.wait_status;
            if ((status & 0x7F) == 0)
              record_exit({ShellExit::Kind::Code, (status >> 8) & 0xFF});
            else
              record_exit({ShellExit::Kind::NoStatus, 0});
            s_->tracker->status_program_left();
          }
        },
        e);
  }
  return out;
}

std::optional<StatusRecord> TerminalSession::status() const { return s_->tracker->status(); }
bool TerminalSession::status_seen() { return s_->tracker->status_seen(); }
bool TerminalSession::status_program_left() { return s_->tracker->status_program_left(); }

ShellState TerminalSession::shell_state() const {
  ShellState state = s_->tracker->state();
  state.input_count = input_count();
  return state;
}

std::optional<std::string> TerminalSession::program_title() const {
  if (!s_->exit.running()) return std::nullopt;
  if (s_->tracker->integrated()) return s_->tracker->title();
  if (!s_->title) return std::nullopt;
  std::string line = untrusted::one_line(*s_->title, 256);
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<bool> TerminalSession::is_idle() const {
  if (!s_->exit.running()) return std::nullopt;
  if (s_->tracker->integrated()) return s_->tracker->at_prompt();
  if (auto* link = std::get_if<HostLink>(&s_->link)) {
    auto fg = hosted_foreground(*link, s_->foreground_asked);
    if (!fg) return std::nullopt;
    return idle_of(*fg);
  }
  if (!s_->pty_fd) return std::nullopt;
  const pid_t group = ::tcgetpgrp(s_->pty_fd.get());
  if (group <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(group) == s_->child_pid;
}

std::optional<std::string> TerminalSession::foreground_process() const {
  if (!s_->exit.running()) return std::nullopt;
  if (auto* link = std::get_if<HostLink>(&s_->link)) {
    auto fg = hosted_foreground(*link, s_->foreground_asked);
    if (!fg) return std::nullopt;
    return fg->name;
  }
  if (!s_->pty_fd) return std::nullopt;
  const pid_t group = ::tcgetpgrp(s_->pty_fd.get());
  if (group <= 0 || static_cast<std::uint32_t>(group) == s_->child_pid) return std::nullopt;
  return foreground::process_name(group);
}

}  // namespace quibra::terminal
