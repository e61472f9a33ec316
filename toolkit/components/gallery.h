#pragma once
// Every component on one page, for looking at themes and for the window
// tests: each interaction is reported as one line through `log`
// ("action open-with/editor", "dismissed picked", "change ab", ...).
#include <functional>
#include <memory>
#include <string>

#include "toolkit/element.h"

namespace quibra::toolkit {

class NativeServices;
class Window;

class Gallery {
 public:
  // `services` (may be none) answers the file picker button.
  explicit Gallery(std::function<void(const std::string&)> log = {}, NativeServices* services = nullptr);
  ~Gallery();
  AnyElement render(Window& w);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quibra::toolkit
