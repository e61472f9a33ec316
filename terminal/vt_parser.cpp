#include "terminal/vt_parser.h"

#include <algorithm>
#include <cstring>

namespace quibra::terminal {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;
constexpr std::uint8_t kDel = 0x7F;

// C0 controls that are executed wherever they appear outside strings.
constexpr bool is_executed(std::uint8_t b) { return b <= 0x17 || b == 0x19 || (b >= 0x1C && b <= 0x1F); }
constexpr bool is_intermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
constexpr bool is_param(std::uint8_t b) { return (b >= 0x30 && b <= 0x39) || b == ':' || b == ';'; }
constexpr bool is_private_marker(std::uint8_t b) { return b >= 0x3C && b <= 0x3F; }
constexpr bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// The end of the run of text bytes (0x20 up, DEL excepted) that starts at
// `at`. Eight bytes at a time: shell output is mostly text.
std::size_t text_run_end(const std::uint8_t* data, std::size_t at, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  while (at + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, data + at, 8);
    const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
    const std::uint64_t x = w ^ (kOnes * kDel);
    const std::uint64_t del = (x - kOnes) & ~x & kHigh;
    if (below_space | del) break;
    at += 8;
  }
  while (at < n && data[at] >= 0x20 && data[at] != kDel) ++at;
  return at;
}

}  // namespace

void VtParser::clear() {
  params_.groups_ = 0;
  params_.used_ = 0;
  params_overflow_ = false;
  n_intermediates_ = 0;
  intermediates_overflow_ = false;
}

void VtParser::collect(std::uint8_t b) {
  if (n_intermediates_ < kMaxIntermediates)
    intermediates_[n_intermediates_++] = b;
  else
    intermediates_overflow_ = true;
}

void VtParser::start_group() {
  VtParams& p = params_;
  p.starts_[p.groups_] = static_cast<std::uint8_t>(p.used_);
  p.values_[p.used_++] = 0;
  p.ends_[p.groups_] = static_cast<std::uint8_t>(p.used_);
  ++p.groups_;
}

void VtParser::param(std::uint8_t b) {
  if (params_overflow_) return;
  VtParams& p = params_;
  if (p.groups_ == 0) start_group();
  if (b == ';') {
    if (p.groups_ < VtParams::kMaxGroups && p.used_ < VtParams::kMaxValues)
      start_group();
    else
      params_overflow_ = true;
  } else if (b == ':') {
    if (p.used_ < VtParams::kMaxValues) {
      p.values_[p.used_++] = 0;
      p.ends_[p.groups_ - 1] = static_cast<std::uint8_t>(p.used_);
    } else {
      params_overflow_ = true;
    }
  } else {
    std::uint16_t& v = p.values_[p.used_ - 1];
    v = static_cast<std::uint16_t>(std::min<std::uint32_t>(v * 10u + (b - '0'), 0xFFFF));
  }
}

void VtParser::finish_params() {
  if (params_.groups_ == 0) start_group();
}

