/*
 * A mutex guards one list of links: push appends to it, and take_all swaps it for an empty one,
 * handing out each link once.
 */
#include "ui/app_shell/pending_open_uri.h"

#include <mutex>
#include <utility>

namespace quibra::ui::pending_open_uri {

namespace {
std::mutex mu;
std::vector<app::QuibraURI>& queue() {
  static std::vector<app::QuibraURI> q;
  return q;
}
}  // namespace

void push(app::QuibraURI link) {
  std::lock_guard lock(mu);
  queue().push_back(std::move(link));
}

std::vector<app::QuibraURI> take_all() {
  std::lock_guard lock(mu);
  return std::exchange(queue(), {});
}

}  // namespace quibra::ui::pending_open_uri
