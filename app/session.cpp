/*
 * Maps parsed links to the context a tab holds, and contexts to tab titles.
 * SessionContext::from_uri is the direct route; SessionResolver::build with checking on first
 * validates the paths, left before right, and returns the first failure as a ResolveError, whose
 * message() words it for display. Nothing here keeps state between calls.
 */
#include "app/session.h"

#include <vector>

#include "app/explorer_roots.h"
#include "base/url.h"
#include "base/utf8.h"

namespace quibra::app {
namespace {

std::string_view side_name(Side side) { return side == Side::Left ? "left" : "right"; }

// Native paths are raw bytes and need not be UTF-8, so titles and messages go through this
// conversion.
std::string text_of(const std::filesystem::path& p) { return base::to_valid_utf8(p.native()); }

}  // namespace

std::string display_path_label(const std::filesystem::path& path) {
  std::string_view p = path.native();
  // Last component, ignoring trailing separators and "." components.
  std::string_view last;
  for (size_t i = 0; i < p.size();) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view c = p.substr(i, j - i);
    // Leading or doubled slashes give empty pieces. "/b/./" splits into "", "b" and ".", so last
    // stays "b".
    if (!c.empty() && c != ".") last = c;
    i = j + 1;
  }
  // "/" leaves last empty and "/a/.." ends in "..", which says little alone, so both are shown
  // whole.
  if (!last.empty() && last != ".." && base::is_valid_utf8(last)) return std::string(last);
  return text_of(path);
}

std::string CompareSessionContext::tab_title() const {
  return display_path_label(left) + " \u2194 " + display_path_label(right);
}

std::string ExplorerContext::tab_title() const {
  if (!left && !right) return "Explorer";
  std::string out;
  if (left) out = display_path_label(*left);
  // The separator needs both sides: a right side alone gives "b", not " | b".
  if (right) out += (left ? " | " : "") + display_path_label(*right);
  return out;
}

std::string RepositoryContext::tab_title() const { return display_path_label(path); }

std::string SessionContext::tab_title() const {
  struct Title {
    std::string operator()(const CompareSessionContext& c) const { return c.tab_title(); }
    std::string operator()(const ExplorerContext& e) const { return e.tab_title(); }
    std::string operator()(const SettingsContext&) const { return "Settings"; }
    std::string operator()(const RepositoryContext& r) const { return r.tab_title(); }
  };
  return std::visit(Title{}, value);
}

// The visitor has one overload per link target and no catch-all, so a new target fails to compile
// until it is mapped here.
SessionContext SessionContext::from_uri(const QuibraURI& link) {
  struct Map {
    Value operator()(const QuibraURI::Start&) const { return ExplorerContext{}; }
    Value operator()(const QuibraURI::Compare& c) const { return CompareSessionContext{c.left, c.right}; }
    Value operator()(const QuibraURI::Explore& e) const { return ExplorerContext{e.left, e.right}; }
    Value operator()(const QuibraURI::Settings&) const { return SettingsContext{}; }
    Value operator()(const QuibraURI::Repo& r) const { return RepositoryContext{r.path, r.select}; }
  };
  return SessionContext{std::visit(Map{}, link.target)};
}

std::string ResolveError::message() const {
  if (kind == Kind::PathMissing) return std::string(side_name(side)) + " path does not exist: " + text_of(path);
  return "failed to validate " + std::string(side_name(side)) + " path " + text_of(path) + ": " + error;
}

std::expected<SessionContext, ResolveError> SessionResolver::build(const QuibraURI& link, bool check) {
  // This branch cannot fail, which is what lets resolve_recorded dereference the result without
  // testing it.
  if (!check) return SessionContext::from_uri(link);
  if (auto c = link.get<QuibraURI::Compare>()) {
    if (auto ok = validate_path(c->left, Side::Left); !ok) return std::unexpected(ok.error());
    if (auto ok = validate_path(c->right, Side::Right); !ok) return std::unexpected(ok.error());
    // Only the checked route does this: a.zip against a folder becomes "a.zip!/", while from_uri
    // keeps the path as given.
    auto [left, right] = explorer_roots::archive_against_folder(c->left, c->right);
    return SessionContext{CompareSessionContext{std::move(left), std::move(right)}};
  }
  if (auto e = link.get<QuibraURI::Explore>()) {
    if (e->left)
      if (auto ok = validate_path(*e->left, Side::Left); !ok) return std::unexpected(ok.error());
    if (e->right)
      if (auto ok = validate_path(*e->right, Side::Right); !ok) return std::unexpected(ok.error());
  }
  if (auto r = link.get<QuibraURI::Repo>()) {
    // A repository has a single path; its errors are reported as Side::Left.
    if (auto ok = validate_path(r->path, Side::Left); !ok) return std::unexpected(ok.error());
  }
  // Start and Settings have no path to check, so they arrive here directly.
  return SessionContext::from_uri(link);
}

std::optional<std::filesystem::path> path_from_file_url(std::string_view text) {
  auto u = base::url::parse(text);
  if (!u || u->scheme != "file") return std::nullopt;
  if (u->path.empty() || u->path[0] != '/') return std::nullopt;
  if (u->host && !u->host->empty() && *u->host != "localhost") return std::nullopt;
  // Decoding comes after parsing, so an escaped "%3F" or "%23" is not taken for a delimiter.
  return std::filesystem::path(base::url::percent_decode(u->path));
}

}  // namespace quibra::app
