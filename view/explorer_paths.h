#pragma once
// Paths compared by their components, so that a doubled or trailing
// separator makes no difference.
#include <filesystem>
#include <optional>

namespace quibra::view::explorer::paths {

using Path = std::filesystem::path;

// Steps over the empty element a trailing separator gives.
class Components {
 public:
  explicit Components(const Path& p) : it_(p.begin()), end_(p.end()) { skip(); }
  bool done() const { return it_ == end_; }
  const Path& operator*() const { return *it_; }
  void next() {
    ++it_;
    skip();
  }

 private:
  void skip() {
    while (it_ != end_ && it_->empty()) ++it_;
  }
  Path::iterator it_, end_;
};

// `p` is `prefix` or lies below it.
inline bool starts_with(const Path& p, const Path& prefix) {
  Components a(p), b(prefix);
  for (; !b.done(); a.next(), b.next())
    if (a.done() || *a != *b) return false;
  return true;
}

inline bool same(const Path& a, const Path& b) {
  Components x(a), y(b);
  for (; !x.done() && !y.done(); x.next(), y.next())
    if (*x != *y) return false;
  return x.done() && y.done();
}

// The same path with one separator between components.
inline Path tidy(const Path& p) {
  Path out;
  for (Components c(p); !c.done(); c.next()) out /= *c;
  return out;
}

// None for a path of one component, such as the file-system root.
inline std::optional<Path> parent_of(const Path& p) {
  Path t = tidy(p);
  Path up = t.parent_path();
  if (up == t || up.empty()) return std::nullopt;
  return up;
}

}  // namespace quibra::view::explorer::paths
