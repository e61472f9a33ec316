#pragma once
// The program's own X11 connection for tab drags and tear-offs: made on first
// use, kept for the process, and absent for good when making it failed.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

struct xcb_connection_t;

namespace quibra::ui::tab_x11 {

struct X {
  xcb_connection_t* connection = nullptr;
  uint32_t root = 0;
  uint32_t wm_state = 0;  // the atom WM_STATE
};

// The connection, or null off X11 (no DISPLAY, Wayland, a failed step).
const X* x();

// The toolkit's window id, or none when the window is not an X11 window.
using WindowHandle = std::optional<uint32_t>;
inline bool is_window(WindowHandle w) { return w && *w != 0; }

// A reply as XCB hands it over: the caller frees it.
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Rounded half away from zero; none outside the signed 16-bit range, which
// is all the protocol carries.
inline std::optional<int16_t> to_i16(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  double r = std::round(v);
  if (r < -32768.0 || r > 32767.0) return std::nullopt;
  return static_cast<int16_t>(r);
}

inline std::optional<std::pair<int16_t, int16_t>> to_i16(double x, double y) {
  auto a = to_i16(x);
  auto b = to_i16(y);
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

}  // namespace quibra::ui::tab_x11
