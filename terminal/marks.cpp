/*
 * Watches a terminal's output for escape sequences that tell what the shell is doing, and keeps
 * the resulting state. Bytes read from the pseudo-terminal go through a byte-wise scanner, which
 * yields marks and captures the start of a command's output. The tracker applies those marks in
 * order, under one mutex, to its record of prompts, commands, folder, title and status. Closing a
 * command takes the oldest capture from the scanner, so scanning has to come before applying.
 * Readers on other threads take copies, or take and clear what has piled up. The bytes themselves
 * are passed on unchanged.
 */
#include "terminal/marks.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>

#include "base/utf8.h"
#include "terminal/untrusted.h"

namespace quibra::terminal {
namespace {

constexpr char ESC = '\x1b';
constexpr char BEL = '\x07';

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Takes the second field of a command end mark: "D;127;x" gives 127, while "D" and "D;" give none.
// Further fields are ignored.
std::optional<std::int32_t> exit_status_of(std::string_view rest) {
  // rest is "D" or "D;<status>;..."
  if (rest.size() < 2) return std::nullopt;
  std::string_view field = rest.substr(2);
  field = trim(field.substr(0, field.find(';')));
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The number must fill the whole field, so "1x" is refused, and so is a value too large for 32
  // bits. None means the status is unknown, which must not be confused with 0, a success.
  if (field.empty() || ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// -1 marks a character that is no hex digit; callers have to test for it before combining two
// digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only A to Z are folded, so the result does not depend on the locale.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Equal component by component, so a trailing "/" does not count.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto parts = [](const std::filesystem::path& p) {
    std::vector<std::filesystem::path> out;
    for (const auto& part : p) {
      // Iterating "/a/" gives "/", "a" and an empty last part; dropping the empty one makes it
      // equal to "/a". Only the text is compared: links and ".." are not resolved.
      if (!part.empty()) out.push_back(part);
    }
    return out;
  };
  return parts(a) == parts(b);
}

// Capacities up to 15 are taken to lie inside the string object itself, which callers already
// count through sizeof.
std::size_t heap_bytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() : 0; }

}  // namespace

// The state and the partial payload live in members, so a sequence split between two chunks is
// still recognised. Marks are appended to the vector, in the order in which their sequences end.
void MarkScanner::feed(std::string_view bytes, std::vector<Mark>& marks) {
  for (char byte : bytes) {
    // Captured before the byte is interpreted, so the capture also holds the sequence that ends
    // it; strip_escapes removes that later. The last byte of the mark that starts a capture is not
    // in it, because the capture does not exist yet at this point. Beyond the limit, bytes are
    // dropped and the beginning is kept.
    if (capture_ && capture_->size() < max_capture) capture_->push_back(byte);
    switch (state_) {
      case State::Ground:
        if (byte == ESC) state_ = State::Escape;
        break;
      case State::Escape:
        after_escape(byte, marks);
        break;
      case State::Osc:
        if (byte == BEL) {
          finish_osc(marks);
        } else if (byte == ESC) {
          state_ = State::OscEscape;
        } else if (osc_buffer_.size() >= max_osc) {
          // An overlong sequence is given up whole, not cut short: what follows counts as ordinary
          // output again. This bounds the memory an unterminated sequence can take.
          osc_buffer_.clear();
          state_ = State::Ground;
        } else {
          osc_buffer_.push_back(byte);
        }
        break;
      case State::OscEscape:
        if (byte == '\\') {
          finish_osc(marks);
        } else {
          // ESC inside a payload ends it only when a backslash follows. Otherwise the payload is
          // dropped and the byte is read as the one after ESC, so that "ESC ]" here opens a new
          // sequence at once.
          osc_buffer_.clear();
          after_escape(byte, marks);
        }
        break;
    }
  }
}

void MarkScanner::after_escape(char byte, std::vector<Mark>& marks) {
  // After a second ESC the scanner keeps waiting, since that ESC may itself begin a sequence.
  if (byte == ESC) {
    state_ = State::Escape;
  } else if (byte == ']') {
    osc_buffer_.clear();
    state_ = State::Osc;
  } else if (byte == 'c') {
    marks.push_back(Mark{.kind = Mark::Reset});
    state_ = State::Ground;
  } else {
    state_ = State::Ground;
  }
}

