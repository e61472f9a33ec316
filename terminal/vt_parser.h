#pragma once
// An escape-sequence parser of the VT500-series state machine. Its state
// survives between calls, so a sequence split across reads is one sequence.
// Bytes from 0x80 up are text (UTF-8), never C1 controls.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quibra::terminal {

// A sequence's parameters: groups separated by ";", each holding one value
// or several separated by ":". An absent value reads as 0 and every
// sequence has at least one group.
class VtParams {
 public:
  static constexpr std::size_t kMaxGroups = 32;
  static constexpr std::size_t kMaxValues = 64;

  std::size_t size() const { return groups_; }
  std::span<const std::uint16_t> group(std::size_t i) const {
    return std::span(values_.data() + starts_[i], ends_[i] - starts_[i]);
  }
  // The group's first value; `otherwise` for a group that is not there.
  std::uint16_t first(std::size_t i, std::uint16_t otherwise = 0) const {
    return i < groups_ ? values_[starts_[i]] : otherwise;
  }

 private:
  friend class VtParser;
  std::array<std::uint16_t, kMaxValues> values_{};
  std::array<std::uint8_t, kMaxGroups> starts_{};
  std::array<std::uint8_t, kMaxGroups> ends_{};
  std::size_t groups_ = 0;
  std::size_t used_ = 0;  // values
};

// What the parser calls; every callback does nothing unless overridden.
class VtHandler {
 public:
  virtual ~VtHandler() = default;
  // False for a handler that ignores text and C0 controls: the parser then
  // skips from one ESC to the next.
  virtual bool wants_text() const { return true; }
  // A run of text bytes in the ground state.
  virtual void print(std::string_view) {}
  // A C0 control outside strings.
  virtual void execute(std::uint8_t) {}
  // The private markers ? < = > come first among the intermediates.
  virtual void csi_dispatch(const VtParams&, std::span<const std::uint8_t> intermediates, std::uint8_t final) {
    (void)intermediates, (void)final;
  }
  virtual void esc_dispatch(std::span<const std::uint8_t> intermediates, std::uint8_t final) {
    (void)intermediates, (void)final;
  }
  // The string split at ";"; `bell` when BEL ended it rather than ESC.
  virtual void osc_dispatch(std::span<const std::string_view> params, bool bell) { (void)params, (void)bell; }
  virtual void dcs_hook(const VtParams&, std::span<const std::uint8_t> intermediates, std::uint8_t final) {
    (void)intermediates, (void)final;
  }
  virtual void dcs_put(std::string_view) {}
  virtual void dcs_unhook() {}
};

class VtParser {
 public:
  static constexpr std::size_t kMaxOsc = 4096;
  static constexpr std::size_t kMaxIntermediates = 4;

  void advance(VtHandler& handler, std::string_view bytes);
  // Between sequences: the next byte starts text, a control or a new sequence.
  bool in_ground() const { return state_ == State::Ground; }

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    DcsEntry,
    DcsParam,
    DcsIntermediate,
    DcsPassthrough,
    DcsIgnore,
    OscString,
    SosPmApc,
  };

  void clear();
  void collect(std::uint8_t b);
  void param(std::uint8_t b);
  void finish_params();
  void start_group();
  void osc_end(VtHandler& handler, bool bell);
  std::span<const std::uint8_t> intermediates() const { return std::span(intermediates_.data(), n_intermediates_); }

  State state_ = State::Ground;
  VtParams params_;
  bool params_overflow_ = false;
  std::array<std::uint8_t, kMaxIntermediates> intermediates_{};
  std::size_t n_intermediates_ = 0;
  bool intermediates_overflow_ = false;
  std::string osc_;
  bool osc_overflow_ = false;
  std::vector<std::string_view> osc_params_;
};

}  // namespace quibra::terminal
