#pragma once
// The test jig of window tests: with QUIBRA_JIG_REQUESTS naming a FIFO, a
// thread reads lines from it and hands each to the interface thread, which
// acts on the active window and redraws it.
//   link <text>               route the link as one from outside
//   request <name> [<value>]  set the request field of that name
//   close                     ask the active window to close
//   quit                      run the Quit action
//   tabs <file>               write every window's tabs into the file
//   pick <path>               answer the pending file or folder chooser
//   pick-cancel               cancel it
// Anything else is reported as "jig: <line>" on standard error.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/application.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui::jig {

inline constexpr const char* kRequestsVariable = "QUIBRA_JIG_REQUESTS";
inline constexpr size_t kMaxLine = 4096;

// Sets one request field from its value text (none when the line had no
// value); false when the value does not fit.
using RequestSetter = std::function<bool(UiRoot&, std::optional<std::string_view>)>;
// Each request name that later work adds is registered here.
std::map<std::string, RequestSetter, std::less<>>& requests();
// A TabId as the jig writes it: a number, or "active".
std::optional<app::TabId> parse_tab_id(const UiRoot& root, std::string_view text);

// With the jig's variable set: services whose choosers the jig's pick
// lines answer (a native chooser cannot be driven under a test display),
// the rest left to `real`. Without it: `real`.
std::shared_ptr<toolkit::NativeServices> native_services_over(std::shared_ptr<toolkit::NativeServices> real);

// Carries out one line on the interface thread.
void run_line(toolkit::Application& app, std::string_view line);

class Jig;
// Starts the reader when the variable names a FIFO; none otherwise.
std::unique_ptr<Jig> start(toolkit::Application& app);

class Jig {
 public:
  ~Jig();
  struct Inner;
  explicit Jig(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

 private:
  std::shared_ptr<Inner> inner_;
};

}  // namespace quibra::ui::jig
