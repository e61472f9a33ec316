/*
 * Hands a window to the window manager for an interactive move and watches how that move goes, and
 * until then can hold the pointer with a grab on the toolkit's connection. hold_pointer() takes
 * the grab, hold_alive() has to be called at least once a second to keep it, and begin_move() or
 * release_held() gives it up. A watchdog thread releases a hold whose holder has stopped calling.
 * begin_move() also records where the window started, and moving() compares later positions with
 * that record. Queries and the move message use the program's own connection, grabs and their
 * release the toolkit's.
 */
#include "ui/tab_strip/x11/tab_move_os.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "ui/tab_strip/x11/tab_drag_os.h"

namespace quibra::ui::tab_move_os::x11 {
namespace {

using tab_x11::is_window;
using tab_x11::Reply;

// Where the move began and where in the window it was grabbed, in root pixels. moved turns true
// once the window has been seen away from origin and stays so until the next begin_move().
struct MoveState {
  std::pair<double, double> origin;
  std::pair<double, double> grab;
  uint32_t window = 0;
  bool moved = false;
};
std::mutex move_mutex;
std::optional<MoveState> move_state;  // the last move begun; never cleared

// The connection whose grab is held, or null. Atomic because the watchdog thread and the holder
// may both try to release it.
std::atomic<xcb_connection_t*> held{nullptr};
std::atomic<int> ungrabs{0};

using Clock = std::chrono::steady_clock;
constexpr auto kSilence = std::chrono::seconds(1);

// Releases a hold whose holder stopped calling hold_alive().
class Watchdog {
 public:
  // Starts the thread on first use and later just wakes it. The time is set before armed_ can be
  // seen, as both change under the lock, so an old time cannot end a new hold.
  void arm() {
    {
      std::lock_guard lock(mutex_);
      last_alive_ = Clock::now();
      armed_ = true;
      if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    wake_.notify_all();
  }
  void alive() {
    std::lock_guard lock(mutex_);
    last_alive_ = Clock::now();
  }
  void disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
  }

