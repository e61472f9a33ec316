#pragma once
// Settings pages: a searchable list of pages in a resizable sidebar and the
// selected page beside it, its groups and rows (title, description,
// keywords and a control). The caller builds the pages each frame; the view
// keeps the search text, the selected page and the sidebar's width.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/components/text_input.h"
#include "toolkit/element.h"

namespace quibra::toolkit {

class Window;

struct SettingsRow {
  std::string title;
  std::optional<std::string> description;
  std::vector<std::string> keywords;
  std::function<AnyElement(Window&)> control;
  // Rows that draw themselves whole: search looks at their keywords only.
  bool custom = false;
};

struct SettingsGroup {
  std::string title;
  std::optional<std::string> description;
  std::vector<SettingsRow> rows;
};

struct SettingsPage {
  std::string title;
  std::vector<SettingsGroup> groups;
};

// Whether a row matches a search text: its lower-cased text is a substring
// of the lower-cased title, description or one of the keywords (keywords
// only for custom rows). The empty text matches every row.
bool settings_row_matches(const SettingsRow& row, std::string_view query);

// The pages, groups and rows a search leaves visible, by index.
struct SettingsVisible {
  struct Group {
    size_t index;
    std::vector<size_t> rows;
  };
  struct Page {
    size_t index;
    std::vector<Group> groups;
  };
  std::vector<Page> pages;
};
SettingsVisible settings_visible(const std::vector<SettingsPage>& pages, std::string_view query);

class SettingsView {
 public:
  static constexpr float kSidebarWidth = 250, kSidebarMin = 160, kSidebarMax = 360;

  explicit SettingsView(size_t initial_page = 0);
  TextInput& search();
  size_t selected_page() const;
  void select_page(size_t page);
  float sidebar_width() const;
  // Clamped into the sidebar's range.
  void set_sidebar_width(float width);

  AnyElement render(Window& w, ElementId id, const std::vector<SettingsPage>& pages);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quibra::toolkit
