#pragma once
// A window over explorer tabs of temporary folders, for the explorer's tests:
// tabs opened from a link, frames run until a condition holds, entries found
// by their paths, and inline files opened and edited in the tab's coordinator.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/session/explorer.h"
#include "ui/explorer/listing.h"
#include "ui/explorer/row.h"
#include "ui/explorer/row_window.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/typography.h"
#include "ui/shell/shell_testing.h"
#include "view/explorer.h"

namespace quibra::ui::testing {

class ExplorerShellTest : public ShellTest {
 protected:
  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  void open_explorer(std::optional<fs::path> left, std::optional<fs::path> right = std::nullopt,
                     const std::string& settings = "{}") {
    install(settings);
    root.emplace(open({.start = app::QuibraURI{app::QuibraURI::Explore{left, right}}, .geometry = {}, .launch = false}));
    tab = r().state.tabs().active_tab().id;
    frame(r());
    ASSERT_TRUE(r().explorer_tabs.contains(tab));
  }
  UiRoot& r() { return root->get(); }
  ExplorerTabState& ex(app::TabId t) { return r().explorer_tabs.at(t); }
  ExplorerTabState& ex() { return ex(tab); }
  view::explorer::ExplorerPanel& model(size_t side = 0) { return *ex().panels[side]->panel; }
  bool run_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      frame(r());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // The window with its clock going on (jobs poll on it) until `done`.
  bool settle(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      rows();
      frame(r());
      platform.advance_clock(std::chrono::milliseconds(100));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // One frame's row window of the side, as the panel's frame asks for it.
  explorer_view::PanelWindow panel_window(uint8_t side = 0, float fallback = 400) {
    auto names = r().header_name_measure(r().window());
    const EntryRowChrome chrome = r().entry_row_chrome(*names, tab);
    return r().explorer_panel_window(tab, side, names, chrome, fallback);
  }
  // The side's rows built as a frame's panel builds them: listings of
  // expanded folders are asked for, and selections read rows.
  void build_rows(size_t side = 0) { (void)panel_window(uint8_t(side)); }
  // The side's current folder is listed.
  bool listed(app::TabId t, size_t side) {
    if (!ex(t).panels[side] || ex(t).pending_roots[side]) return false;
    const view::explorer::ExplorerPanel& p = *ex(t).panels[side]->panel;
    return p.list_states[p.cwd.index()].kind == view::explorer::ListState::Kind::Listed;
  }
  // Both sides listed, the rows of each shown side built.
  void open_sides(const fs::path& left, const fs::path& right) {
    open_explorer(left, right);
    ASSERT_TRUE(run_until([&] { return listed(tab, 0) && listed(tab, 1); }));
    rows();
  }
  void rows() {
    for (size_t side = 0; side < 2; ++side)
      if (ex().panels[side]) build_rows(side);
  }
  // Rows built and painted, so that the window knows where they are.
  void show() {
    platform.run_until_idle();
    rows();
    frame(r());
    rows();
    frame(r());
  }
  // The painted row of the entry named so.
  toolkit::Bounds row(uint8_t side, const std::string& name) {
    const explorer_view::PanelWindow win = panel_window(side);
    for (size_t i = 0; i < win.rows.size(); ++i)
      if (win.rows[i].name == name) {
        const auto b = r().window().element_bounds(
            fmt::format("explorer-row[{}]", explorer_view::row_id_number(side, uint32_t(i), std::nullopt)));
        EXPECT_TRUE(b) << name;
        return b.value_or(toolkit::Bounds{});
      }
    ADD_FAILURE() << "no row " << name;
    return {};
  }
  // The entry at `rel` below the root; the root itself, and a failure, when there is none.
  core::model::FileOrFolderId at(size_t side, const std::string& rel) {
    const auto e = model(side).entry_at_rel_path(rel);
    EXPECT_TRUE(e) << rel;
    return e.value_or(core::model::FileOrFolderId{model(side).cwd});
  }
  // The selected entries' paths below the root, in display order.
  std::vector<std::string> selected(size_t side = 0) {
    std::vector<std::string> out;
    for (const core::model::FileOrFolderId& e : model(side).selected()) out.push_back(model(side).rel_path(e));
    return out;
  }
  core::model::FileId file_named(size_t side, const std::string& rel) {
    const auto e = ex().panels[side]->panel->entry_at_rel_path(rel);
    EXPECT_TRUE(e) << rel;
    return e ? std::get<core::model::FileId>(e->value) : core::model::FileId{0};
  }
  core::model::FolderId folder_named(size_t side, const std::string& rel) {
    const auto e = ex().panels[side]->panel->entry_at_rel_path(rel);
    EXPECT_TRUE(e) << rel;
    return e ? std::get<core::model::FolderId>(e->value) : core::model::FolderId{0};
  }
  const core::content::ContentSnapshot* inline_content(size_t side, core::model::FileId f) {
    snapshot = ex().coordinator->snapshot();
    const auto& contents = snapshot->panels[side].contents;
    const auto it = contents.find(f);
    return it == contents.end() ? nullptr : &it->second;
  }
  // Opens the file in the coordinator and waits for its content.
  void load_inline(size_t side, core::model::FileId f) {
    const fs::path path = ex().panels[side]->panel->file_paths[f.index()];
    ASSERT_TRUE(ex().coordinator->send(
        core::coordinator::explorer::ExplorerCmd::OpenFile{uint32_t(side), f, path}));
    // The frame drops a view whose file has no analysis yet, so both.
    ASSERT_TRUE(run_until([&] {
      return inline_content(side, f) != nullptr && ex().coordinator->snapshot()->panels[side].analyses.contains(f);
    }));
  }
  // Opens the file inline in the coordinator and types into it.
  void edit_inline(size_t side, core::model::FileId f) {
    load_inline(side, f);
    const auto revision = inline_content(side, f)->revision;
    std::vector<core::coordinator::cmd::TextEdit> edits{{0, 0, std::make_shared<const std::string>("typed ")}};
    ASSERT_TRUE(ex().coordinator->send(
        core::coordinator::explorer::ExplorerCmd::Edit{uint32_t(side), f, revision, std::move(edits)}));
    ASSERT_TRUE(run_until([&] { return inline_content(side, f) && inline_content(side, f)->dirty; }));
  }

  struct DumpedElement {
    std::string path;
    std::string id;  // with its number: "explorer-row[3]"
    toolkit::Bounds bounds;
  };
  // The last frame's elements whose own id starts with `prefix`, in tree order.
  std::vector<DumpedElement> dumped_with(const std::string& prefix) {
    std::vector<DumpedElement> out;
    auto doc = base::json::parse(r().window().debug_dump_json());
    EXPECT_TRUE(doc);
    if (!doc) return out;
    for (const auto& e : doc->find("elements")->items()) {
      std::string id = e.find("id")->text();
      if (auto* i = e.find("index")) id += "[" + std::to_string(*i->as_u64()) + "]";
      if (!id.starts_with(prefix)) continue;
      auto num = [&](const char* k) { return *e.find(k)->as_f32(); };
      out.push_back({e.find("path")->text(), id, {{num("x"), num("y")}, {num("width"), num("height")}}});
    }
    return out;
  }

  std::optional<toolkit::Entity<UiRoot>> root;
  std::shared_ptr<const core::coordinator::explorer::ExplorerContentSnapshot> snapshot;
  app::TabId tab{0};
};

}  // namespace quibra::ui::testing
