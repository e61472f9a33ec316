#pragma once
// Two explorer panels over temporary folders with files open inline and the
// find bar driven as the user drives it: what the tests of finding and
// replacing in the explorer share.
#include <gmock/gmock.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "app/layout.h"
#include "ui/explorer/explorer_testing.h"

namespace quibra::ui::testing {

class ExplorerFindFixture : public ExplorerShellTest {
 protected:
  using Files = std::map<std::string, std::string>;
  // Each side's folder, when given: its files below it.
  void open_sides(const Files& left, std::optional<Files> right = std::nullopt, const std::string& settings = "{}") {
    for (const auto& [name, bytes] : left) write(dir / "left" / name, bytes);
    fs::create_directories(dir / "left");
    std::optional<fs::path> right_root;
    if (right) {
      for (const auto& [name, bytes] : *right) write(dir / "right" / name, bytes);
      fs::create_directories(dir / "right");
      right_root = dir / "right";
    }
    open_roots(dir / "left", right_root, settings);
  }
  void open_roots(fs::path left, std::optional<fs::path> right, const std::string& settings = "{}") {
    open_explorer(left, right, settings);
    ASSERT_TRUE(run_until([&] { return listed(tab, 0) && (!right || listed(tab, 1)); }));
    r().layout = std::make_shared<app::layout::LayoutStore>(
        app::layout::LayoutStore::load_with_path(dir / "layout.json", dir / "settings.json", std::chrono::milliseconds(0)));
    frame(r());
  }
  core::model::FileId id(uint8_t side, const std::string& rel) { return file_named(side, rel); }
  view::search::ListedFile key(uint8_t side, const std::string& rel) { return {side, id(side, rel)}; }
  // Opened as the row's chevron opens it, until its view is made.
  void open_inline(uint8_t side, const std::string& rel) {
    const core::model::FileId f = id(side, rel);
    if (!model(side).content_open(f)) r().explorer_toggle_content(tab, side, f.index());
    ASSERT_TRUE(run_until([&] { return model(side).content_view(f) || model(side).binary_view(f); })) << rel;
  }
  // The bar open with its replace row, the query and the replacement typed;
  // frames until the open files are searched and the walk has ended.
  void find(const std::string& needle, const std::string& with = "") {
    r().find_request = 1;
    frame(r());
    r().find_input.set_text(needle);
    r().replace_input.set_text(with);
    frame(r());
    // The search in files starts once the query has rested.
    platform.pass_time(std::chrono::milliseconds(300));
    ASSERT_TRUE(run_until([&] {
      return ex().search.compiled() && !ex().search.pending_bytes() && ex().multi_search &&
             ex().multi_search->scan.progress().state != 0;
    }));
    frame(r());
  }
  const std::optional<view::search::HitRef<view::search::ListedFile>>& current() { return ex().search.current(); }
  // The current match as "side:file line:start".
  std::string where() {
    const auto& c = current();
    if (!c) return "none";
    const std::string name = model(c->owner.panel).entry_name(core::model::FileOrFolderId{c->owner.file});
    if (const auto* m = std::get_if<core::search_query::LineMatch>(&c->hit))
      return fmt::format("{}:{} {}:{}", c->owner.panel, name, m->line, m->start);
    return fmt::format("{}:{} bytes", c->owner.panel, name);
  }
  void set_current(uint8_t side, const std::string& rel, uint32_t line, uint32_t start) {
    for (const auto& h : ex().search.ordered())
      if (const auto* m = std::get_if<core::search_query::LineMatch>(&h.hit);
          m && h.owner == key(side, rel) && m->line == line && m->start == start) {
        ex().search.set_current(h);
        return;
      }
    ADD_FAILURE() << "no match at " << rel << " " << line << ":" << start;
  }
  std::string text(uint8_t side, const std::string& rel) {
    const core::content::ContentSnapshot* c = inline_content(side, id(side, rel));
    return c ? std::string(c->contiguous_bytes().view()) : std::string("<not open>");
  }
  // `cmp` of the file against the bytes wanted.
  bool on_disk(const fs::path& file, const std::string& want) {
    const fs::path expected = dir / "expected.bytes";
    std::ofstream(expected, std::ios::binary) << want;
    const std::string command = "cmp -s '" + file.string() + "' '" + expected.string() + "'";
    return std::system(command.c_str()) == 0;
  }
  // The first line of the application's log that `act` gives, once it is told.
  std::string told(const std::function<void()>& act) {
    const size_t before = r().shell->log.entries().size();
    act();
    EXPECT_TRUE(run_until([&] { return r().shell->log.entries().size() > before; }));
    const auto& log = r().shell->log.entries();
    return log.size() > before ? *log[before].text : std::string();
  }
};

}  // namespace quibra::ui::testing
