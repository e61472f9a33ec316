#pragma once
// The compare view's file-operation menus as lines: what a right click on
// the selection, on a side's empty space or in an inline file offers, and
// what each line does when chosen. Lines are built per right click from
// the moment's selection and snapshot; nothing here is kept.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/compare/model.h"

namespace quibra::ui {

struct FsAct {
  // A selection request code (request_codes::SelectionAction).
  struct SelectionAction {
    uint8_t code = 0;
    bool operator==(const SelectionAction&) const = default;
  };
  struct Command {
    std::string id;
    bool operator==(const Command&) const = default;
  };
  struct Rename {
    bool this_side_only = false;
    bool operator==(const Rename&) const = default;
  };
  struct NewInFolder {
    bool folder = false;
    core::model::FolderId parent{0};
    core::model::SideId side{0};
    bool operator==(const NewInFolder&) const = default;
  };
  struct Git {
    std::filesystem::path repository;
    std::vector<std::string> args;
    bool operator==(const Git&) const = default;
  };
  struct Paste {
    core::model::SideId side{0};
    core::model::FolderId folder{0};
    bool operator==(const Paste&) const = default;
  };
  struct CopyText {
    std::string text;
    bool operator==(const CopyText&) const = default;
  };
  struct Reveal {
    std::filesystem::path path;
    bool operator==(const Reveal&) const = default;
  };
  // No editor: the integrated terminal.
  struct OpenIn {
    std::filesystem::path folder;
    std::optional<std::string> editor;
    bool operator==(const OpenIn&) const = default;
  };
  struct SaveUnsaved {
    bool operator==(const SaveUnsaved&) const = default;
  };
  struct DiscardUnsaved {
    bool operator==(const DiscardUnsaved&) const = default;
  };
  std::variant<SelectionAction, Command, Rename, NewInFolder, Git, Paste, CopyText, Reveal, OpenIn, SaveUnsaved,
               DiscardUnsaved>
      value;
  bool operator==(const FsAct&) const = default;
};

struct FsLine {
  struct Heading {
    std::string text;
  };
  struct Separator {};
  // The command only names the key hint; the act decides what happens.
  struct Action {
    std::string label;
    FsAct act;
    std::string_view id;
    std::optional<std::string_view> command;
    bool enabled = true;
    bool destructive = false;
  };
  struct Toggle {
    std::string_view id;
    std::string_view label;
    std::string_view command;
    bool checked = false;
  };
  struct Submenu {
    std::string_view title;
    std::vector<FsLine> lines;
  };
  std::variant<Heading, Separator, Action, Toggle, Submenu> value;
};

namespace fs_ops {

// "Copy to Right…" for one, "Copy to Right 3 files…" for more; "items"
// when a folder is among them.
std::string counted_ellipsis(std::string_view base, size_t n, bool folders);
// "Copy Path" for one, "Copy 2 Paths" for more.
std::string counted_copy(std::string_view one, std::string_view many, size_t n);
std::string stage_label(std::string_view base, size_t n);
std::string save_label(size_t n);
std::string discard_label(size_t n);
std::string hide_label(size_t n);

// The command ids of the action and toggle lines, submenus included, in
// line order.
std::vector<std::string_view> commands(const std::vector<FsLine>& lines);

// The line with this element id, searched through submenus; none when
// there is none.
const FsLine::Action* find_action(const std::vector<FsLine>& lines, std::string_view id);

// Git's words for staging and unstaging: every path a literal pathspec, so
// that a name like "*.c" stages that one file.
std::vector<std::string> staging_argv(bool stage, const std::vector<std::string>& paths);

}  // namespace fs_ops

namespace rename_field {
// What the field selects first: a file's stem, up to its last "." when that
// is neither the first nor the last character; everything otherwise.
std::pair<size_t, size_t> initial_selection(std::string_view name, bool folder);
std::string without_line_breaks(std::string_view text);
}  // namespace rename_field

}  // namespace quibra::ui
