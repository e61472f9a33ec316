#pragma once
// The explorer's context menu as lines: the facts a right click or the menu
// key finds about a panel and its selection, and the entry, selection and
// folder menus built from them. Nothing here is kept between openings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/external_apps.h"
#include "view/sort.h"

namespace quibra::ui {

// What the menu is opened on.
enum class MenuKind : uint8_t { File = 0, Folder = 1, Space = 2 };

struct MenuFacts {
  bool several = false;
  unsigned count = 0;
  unsigned folders = 0;
  std::string folder_name;
  std::vector<app::external_apps::Editor> editors;
  std::optional<std::string> read_only_place;
  std::optional<std::string> compare_label;
  bool compare_enabled = false;
  std::optional<std::string> compare_with_folder_name;
  unsigned unsaved = 0;
  bool size_column = true;
  bool modified_column = true;
  bool local_place = false;
  bool can_paste = false;
  MenuKind kind = MenuKind::Space;
  bool is_archive = false;
  bool open_inline = false;
  bool details_shown = false;
  bool repository = false;
  bool can_treat_as = false;
  bool executable = false;
  view::sort::SortConfig sort;
};

enum class MenuAct : uint8_t { Command, TreatAs, SaveUnsaved, DiscardUnsaved, CompareWithFolder };

struct MenuLine {
  struct Heading {
    std::string text;
  };
  struct Separator {};
  struct Action {
    MenuAct act = MenuAct::Command;
    std::string_view command;
    std::string label;
    bool enabled = true;
    bool destructive = false;
  };
  struct Toggle {
    std::string label;
    std::string_view command;
    bool checked = false;
  };
  struct Submenu {
    std::string title;
    std::vector<MenuLine> lines;
  };
  std::variant<Heading, Separator, Action, Toggle, Submenu> value;
};

namespace explorer_menu {

// The key in a row's element id: the command id for `Command`.
std::string_view element_key(MenuAct act, std::string_view command);

std::vector<MenuLine> menu_lines(const MenuFacts& facts);
// Save and Discard for `count` unsaved files; empty for none.
std::vector<MenuLine> unsaved_group(unsigned count);
// The notes as headings, then the non-empty groups with a separator between
// two of them.
std::vector<MenuLine> assemble(const std::vector<std::string>& notes, std::vector<std::vector<MenuLine>> groups);

}  // namespace explorer_menu

}  // namespace quibra::ui