void MarkScanner::finish_osc(std::vector<Mark>& marks) {
  std::string payload;
  // The swap empties the buffer, and the state is reset right after it, so the early returns below
  // leave the scanner ready for the next sequence. The payload stays alive to the end of the
  // method because number and rest are views into it.
  payload.swap(osc_buffer_);
  state_ = State::Ground;
  std::size_t semi = payload.find(';');
  // A payload without a semicolon has no number to go by, and one that is not valid UTF-8 is
  // dropped whole.
  if (semi == std::string::npos || !base::is_valid_utf8(payload)) return;
  std::string_view number = std::string_view(payload).substr(0, semi);
  std::string_view rest = std::string_view(payload).substr(semi + 1);

  Mark mark;
  if (number == "0" || number == "2") {
    mark = Mark{.kind = Mark::Title, .text = untrusted::one_line(rest, 256)};
  } else if (number == "7") {
    mark = Mark{.kind = Mark::Folder, .text = std::string(rest)};
  } else if (number == "9") {
    auto progress = status::parse_progress(rest);
    if (!progress) return;
    mark = Mark{.kind = Mark::Progress, .progress = progress};
  } else if (number == "7501") {
    auto report = status::parse(rest);
    if (!report) return;
    mark = Mark{.kind = Mark::Status, .report = std::move(report)};
  } else if (number == "133") {
    // Only the first field picks the mark, so "A;quibc=requests" is still a prompt start.
    std::string_view sub = rest.substr(0, rest.find(';'));
    if (sub == "A") {
      mark.kind = Mark::PromptStart;
    } else if (sub == "B") {
      mark.kind = Mark::PromptEnd;
    } else if (sub == "C") {
      mark.kind = Mark::OutputStart;
    } else if (sub == "D") {
      mark = Mark{.kind = Mark::CommandEnd, .exit_status = exit_status_of(rest)};
    } else {
      return;
    }
  } else {
    return;
  }

  // A repeated output start does not restart a running capture. Either a command end or a prompt
  // start closes it, whichever comes first; the other then finds no capture, so one command does
  // not queue two outputs.
  if (mark.kind == Mark::OutputStart && !capture_) {
    capture_.emplace();
  } else if ((mark.kind == Mark::PromptStart || mark.kind == Mark::CommandEnd) && capture_) {
    outputs_.push_back(std::move(*capture_));
    capture_.reset();
    if (outputs_.size() > max_outputs) outputs_.pop_front();
  }
  bool announced = false;
  if (mark.kind == Mark::PromptStart) {
    // Compares whole fields: "A;x=1;quibc=requests" is checked as "A", "x=1" and "quibc=requests".
    for (std::string_view fields = rest;;) {
      std::size_t next = fields.find(';');
      if (fields.substr(0, next) == "quibc=requests") announced = true;
      if (next == std::string_view::npos) break;
      fields.remove_prefix(next + 1);
    }
  }
  marks.push_back(std::move(mark));
  // Pushed after the prompt start on purpose: applying a prompt start may clear requests_word, and
  // the announcement must then set it again.
  if (announced) marks.push_back(Mark{.kind = Mark::RequestsAnnounced});
}

// Takes the oldest capture, so outputs are handed out in the order they ended. Blank lines are
// skipped and do not count towards the limit.
std::vector<std::string> MarkScanner::take_output() {
  if (outputs_.empty()) return {};
  std::string text = marks::strip_escapes(outputs_.front());
  outputs_.pop_front();
  std::vector<std::string> lines;
  std::string_view rest = text;
  // Reads one line more than is returned. With 16 real lines and a final "%", 17 are collected,
  // the marker is removed below and 16 remain; with 17 real lines, the last one is cut.
  while (!rest.empty() && lines.size() < 17) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!trim(line).empty()) lines.emplace_back(line);
  }
  // zsh marks output without a final line break with "%", or "#" in a
  // privileged shell, before every prompt.
  if (!lines.empty() && (trim(lines.back()) == "%" || trim(lines.back()) == "#")) lines.pop_back();
  if (lines.size() > 16) lines.resize(16);
  return lines;
}

