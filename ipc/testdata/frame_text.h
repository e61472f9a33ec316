/*
 * Turns a decoded request frame into text by visiting its body variant and collecting the
 * arguments that each kind of body carries.
 */
#pragma once
// A request frame as one line, the way the test programs print what they got:
// "frame verb=<n> flags=<wait + 2 new_window> args=<a>|<b>".
#include <string>
#include <type_traits>
#include <variant>

#include "ipc/protocol.h"

namespace quibra::ipc::testing {

inline std::string describe_frame(const protocol::RequestFrame& f) {
  namespace pr = protocol;
  std::string args;
  auto add = [&](const std::string& a) { args += (args.empty() ? "" : "|") + a; };
  std::visit(
      [&](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        // A body of a type not listed here, such as Ping, adds nothing and leaves args empty.
        if constexpr (std::is_same_v<B, pr::Compare>) {
          add(b.left);
          add(b.right);
        } else if constexpr (std::is_same_v<B, pr::Repo>) {
          add(b.path);
          if (b.select) add(*b.select);
        } else if constexpr (std::is_same_v<B, pr::Paths>) {
          for (const auto& p : b.paths) add(p);
        } else if constexpr (std::is_same_v<B, pr::Explore>) {
          // A missing side is added as an empty string, so a left of "a" with no right prints
          // "a|", not "a".
          add(b.left.value_or(""));
          add(b.right.value_or(""));
        }
      },
      f.body);
  int flags = (f.wait ? 1 : 0) | (f.new_window ? 2 : 0);
  return "frame verb=" + std::to_string(static_cast<int>(pr::verb_of(f.body))) + " flags=" + std::to_string(flags) +
         " args=" + args;
}

}  // namespace quibra::ipc::testing
