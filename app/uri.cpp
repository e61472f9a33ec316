#include "app/uri.h"

#include <vector>

#include "base/url.h"
#include "base/utf8.h"

namespace quibra::app {
namespace {

namespace url = base::url;
using Kind = QuibraURIParseError::Kind;

// The results are views into p, so p must outlive them. Empty parts are dropped, and "." is kept
// just where it opens a relative path: "/a/./b/" gives "/", "a", "b", while "./a" gives ".", "a".
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  const bool absolute = !p.empty() && p[0] == '/';
  if (absolute) out.push_back("/");
  bool first = true;
  for (size_t i = 0; i < p.size();) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view c = p.substr(i, j - i);
    if (!c.empty()) {
      if (c != "." || (first && !absolute)) out.push_back(c);
      first = false;
    }
    i = j + 1;
  }
  return out;
}

std::unexpected<QuibraURIParseError> fail(Kind kind, std::string text = {}) {
  return std::unexpected(QuibraURIParseError{kind, std::move(text)});
}

std::string path_text(const std::filesystem::path& p) { return base::to_valid_utf8(p.native()); }

}  // namespace

// Works on the text alone: the disk is not consulted, so a symbolic link and its target stay
// different.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a.native()) == components(b.native());
}

bool QuibraURI::Explore::operator==(const Explore& o) const {
  // Two unset sides are equal; an unset side and a set one are not, whatever the path.
  auto eq = [](const std::optional<std::filesystem::path>& x, const std::optional<std::filesystem::path>& y) {
    return x.has_value() == y.has_value() && (!x || paths_equal(*x, *y));
  };
  return eq(left, o.left) && eq(right, o.right);
}

std::string QuibraURIParseError::message() const {
  switch (kind) {
    case Kind::Malformed: return "malformed QuibraURI: " + text;
    case Kind::InvalidScheme: return "invalid URI scheme: " + text;
    case Kind::MissingTarget: return "missing QuibraURI target";
    case Kind::UnsupportedTarget: return "unsupported QuibraURI target: " + text;
    case Kind::UnexpectedPath: return "unexpected URI path: " + text;
    case Kind::StartWithQuery: return "quibc://start must not include query parameters";
    case Kind::MissingParameter: return "missing required parameter: " + text;
    case Kind::EmptyParameter: return "parameter is empty: " + text;
    case Kind::DuplicateParameter: return "duplicate parameter: " + text;
    case Kind::UnknownParameter: return "unknown parameter: " + text;
  }
  return {};
}

std::expected<QuibraURI, QuibraURIParseError> QuibraURI::parse(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return fail(Kind::Malformed, std::string(text));
  if (parsed->scheme != "quibc") return fail(Kind::InvalidScheme, parsed->scheme);
  if (!parsed->path.empty() && parsed->path != "/") return fail(Kind::UnexpectedPath, parsed->path);
  // An empty authority ("quibc://") names no target either.
  if (!parsed->host || parsed->host->empty()) return fail(Kind::MissingTarget);
  const std::string& target = *parsed->host;
  auto pairs = url::parse_urlencoded(parsed->query.value_or(""));

  if (target == "start") {
    if (parsed->query) return fail(Kind::StartWithQuery);
    return QuibraURI{Start{}};
  }
  // A query on settings is ignored and is lost when the link is printed again.
  if (target == "settings") return QuibraURI{Settings{}};

  if (target == "compare" || target == "explore") {
    std::optional<std::string> left, right;
    for (auto& [key, value] : pairs) {
      // The key is looked up first and the value tested last, so "mode=" is an unknown parameter
      // here, while the repo branch below reports it as empty.
      std::optional<std::string>* slot = key == "left" ? &left : key == "right" ? &right : nullptr;
      if (!slot) return fail(Kind::UnknownParameter, key);
      if (slot->has_value()) return fail(Kind::DuplicateParameter, key);
      if (value.empty()) return fail(Kind::EmptyParameter, key);
      *slot = value;
    }
    if (target == "explore") {
      Explore e;
      if (left) e.left = *left;
      if (right) e.right = *right;
      return QuibraURI{std::move(e)};
    }
    if (!left) return fail(Kind::MissingParameter, "left");
    if (!right) return fail(Kind::MissingParameter, "right");
    return QuibraURI{Compare{*left, *right}};
  }

  if (target == "repo") {
    std::optional<std::string> path, select;
    for (auto& [key, value] : pairs) {
      // Comes before the key lookup and the duplicate test: "path=/r&path=" reports an empty
      // parameter, not a duplicate.
      if (value.empty()) return fail(Kind::EmptyParameter, key);
      std::optional<std::string>* slot = key == "path" ? &path : key == "select" ? &select : nullptr;
      if (!slot) return fail(Kind::UnknownParameter, key);
      if (slot->has_value()) return fail(Kind::DuplicateParameter, key);
      *slot = value;
    }
    if (!path) return fail(Kind::MissingParameter, "path");
    return QuibraURI{Repo{*path, select}};
  }
  return fail(Kind::UnsupportedTarget, target);
}

std::string QuibraURI::to_uri_string() const {
  struct Printer {
    std::string operator()(const Start&) const { return "quibc://start"; }
    std::string operator()(const Settings&) const { return "quibc://settings"; }
    std::string operator()(const Compare& c) const {
      // An empty side is printed as "left=", which parse refuses, so such a link does not survive
      // the round trip.
      return "quibc://compare?" + url::serialize_urlencoded({{"left", path_text(c.left)}, {"right", path_text(c.right)}});
    }
    std::string operator()(const Explore& e) const {
      std::vector<std::pair<std::string, std::string>> q;
      if (e.left) q.emplace_back("left", path_text(*e.left));
      if (e.right) q.emplace_back("right", path_text(*e.right));
      if (q.empty()) return "quibc://explore";
      return "quibc://explore?" + url::serialize_urlencoded(q);
    }
    std::string operator()(const Repo& r) const {
      std::vector<std::pair<std::string, std::string>> q{{"path", path_text(r.path)}};
      if (r.select) q.emplace_back("select", *r.select);
      return "quibc://repo?" + url::serialize_urlencoded(q);
    }
  };
  return std::visit(Printer{}, target);
}

}  // namespace quibra::app