std::size_t MarkScanner::footprint() const {
  std::size_t bytes = osc_buffer_.capacity() + (capture_ ? capture_->capacity() : 0);
  for (const auto& out : outputs_) bytes += out.capacity() + sizeof out;
  return bytes;
}

ShellTracker::ShellTracker(std::optional<std::string> host_name,
                           std::shared_ptr<const std::atomic<std::uint64_t>> input_count)
    : host_name_(std::move(host_name)), input_count_(std::move(input_count)) {}

// Without a counter this is a constant 0, so it equals the value stored at the prompt and nothing
// counts as typed.
std::uint64_t ShellTracker::inputs() const { return input_count_ ? input_count_->load() : 0; }

bool ShellTracker::feed_at(std::string_view bytes, std::chrono::steady_clock::time_point now) {
  std::vector<Mark> found;
  // The scanner is part of the tracked state, so the lock has to be held for the scan as well as
  // for the marks.
  std::lock_guard lock(mutex_);
  tracker_.scanner.feed(bytes, found);
  if (found.empty()) return false;
  bool changed = false;
  // Titles, status, progress and resets can come from programs without shell integration, so they
  // do not set the flag. Once set, it stays set.
  for (const Mark& mark : found) {
    switch (mark.kind) {
      case Mark::PromptStart:
      case Mark::PromptEnd:
      case Mark::OutputStart:
      case Mark::CommandEnd:
      case Mark::Folder:
      case Mark::RequestsAnnounced:
        if (!tracker_.integrated) changed = true;
        tracker_.integrated = true;
        break;
      default:
        break;
    }
  }
  // The |= evaluates apply for each mark, whatever changed already is; a short-circuiting || would
  // skip marks after the first change.
  for (const Mark& mark : found) changed |= apply(mark, now);
  return changed;
}

// Stores the input count as the baseline for typed_since_prompt. Command end, prompt start and
// prompt end each renew it, so only input after the latest of them counts.
bool ShellTracker::enter_prompt() {
  tracker_.input_at_prompt = inputs();
  bool was_clear = !tracker_.at_prompt;
  tracker_.at_prompt = true;
  return was_clear;
}

bool ShellTracker::apply(const Mark& mark, std::chrono::steady_clock::time_point now) {
  Tracker& t = tracker_;
  switch (mark.kind) {
    case Mark::PromptStart: {
      bool changed = false;
      ++t.prompt_count;
      // Forgotten only when a command has begun since, so a prompt that is merely redrawn keeps an
      // earlier announcement.
      if (t.command_begun) {
        t.command_begun = false;
        t.requests_word = false;
      }
      // A title set while a command ran does not outlast it.
      if (t.title) {
        t.title.reset();
        changed = true;
      }
      changed |= t.statuses.settle();
      // The prompt end's work too, except that the prompt has begun: titles
      // written by the prompt itself stay out.
      if (t.running) t.close_command(std::nullopt, now);
      changed |= enter_prompt();
      t.in_prompt = true;
      return changed;
    }
    case Mark::PromptEnd:
      t.in_prompt = false;
      if (t.running) t.close_command(std::nullopt, now);
      return enter_prompt();
    case Mark::OutputStart:
      t.in_prompt = false;
      t.command_begun = true;
      // A repeated output start keeps the first time, so the duration covers the whole command.
      if (!t.running) t.started_at = now;
      t.at_prompt = false;
      t.running = true;
      return true;
    case Mark::CommandEnd:
      // A command end with nothing running records no outcome; it only puts the shell at the
      // prompt.
      if (t.running) t.close_command(mark.exit_status, now);
      return enter_prompt();
    case Mark::Folder: {
      auto path = marks::parse_file_url(mark.text, host_name_);
      // A URL that is refused leaves the known folder as it was.
      if (!path || (t.folder && same_folder(*t.folder, *path))) return false;
      t.folder = std::move(path);
      return true;
    }
    case Mark::RequestsAnnounced:
      t.requests_word = true;
      return false;
    case Mark::Title:
      if (t.in_prompt) return false;
      if (mark.text.empty()) {
        bool had = t.title.has_value();
        t.title.reset();
        return had;
      }
      if (t.title == mark.text) return false;
      t.title = mark.text;
      return true;
    case Mark::Status: {
      // A query asks for an answer and changes no record, so it is only counted, without wrapping
      // at the maximum. Returning true lets the reader's callback run, so that the count can be
      // collected.
      if (std::holds_alternative<StatusReport::Query>(mark.report->value)) {
        if (t.queries < std::numeric_limits<std::uint32_t>::max()) ++t.queries;
        return true;
      }
      StatusChange change = t.statuses.apply(*mark.report);
      // Stays set until take_became_blocked collects it, even if the status has moved on by then.
      if (change.became_blocked) t.became_blocked = true;
      return change.changed;
    }
    case Mark::Progress:
      return t.statuses.progress(*mark.progress);
    // Only the statuses are reset; title, folder and prompt state stay.
    case Mark::Reset:
      return t.statuses.reset();
  }
  return false;
}

