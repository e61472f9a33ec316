#pragma once
// What a tab shows, and how a link becomes that.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/uri.h"

namespace quibra::app {

enum class Side { Left, Right };

struct CompareSessionContext {
  std::filesystem::path left;
  std::filesystem::path right;
  std::string tab_title() const;
  bool operator==(const CompareSessionContext&) const = default;
};

struct ExplorerContext {
  std::optional<std::filesystem::path> left;
  std::optional<std::filesystem::path> right;
  std::string tab_title() const;
  bool operator==(const ExplorerContext&) const = default;
};

struct SettingsContext {
  bool operator==(const SettingsContext&) const = default;
};

struct RepositoryContext {
  std::filesystem::path path;
  std::optional<std::string> select;
  std::string tab_title() const;
  bool operator==(const RepositoryContext&) const = default;
};

struct SessionContext {
  using Value = std::variant<CompareSessionContext, ExplorerContext, SettingsContext, RepositoryContext>;
  Value value = ExplorerContext{};

  // The plain mapping; never touches the disk.
  static SessionContext from_uri(const QuibraURI& link);
  std::string tab_title() const;

  template <class T>
  const T* get() const { return std::get_if<T>(&value); }
  bool operator==(const SessionContext&) const = default;
};

struct ResolveError {
  enum class Kind { PathMissing, CheckFailed };
  Kind kind;
  Side side;
  std::filesystem::path path;
  std::string error;  // the file system's text, for CheckFailed

  std::string message() const;
};

// Checks that a path exists; locations inside an archive or a revision pass
// without touching the disk.
std::expected<void, ResolveError> validate_path(const std::filesystem::path& path, Side side);

class SessionResolver {
 public:
  static std::expected<SessionContext, ResolveError> resolve(const QuibraURI& link) { return build(link, true); }
  // For recorded links (restored tabs, history): must open even when a path has gone.
  static SessionContext resolve_recorded(const QuibraURI& link) { return *build(link, false); }
  static std::expected<SessionContext, ResolveError> build(const QuibraURI& link, bool check);
};

// The last component when it is valid UTF-8, else the whole path as text.
std::string display_path_label(const std::filesystem::path& path);

// The local path a "file:" URL names (host absent or "localhost"), or none.
std::optional<std::filesystem::path> path_from_file_url(std::string_view text);

}  // namespace quibra::app