void VtParser::osc_end(VtHandler& handler, bool bell) {
  if (!osc_overflow_) {
    osc_params_.clear();
    std::string_view rest = osc_;
    for (;;) {
      std::size_t semi = rest.find(';');
      osc_params_.push_back(rest.substr(0, semi));
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
    handler.osc_dispatch(osc_params_, bell);
  }
  osc_.clear();
  osc_overflow_ = false;
}

void VtParser::advance(VtHandler& handler, std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  const bool text = handler.wants_text();
  for (std::size_t i = 0; i < n; ++i) {
    if (!text && state_ == State::Ground) {
      // CAN and SUB lead back to ground, where we are: only ESC matters.
      const void* esc = std::memchr(data + i, kEsc, n - i);
      if (!esc) return;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(esc) - data);
    }
    const std::uint8_t b = data[i];

    // Transitions from every state but the strings' own handling of ESC.
    if (b == kCan || b == kSub) {
      if (state_ == State::DcsPassthrough) handler.dcs_unhook();
      if (state_ == State::OscString) osc_.clear(), osc_overflow_ = false;
      handler.execute(b);
      state_ = State::Ground;
      continue;
    }
    if (b == kEsc) {
      if (state_ == State::OscString) osc_end(handler, false);
      if (state_ == State::DcsPassthrough) handler.dcs_unhook();
      clear();
      state_ = State::Escape;
      continue;
    }

    switch (state_) {
      case State::Ground: {
        if (is_executed(b)) {
          handler.execute(b);
          break;
        }
        if (b == kDel) break;
        // A run of text up to the next control.
        std::size_t end = text_run_end(data, i + 1, n);
        handler.print(bytes.substr(i, end - i));
        i = end - 1;
        break;
      }
      case State::Escape:
        if (is_executed(b)) {
          handler.execute(b);
        } else if (is_intermediate(b)) {
          collect(b);
          state_ = State::EscapeIntermediate;
        } else if (b == '[') {
          state_ = State::CsiEntry;
        } else if (b == ']') {
          osc_.clear();
          osc_overflow_ = false;
          state_ = State::OscString;
        } else if (b == 'P') {
          state_ = State::DcsEntry;
        } else if (b == 'X' || b == '^' || b == '_') {
          state_ = State::SosPmApc;
        } else if (b >= 0x30 && b <= 0x7E) {
          handler.esc_dispatch(intermediates(), b);
          state_ = State::Ground;
        }
        break;
      case State::EscapeIntermediate:
        if (is_executed(b)) {
          handler.execute(b);
        } else if (is_intermediate(b)) {
          collect(b);
        } else if (b >= 0x30 && b <= 0x7E) {
          if (!intermediates_overflow_) handler.esc_dispatch(intermediates(), b);
          state_ = State::Ground;
        }
        break;
      case State::CsiEntry:
      case State::CsiParam:
        if (is_executed(b)) {
          handler.execute(b);
        } else if (is_param(b)) {
          if (b <= '9' && params_.groups_ > 0 && !params_overflow_) {
            // The common case, a digit of a value already begun, kept inline.
            std::uint16_t& v = params_.values_[params_.used_ - 1];
            v = static_cast<std::uint16_t>(std::min<std::uint32_t>(v * 10u + (b - '0'), 0xFFFF));
          } else {
            param(b);
          }
          state_ = State::CsiParam;
        } else if (is_private_marker(b)) {
          if (state_ == State::CsiEntry) {
            collect(b);
            state_ = State::CsiParam;
          } else {
            state_ = State::CsiIgnore;
          }
        } else if (is_intermediate(b)) {
          collect(b);
          state_ = State::CsiIntermediate;
        } else if (is_final(b)) {
          finish_params();
          if (!intermediates_overflow_) handler.csi_dispatch(params_, intermediates(), b);
          state_ = State::Ground;
        }
        break;
      case State::CsiIntermediate:
        if (is_executed(b)) {
          handler.execute(b);
        } else if (is_intermediate(b)) {
          collect(b);
        } else if (b >= 0x30 && b <= 0x3F) {
          state_ = State::CsiIgnore;
        } else if (is_final(b)) {
          finish_params();
          if (!intermediates_overflow_) handler.csi_dispatch(params_, intermediates(), b);
          state_ = State::Ground;
        }
        break;
      case State::CsiIgnore:
        if (is_executed(b))
          handler.execute(b);
        else if (is_final(b))
          state_ = State::Ground;
        break;
      case State::DcsEntry:
      case State::DcsParam:
        if (is_param(b)) {
          param(b);
          state_ = State::DcsParam;
        } else if (is_private_marker(b)) {
          if (state_ == State::DcsEntry) {
            collect(b);
            state_ = State::DcsParam;
          } else {
            state_ = State::DcsIgnore;
          }
        } else if (is_intermediate(b)) {
          collect(b);
          state_ = State::DcsIntermediate;
        } else if (is_final(b)) {
          finish_params();
          handler.dcs_hook(params_, intermediates(), b);
          state_ = State::DcsPassthrough;
        }
        break;
      case State::DcsIntermediate:
        if (is_intermediate(b)) {
          collect(b);
        } else if (b >= 0x30 && b <= 0x3F) {
          state_ = State::DcsIgnore;
        } else if (is_final(b)) {
          finish_params();
          handler.dcs_hook(params_, intermediates(), b);
          state_ = State::DcsPassthrough;
        }
        break;
      case State::DcsPassthrough: {
        if (b == kDel) break;
        std::size_t end = i + 1;
        while (end < n && data[end] != kEsc && data[end] != kCan && data[end] != kSub && data[end] != kDel) ++end;
        handler.dcs_put(bytes.substr(i, end - i));
        i = end - 1;
        break;
      }
      case State::DcsIgnore:
      case State::SosPmApc: break;
      case State::OscString: {
        if (b == kBel) {
          osc_end(handler, true);
          state_ = State::Ground;
          break;
        }
        if (b < 0x20) break;
        std::size_t end = i + 1;
        while (end < n && data[end] >= 0x20) ++end;
        std::size_t take = end - i;
        if (!osc_overflow_) {
          // Past the bound the string is dropped whole, up to its end.
          if (osc_.size() + take > kMaxOsc) {
            osc_overflow_ = true;
            osc_.clear();
          } else {
            osc_.append(bytes.substr(i, take));
          }
        }
        i = end - 1;
        break;
      }
    }
  }
}

}  // namespace quibra::terminal