 private:
  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (!armed_) {
        wake_.wait(lock, stop, [&] { return armed_; });
        continue;
      }
      // Computed anew on each round, so every alive() in the meantime pushes the release back.
      auto due = last_alive_ + kSilence;
      if (Clock::now() < due) {
        // The predicate is constantly false, so the wait lasts until the due time or a stop
        // request; a disarm is noticed at the next round.
        wake_.wait_until(lock, stop, due, [] { return false; });
        continue;
      }
      armed_ = false;
      // release_held() calls disarm(), which takes this same mutex, so the lock has to be given up
      // first.
      lock.unlock();
      if (held.load() != nullptr) {
        release_held();
        std::fputs("quibra: the tab drag's pointer hold was released: its holder went silent\n",
                   stderr);
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  Clock::time_point last_alive_{};
  bool armed_ = false;
  std::jthread thread_;  // last, so it stops before the rest goes
};

Watchdog& watchdog() {
  static Watchdog w;
  return w;
}

}  // namespace

std::optional<PointerState> query() {
  const tab_x11::X* c = tab_x11::x();
  if (!c) return std::nullopt;
  Reply<xcb_query_pointer_reply_t> r(
      xcb_query_pointer_reply(c->connection, xcb_query_pointer(c->connection, c->root), nullptr));
  if (!r) return std::nullopt;
  return PointerState{r->root_x, r->root_y, r->mask};
}

// Translates the window's own (0, 0) into root coordinates, which gives its inside corner even
// when a frame has reparented it.
std::optional<std::pair<double, double>> server_origin(uint32_t root, uint32_t window) {
  const tab_x11::X* c = tab_x11::x();
  if (!c) return std::nullopt;
  auto cookie = xcb_translate_coordinates(c->connection, window, root, 0, 0);
  Reply<xcb_translate_coordinates_reply_t> r(
      xcb_translate_coordinates_reply(c->connection, cookie, nullptr));
  if (!r) return std::nullopt;
  return std::pair<double, double>{r->dst_x, r->dst_y};
}

// Asks the window manager, through a message to the root window, to start or cancel a move. True
// means the message was sent, not that a manager acts on it.
bool send_moveresize(uint32_t root, uint32_t window, uint32_t direction, double x, double y) {
  const tab_x11::X* c = tab_x11::x();
  auto at = tab_x11::to_i16(x, y);
  if (!c || !at) return false;
  const char name[] = "_NET_WM_MOVERESIZE";
  Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      c->connection, xcb_intern_atom(c->connection, 0, sizeof name - 1, name), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.sequence = 0;
  event.window = window;
  event.type = atom->atom;
  event.data.data32[0] = static_cast<uint32_t>(static_cast<int32_t>(at->first));
  event.data.data32[1] = static_cast<uint32_t>(static_cast<int32_t>(at->second));
  event.data.data32[2] = direction;
  event.data.data32[3] = 1;  // the left button
  event.data.data32[4] = 1;  // from a normal application
  auto cookie = xcb_send_event_checked(
      c->connection, 0, root,
      XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
      reinterpret_cast<const char*>(&event));
  xcb_flush(c->connection);
  // Only a connection that refused the request counts as not sent; an error
  // reply would cost a round trip and is dropped.
  xcb_discard_reply(c->connection, cookie.sequence);
  // Sequence 0 is what XCB returns for a request it could not send.
  return cookie.sequence != 0 && !xcb_connection_has_error(c->connection);
}

// The grab point (gx, gy) is an offset in the window. With the window at (100, 50), grab (20, 10)
// and the pointer at (125, 60), the expected point is (120, 60); the window is moved to (105, 50)
// and the move starts from (125, 60).
bool begin_move(WindowHandle window, xcb_connection_t* toolkit, double gx, double gy) {
  const tab_x11::X* c = tab_x11::x();
  if (!c || !is_window(window) || !toolkit) return false;
  auto o = server_origin(c->root, *window);
  if (!o) return false;
  std::pair<double, double> p{o->first + gx, o->second + gy};
  if (auto pointer = query()) {
    const double rx = pointer->root_x, ry = pointer->root_y;
    // The window follows the real pointer so the grab point stays under it.
    if (std::abs(rx - p.first) >= 1.0 || std::abs(ry - p.second) >= 1.0) {
      tab_drag_os::x11::move_to(window, rx - gx, ry - gy);
      p = {rx, ry};
    }
  }
  {
    // Recorded before the message goes out, so moving() can judge the window from the first moment
    // of the move.
    std::lock_guard lock(move_mutex);
    move_state = MoveState{{p.first - gx, p.second - gy}, {gx, gy}, *window, false};
  }
  // The held device grab would stand in the manager's way just like the toolkit's own, so both go
  // before the request is sent.
  release_held();
  // The toolkit's own grab would keep the window manager from taking over.
  xcb_discard_reply(toolkit, xcb_ungrab_pointer_checked(toolkit, XCB_CURRENT_TIME).sequence);
  xcb_flush(toolkit);
  return send_moveresize(c->root, *window, kMove, p.first, p.second);
}

// True while the manager seems to be moving the window, false when the pointer is free or the
// window was put back, none when it cannot be told.
std::optional<bool> moving(WindowHandle window) {
  const tab_x11::X* c = tab_x11::x();
  if (!c || !is_window(window)) return std::nullopt;
  // A grab as a test of whether anyone else holds the pointer; timestamp 1
  // so that it never wins against a grab already made.
  auto cookie = xcb_grab_pointer(c->connection, 0, c->root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                 XCB_WINDOW_NONE, XCB_CURSOR_NONE, 1);
  Reply<xcb_grab_pointer_reply_t> r(xcb_grab_pointer_reply(c->connection, cookie, nullptr));
  if (!r) return std::nullopt;
  // Success means that nobody held the pointer. The test grab has just taken it, so it is given
  // back at once.
  if (r->status == XCB_GRAB_STATUS_SUCCESS) {
    xcb_discard_reply(c->connection, xcb_ungrab_pointer_checked(c->connection, XCB_CURRENT_TIME).sequence);
    xcb_flush(c->connection);
    return false;
  }
  if (r->status != XCB_GRAB_STATUS_ALREADY_GRABBED) return false;
  std::lock_guard lock(move_mutex);
  // For a window other than the last one begun there is no start to compare with; the foreign grab
  // alone counts as a move.
  if (!move_state || move_state->window != *window) return true;
  auto origin = server_origin(c->root, *window);
  auto pointer = query();
  if (!origin || !pointer) return true;
  MoveState& m = *move_state;
  // Back at its start, the window may have been put there by the manager. With start (100, 100),
  // grab (20, 10), the window at (101, 100) and the pointer at (300, 200), the pointer is 179 px
  // right of the grab point; if the window had moved before, the result is false.
  if (std::abs(origin->first - m.origin.first) <= 2.0 && std::abs(origin->second - m.origin.second) <= 2.0) {
    const double dx = pointer->root_x - (origin->first + m.grab.first);
    const double dy = pointer->root_y - (origin->second + m.grab.second);
    return std::hypot(dx, dy) <= 8.0 || !m.moved;
  }
  m.moved = true;
  return true;
}

std::optional<uint16_t> client_pointer(xcb_connection_t* connection) {
  if (!connection) return std::nullopt;
  Reply<xcb_input_xi_get_client_pointer_reply_t> r(xcb_input_xi_get_client_pointer_reply(
      connection, xcb_input_xi_get_client_pointer(connection, XCB_WINDOW_NONE), nullptr));
  if (!r || !r->set) return std::nullopt;
  return r->deviceid;
}

// Takes the hold only while the left button is down, since its purpose is to keep a press that is
// already under way.
bool hold_pointer(WindowHandle window, xcb_connection_t* toolkit) {
  if (!tab_x11::x() || !toolkit || !is_window(window)) return false;
  auto pointer = query();
  if (!pointer || !pointer->left_held()) return false;
  auto device = client_pointer(toolkit);
  if (!device) return false;
  // Button press and release, motion, enter and leave.
  const uint32_t mask = 0x1F0;
  auto cookie = xcb_input_xi_grab_device(toolkit, *window, XCB_CURRENT_TIME, XCB_CURSOR_NONE, *device,
                                         XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0, 1,
                                         &mask);
  Reply<xcb_input_xi_grab_device_reply_t> r(xcb_input_xi_grab_device_reply(toolkit, cookie, nullptr));
  if (!r || r->status != XCB_GRAB_STATUS_SUCCESS) return false;
  // The connection is stored before the watchdog is armed, so a release that falls due finds
  // something to release.
  held.store(toolkit);
  watchdog().arm();
  return true;
}

void hold_alive() { watchdog().alive(); }

void release_held() {
  // The exchange lets one caller alone get the connection, so holder and watchdog cannot both
  // ungrab it.
  xcb_connection_t* connection = held.exchange(nullptr);
  if (!connection) return;
  watchdog().disarm();
  if (auto device = client_pointer(connection)) {
    xcb_discard_reply(connection,
                      xcb_input_xi_ungrab_device_checked(connection, XCB_CURRENT_TIME, *device).sequence);
    // Counts ungrab requests sent, not ones the server confirmed.
    ungrabs.fetch_add(1);
  }
  xcb_flush(connection);
}

int ungrabs_sent() { return ungrabs.load(); }

}  // namespace quibra::ui::tab_move_os::x11
