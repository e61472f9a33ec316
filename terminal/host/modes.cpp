/*
 * Tracks the terminal modes set by a stream of output and writes them back as escape sequences.
 * The parser hands its dispatches to State, where a later setting overwrites an earlier one, so
 * the outcome is kept and not the history. Forgotten::preamble then renders that State and skips
 * what was left undetermined.
 */
#include "terminal/host/modes.h"

#include <fmt/format.h>

namespace quibra::terminal::host {

namespace {

// Synchronized output: replaying it would leave the client's screen frozen.
constexpr std::uint16_t kSynchronizedOutput = 2026;

// Semicolons inside a title or folder split it into several parameters: 0, a, b, c becomes a;b;c
// again.
std::string join_after_first(std::span<const std::string_view> params) {
  std::string out;
  for (std::size_t i = 1; i < params.size(); ++i) {
    if (i > 1) out += ';';
    out.append(params[i]);
  }
  return out;
}

}  // namespace

void State::csi_dispatch(const VtParams& params, std::span<const std::uint8_t> intermediates, std::uint8_t final) {
  if (intermediates.size() != 1) return;
  const std::uint8_t mark = intermediates[0];
  if (mark == ' ' && final == 'q') {
    cursor_style = params.first(0);
  } else if (mark == '<' && final == 'u') {
    std::size_t n = std::max<std::size_t>(params.first(0), 1);
    // The clamp keeps the subtraction from wrapping: popping 5 from a stack of 1 leaves 0.
    keyboard_flags.resize(keyboard_flags.size() - std::min(n, keyboard_flags.size()));
  } else if (mark == '=' && final == 'u') {
    std::uint16_t flags = params.first(0);
    std::uint16_t mode = params.size() >= 2 ? params.first(1) : 1;
    // An empty stack counts as one entry of 0, so that modes 2 and 3 have something to work on.
    if (keyboard_flags.empty()) keyboard_flags.push_back(0);
    std::uint16_t& top = keyboard_flags.back();
    if (mode == 2)
      top = static_cast<std::uint16_t>(top | flags);
    else if (mode == 3)
      top = static_cast<std::uint16_t>(top & ~flags);
    else
      top = flags;
  } else if (mark == '>' && final == 'u') {
    if (keyboard_flags.size() == kMaxKeyboardFlags) keyboard_flags.erase(keyboard_flags.begin());
    keyboard_flags.push_back(params.first(0));
  } else if (mark == '?' && (final == 'h' || final == 'l')) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      std::uint16_t m = params.first(i);
      if (m != kSynchronizedOutput) private_modes[m] = final == 'h';
    }
  }
}

void State::esc_dispatch(std::span<const std::uint8_t> intermediates, std::uint8_t final) {
  if (!intermediates.empty()) return;
  if (final == 'c')
    *this = State{};
  else if (final == '=')
    keypad = Keypad::Application;
  else if (final == '>')
    keypad = Keypad::Normal;
}

void State::osc_dispatch(std::span<const std::string_view> params, bool) {
  // A number without a value changes nothing, and two-digit numbers such as 22 are turned away
  // here.
  if (params.size() < 2 || params[0].size() != 1) return;
  if (params[0] == "0" || params[0] == "2")
    title = join_after_first(params);
  else if (params[0] == "7")
    cwd = join_after_first(params);
}

std::string Forgotten::preamble() const {
  const State& s = state_;
  std::string out;
  auto it = std::back_inserter(out);
  for (const auto& [mode, on] : s.private_modes) fmt::format_to(it, "\x1b[?{}{}", mode, on ? 'h' : 'l');
  if (s.keypad == State::Keypad::Application) out += "\x1b=";
  if (s.keypad == State::Keypad::Normal) out += "\x1b>";
  // Pushed oldest first, which rebuilds the stack in its order with the same entry on top.
  for (std::uint16_t flags : s.keyboard_flags) fmt::format_to(it, "\x1b[>{}u", flags);
  if (s.cursor_style) fmt::format_to(it, "\x1b[{} q", *s.cursor_style);
  if (s.title) out.append("\x1b]2;").append(*s.title).append("\x1b\\");
  if (s.cwd) out.append("\x1b]7;").append(*s.cwd).append("\x1b\\");
  return out;
}

}  // namespace quibra::terminal::host
