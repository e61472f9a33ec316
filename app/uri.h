#pragma once
// The application's own link, "quibc://<target>?<query>": what one tab shows,
// what a request opens and what the history records.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quibra::app {

// Host paths compared component by component: "/a/b", "/a//b", "/a/./b" and
// "/a/b/" are equal; ".." is compared as written; a leading "." stays.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

struct QuibraURIParseError {
  enum class Kind {
    Malformed,
    InvalidScheme,
    MissingTarget,
    UnsupportedTarget,
    UnexpectedPath,
    StartWithQuery,
    MissingParameter,
    EmptyParameter,
    DuplicateParameter,
    UnknownParameter,
  };
  Kind kind;
  std::string text;  // what the message carries, empty where it carries nothing

  std::string message() const;
  bool operator==(const QuibraURIParseError&) const = default;
};

struct QuibraURI {
  struct Start {
    bool operator==(const Start&) const = default;
  };
  struct Settings {
    bool operator==(const Settings&) const = default;
  };
  struct Compare {
    std::filesystem::path left;
    std::filesystem::path right;
    bool operator==(const Compare& o) const { return paths_equal(left, o.left) && paths_equal(right, o.right); }
  };
  struct Explore {
    std::optional<std::filesystem::path> left;
    std::optional<std::filesystem::path> right;
    bool operator==(const Explore& o) const;
  };
  struct Repo {
    std::filesystem::path path;
    std::optional<std::string> select;
    bool operator==(const Repo& o) const { return paths_equal(path, o.path) && select == o.select; }
  };
  using Target = std::variant<Start, Compare, Explore, Settings, Repo>;

  Target target = Start{};

  static std::expected<QuibraURI, QuibraURIParseError> parse(std::string_view text);
  std::string to_uri_string() const;

  template <class T>
  bool is() const { return std::holds_alternative<T>(target); }
  template <class T>
  const T* get() const { return std::get_if<T>(&target); }

  bool operator==(const QuibraURI&) const = default;
};

}  // namespace quibra::app
