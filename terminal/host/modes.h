#pragma once
// The terminal modes set by output that has left the host's ring, so that a
// replay can set them again before the ring's bytes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/vt_parser.h"

namespace quibra::terminal::host {

class State final : public VtHandler {
 public:
  enum class Keypad : std::uint8_t { Undetermined, Application, Normal };
  static constexpr std::size_t kMaxKeyboardFlags = 16;

  std::vector<std::uint16_t> keyboard_flags;  // oldest first
  std::optional<std::string> title;
  std::optional<std::string> cwd;
  std::map<std::uint16_t, bool> private_modes;
  std::optional<std::uint16_t> cursor_style;
  Keypad keypad = Keypad::Undetermined;

  bool wants_text() const override { return false; }
  void csi_dispatch(const VtParams& params, std::span<const std::uint8_t> intermediates,
                    std::uint8_t final) override;
  void esc_dispatch(std::span<const std::uint8_t> intermediates, std::uint8_t final) override;
  void osc_dispatch(std::span<const std::string_view> params, bool bell) override;
};

class Forgotten {
 public:
  // Bytes leaving the ring, in order.
  void digest(std::string_view bytes) { parser_.advance(state_, bytes); }
  // The recorded modes as escape sequences; empty when nothing is recorded.
  std::string preamble() const;
  const State& state() const { return state_; }

 private:
  VtParser parser_;
  State state_;
};

}  // namespace quibra::terminal::host
