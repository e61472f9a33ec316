/*
 * Holds plain values that compare by content: the state of each changed path in a work tree, and
 * the files one commit changed. A kind is a variant of empty tags in which a rename alone carries
 * data, its old path, so is<T>() asks which case it is and std::get reaches that path. A status
 * keeps its entries next to running counts, and the two list functions split the entries by side.
 */
#pragma once
// The working-copy status of one work tree, and the files a commit changed.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quibra::core::repo {

struct StatusKind {
  struct Added {
    bool operator==(const Added&) const = default;
  };
  struct Modified {
    bool operator==(const Modified&) const = default;
  };
  struct Deleted {
    bool operator==(const Deleted&) const = default;
  };
  struct Renamed {
    std::string from;
    bool operator==(const Renamed&) const = default;
  };
  struct TypeChanged {
    bool operator==(const TypeChanged&) const = default;
  };
  struct Untracked {
    bool operator==(const Untracked&) const = default;
  };
  struct Conflicted {
    bool operator==(const Conflicted&) const = default;
  };
  using Value = std::variant<Added, Modified, Deleted, Renamed, TypeChanged, Untracked, Conflicted>;
  // Default construction picks the first alternative, so a StatusKind nobody set reads as Added.
  Value value;

  // The letter the detail pane shows.
  char code() const;
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  bool operator==(const StatusKind&) const = default;
};

struct StatusEntry {
  std::string path;
  // Both sides can be set at once, as for a file edited, added and edited again. A conflict leaves
  // this side empty and sits in unstaged.
  std::optional<StatusKind> staged;
  std::optional<StatusKind> unstaged;
  bool operator==(const StatusEntry&) const = default;
};

struct WorktreeStatus {
  std::vector<StatusEntry> entries;  // in the order paths were first reported
  // Takes in unstaged deletions and type changes as well as edits, but not untracked or conflicted
  // paths.
  uint32_t modified = 0;
  uint32_t staged = 0;
  uint32_t untracked = 0;
  uint32_t conflicted = 0;
  // Set when the limit left changes out; the counts then cover the kept entries alone.
  bool approximate = false;

  std::vector<std::pair<std::string, StatusKind>> staged_files() const;
  std::vector<std::pair<std::string, StatusKind>> unstaged_files() const;
};

struct ChangeKind {
  struct Added {
    bool operator==(const Added&) const = default;
  };
  struct Deleted {
    bool operator==(const Deleted&) const = default;
  };
  struct Modified {
    bool operator==(const Modified&) const = default;
  };
  struct Renamed {
    std::string from;
    bool operator==(const Renamed&) const = default;
  };
  using Value = std::variant<Added, Deleted, Modified, Renamed>;
  Value value;

  char code() const;
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  bool operator==(const ChangeKind&) const = default;
};

struct ChangedFile {
  std::string path;  // a rename's new path
  ChangeKind kind;
  bool operator==(const ChangedFile&) const = default;
};

}  // namespace quibra::core::repo