// Must run with the tracker's lock held, as apply does. The total keeps counting even when the
// oldest outcome is dropped from the bounded queue.
void ShellTracker::Tracker::close_command(std::optional<std::int32_t> exit,
                                          std::chrono::steady_clock::time_point now) {
  CommandOutcome outcome{.output_lines = scanner.take_output(), .exit_status = exit};
  ++finished_count;
  running = false;
  // Without a start time, or with one that is not earlier than now, the duration keeps its
  // default.
  if (started_at && now > *started_at) outcome.duration = now - *started_at;
  started_at.reset();
  finished.push_back(std::move(outcome));
  if (finished.size() > max_finished) finished.pop_front();
}

ShellState ShellTracker::state() const {
  std::lock_guard lock(mutex_);
  const Tracker& t = tracker_;
  return ShellState{.folder = t.folder,
                    .title = t.title,
                    .shown_status = t.statuses.shown(),
                    .finished_count = t.finished_count,
                    .prompt_count = t.prompt_count,
                    .integrated = t.integrated,
                    .at_prompt = t.at_prompt,
                    .typed_since_prompt = t.at_prompt && inputs() != t.input_at_prompt};
}

std::optional<std::string> ShellTracker::title() const {
  std::lock_guard lock(mutex_);
  return tracker_.title;
}

std::optional<StatusRecord> ShellTracker::status() const {
  std::lock_guard lock(mutex_);
  return tracker_.statuses.shown();
}

std::vector<CommandOutcome> ShellTracker::take_finished() {
  std::lock_guard lock(mutex_);
  std::vector<CommandOutcome> out(std::make_move_iterator(tracker_.finished.begin()),
                                  std::make_move_iterator(tracker_.finished.end()));
  // Moving the elements out leaves emptied ones in the queue, so they still have to be cleared.
  tracker_.finished.clear();
  return out;
}

bool ShellTracker::status_program_left() {
  std::lock_guard lock(mutex_);
  return tracker_.statuses.settle();
}

bool ShellTracker::status_seen() {
  std::lock_guard lock(mutex_);
  return tracker_.statuses.mark_seen();
}

std::uint32_t ShellTracker::take_queries() {
  std::lock_guard lock(mutex_);
  // Reading and clearing happen under one lock, so a query arriving meanwhile is neither lost nor
  // counted twice.
  return std::exchange(tracker_.queries, 0);
}

bool ShellTracker::take_became_blocked() {
  std::lock_guard lock(mutex_);
  return std::exchange(tracker_.became_blocked, false);
}

bool ShellTracker::requests_word() const {
  std::lock_guard lock(mutex_);
  return tracker_.requests_word;
}

bool ShellTracker::integrated() const {
  std::lock_guard lock(mutex_);
  return tracker_.integrated;
}

bool ShellTracker::at_prompt() const {
  std::lock_guard lock(mutex_);
  return tracker_.at_prompt;
}

std::size_t ShellTracker::footprint() const {
  std::lock_guard lock(mutex_);
  const Tracker& t = tracker_;
  // The object's size already covers the members held inline; the rest adds what they keep on the
  // heap.
  std::size_t bytes = sizeof *this + t.scanner.footprint() + t.statuses.footprint();
  for (const auto& done : t.finished) {
    bytes += sizeof done + done.output_lines.capacity() * sizeof(std::string);
    for (const auto& line : done.output_lines) bytes += heap_bytes(line);
  }
  if (t.title) bytes += heap_bytes(*t.title);
  if (t.folder) bytes += t.folder->native().capacity();
  return bytes;
}

namespace marks {

std::optional<std::filesystem::path> parse_file_url(std::string_view url, const std::optional<std::string>& host) {
  if (!url.starts_with("file://")) return std::nullopt;
  url.remove_prefix(7);
  std::size_t slash = url.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view url_host = url.substr(0, slash);
  auto first_label = [](std::string_view name) { return name.substr(0, name.find('.')); };
  bool accepted = url_host.empty() || iequals_ascii(url_host, "localhost") ||
                  (host && first_label(url_host) == first_label(*host));
  if (!accepted) return std::nullopt;
  std::string_view encoded = url.substr(slash);
  std::string bytes;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // An incomplete or malformed escape, such as "%2" at the end or "%zz", is kept as written.
    if (encoded[i] == '%' && i + 2 < encoded.size() && hex_value(encoded[i + 1]) >= 0 &&
        hex_value(encoded[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2])));
      i += 2;
    } else {
      bytes.push_back(encoded[i]);
    }
  }
  // Checked only after decoding, since one character may span several escapes, as in "%C3%A9".
  std::string path = base::to_valid_utf8(bytes);
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // "/C:/x" becomes "C:/x".
  if (path.size() >= 3 && path[0] == '/' && is_letter(path[1]) && path[2] == ':') path.erase(0, 1);
  if (path.empty()) return std::nullopt;
  return std::filesystem::path(path);
}

std::optional<std::string> local_host() {
  utsname name{};
  if (::uname(&name) != 0) return std::nullopt;
  std::string node = base::to_valid_utf8(name.nodename);
  if (node.empty()) return std::nullopt;
  return node;
}

// Copies plain bytes and jumps over sequences: "ESC [31mred" gives "red". A sequence cut off at
// the end takes the rest with it, but the text before it is kept.
std::string strip_escapes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    char c = bytes[i];
    if (c == '\r') {
      ++i;
      continue;
    }
    if (c != ESC) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= n) break;
    char kind = bytes[i + 1];
    // By default ESC and one byte are skipped; the branches below move j further for longer forms.
    std::size_t j = i + 2;
    if (kind == ']') {
      for (;; ++j) {
        if (j >= n) return base::to_valid_utf8(out);
        if (bytes[j] == BEL) {
          ++j;
          break;
        }
        if (bytes[j] == ESC && j + 1 < n && bytes[j + 1] == '\\') {
          j += 2;
          break;
        }
      }
    } else if (kind == '[') {
      while (j < n && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
      if (j >= n) break;
      ++j;
    } else if (kind >= 0x20 && kind <= 0x2F) {
      // Intermediate bytes, then a final one: ESC ( B picks a character set
      // and must not leave its "B" behind.
      while (j < n && bytes[j] >= 0x20 && bytes[j] <= 0x2F) ++j;
      if (j >= n) break;
      ++j;
    }
    i = j;
  }
  // A capture stops at a byte count and may end inside a multi-byte character, so the text is made
  // valid last.
  return base::to_valid_utf8(out);
}

}  // namespace marks

MarkedPty::MarkedPty(pty::Pty pty, std::shared_ptr<ShellTracker> tracker, std::function<void()> on_change)
    : pty_(std::move(pty)), tracker_(std::move(tracker)), on_change_(std::move(on_change)) {}

base::IoResult<std::size_t> MarkedPty::read(std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::read(pty_.master(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // The master reads EIO once the last child side closed: the end.
    if (n < 0 && errno == EIO) return 0;
    if (n < 0) return base::errno_error("read terminal");
    // feed_at has released its lock by the time on_change_ runs, so the callback may query the
    // tracker. It runs on the reading thread, before the caller gets the chunk.
    if (n > 0 && tracker_->feed_at(std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                                   std::chrono::steady_clock::now()) &&
        on_change_) {
      on_change_();
    }
    return static_cast<std::size_t>(n);
  }
}

// May write fewer bytes than given; the caller has to send the remainder. Only an interrupted call
// is repeated.
base::IoResult<std::size_t> MarkedPty::write(std::string_view bytes) {
  for (;;) {
    ssize_t n = ::write(pty_.master(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::errno_error("write terminal");
    return static_cast<std::size_t>(n);
  }
}

}  // namespace quibra::terminal
