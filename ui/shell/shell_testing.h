#pragma once
// The real shell on the toolkit's test platform, in a fresh profile folder.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/json.h"
#include "core/session/handle.h"
#include "toolkit/application.h"
#include "toolkit/test_platform.h"
#include "toolkit/window.h"
#include "ui/shell/open_workbench.h"
#include "ui/shell/shell.h"
#include "ui/frame/ui_root.h"
// Tests reach into every module the root view's operations use.
#include "ui/commands/registry.h"
#include "ui/compare_tabs/compare_tab_marks.h"
#include "ui/compare_tabs/name_ink.h"
#include "ui/compare_tabs/open_in_tab.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/compare_view/absolute_map.h"
#include "ui/compare_view/aligned_half.h"
#include "ui/compare_view/aligned_pair_rows.h"
#include "ui/compare_view/aligned_rows.h"
#include "ui/compare_view/aligned_view_header.h"
#include "ui/compare_view/h_scroll_bar.h"
#include "ui/compare_view/image_store.h"
#include "ui/compare_view/row_buckets.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/compare_view/scroll_map.h"
#include "ui/compare_view/smooth_scroll.h"
#include "ui/editing/editor_state.h"
#include "ui/editing/editor_text_input.h"
#include "ui/editing/find_bar.h"
#include "ui/editing/find_replace.h"
#include "ui/editing/hex_edit_input.h"
#include "ui/editing/multi_search.h"
#include "ui/editing/selection_actions.h"
#include "ui/editing/selection_elsewhere.h"
#include "ui/editing/selection_input.h"
#include "ui/frame/frame_upkeep.h"
#include "ui/frame/notice.h"
#include "ui/frame/pending_records.h"
#include "ui/frame/reply_wait.h"
#include "ui/frame/session_news.h"
#include "ui/frame/view_transitions.h"
#include "ui/places/path_runs.h"
#include "ui/shell/instance_request.h"
#include "ui/shell/keyboard_owner.h"
#include "ui/shell/root_marks.h"
#include "ui/shell/typography.h"
#include "ui/shell/window_geometry.h"
#include "ui/tab_strip/tab_bar.h"
#include "ui/tab_strip/tab_drag.h"
#include "ui/transfers/name_prompts.h"

namespace quibra::ui::testing {

namespace fs = std::filesystem;

// Holds each background check that passes it while closed; counts them.
struct HeldGate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = true;
  int entered = 0;
  void pass() {
    std::unique_lock lock(mu);
    ++entered;
    cv.wait(lock, [&] { return open; });
  }
  void set(bool o) {
    {
      std::lock_guard lock(mu);
      open = o;
    }
    cv.notify_all();
  }
  int count() {
    std::lock_guard lock(mu);
    return entered;
  }
};

class ShellTest : public ::testing::Test {
 private:
  // Goes after every other member, a derived fixture's too: a window still
  // held there writes its stores once more as it closes, and that makes the
  // profile folder again after the tear-down removed it.
  struct RemovedLast {
    fs::path path;
    ~RemovedLast() {
      std::error_code ec;
      if (!path.empty()) fs::remove_all(path, ec);
    }
  } removed_last_;

 protected:
  void SetUp() override {
    // A threadsafe death test runs SetUp again in a re-executed child that
    // never tears down: the child's profile goes inside the parent's, which
    // the parent removes.
    constexpr const char* parent_env = "QUIBRA_TEST_SHELL_PROFILE";
    const char* parent = ::getenv(parent_env);
    const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty() && parent;
    std::string tmpl = child ? std::string(parent) + "/child-XXXXXX" : std::string("/tmp/quibra-shell-XXXXXX");
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    dir = tmpl;
    if (!child) {
      removed_last_.path = dir;
      ::setenv(parent_env, dir.c_str(), 1);
    }
    ::unsetenv("QUIBC_THEMES_DIR");
  }
  void TearDown() override {
    shell.reset();
    application.reset();
    // A derived fixture may still hold a window whose sessions end as it goes;
    // their last writes into the profile can race the first pass.
    std::error_code ec;
    for (int pass = 0; pass < 100; ++pass) {
      fs::remove_all(dir, ec);
      if (!ec) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the profile folder could not be removed: " << ec.message();
  }
  // Installs the shell over a settings file holding `settings_json`.
  void install(const std::string& settings_json = "{}") {
    std::ofstream(dir / "settings.json") << settings_json;
    application.emplace(platform);
    shell = AppShell::install(*application, app::settings_store::SettingsStore::load_with_path(dir / "settings.json"));
  }
  toolkit::Entity<UiRoot> open(WindowLaunch launch = {}) {
    auto root = app_shell::open_workbench(*application, *shell, std::move(launch));
    EXPECT_TRUE(root);
    return *root;
  }
  toolkit::TestWindow& platform_window(const UiRoot& root) {
    return static_cast<toolkit::TestWindow&>(root.window().platform_window());
  }
  fs::path folder(const std::string& name) {
    fs::create_directories(dir / name);
    return dir / name;
  }
  app::QuibraURI compare(const std::string& left, const std::string& right) {
    return app::QuibraURI{app::QuibraURI::Compare{folder(left), folder(right)}};
  }
  // The id paths of the last frame's elements, in tree order.
  std::vector<std::string> dump_paths(const UiRoot& root) {
    std::vector<std::string> out;
    auto doc = base::json::parse(root.window().debug_dump_json());
    EXPECT_TRUE(doc);
    if (!doc) return out;
    for (const auto& e : doc->find("elements")->items()) out.push_back(e.find("path")->text());
    return out;
  }
  // The ids of the children of `parent` in the last frame, in order.
  std::vector<std::string> children_of(const UiRoot& root, const std::string& parent) {
    std::vector<std::string> out;
    for (const std::string& p : dump_paths(root))
      if (p.starts_with(parent + "/") && p.find('/', parent.size() + 1) == std::string::npos)
        out.push_back(p.substr(parent.size() + 1));
    return out;
  }

  // A left click on the element at `path` of the last frame.
  void click(UiRoot& root, const std::string& path) {
    auto bounds = root.window().element_bounds(path);
    ASSERT_TRUE(bounds) << "no element " << path;
    toolkit::Point at{bounds->origin.x + bounds->size.width / 2, bounds->origin.y + bounds->size.height / 2};
    auto& w = platform_window(root);
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  // The lines of text the last frame painted, joined by spaces: a wrapped
  // text reads as one.
  std::string painted_text(const UiRoot& root) {
    std::string all;
    for (const auto& item : platform_window(root).last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) all += " " + t->line->text;
    std::string one;  // runs of spaces as one
    for (char c : all)
      if (c != ' ' || (!one.empty() && one.back() != ' ')) one += c;
    while (!one.empty() && one.back() == ' ') one.pop_back();
    return one;
  }
  bool painted(const UiRoot& root, std::string_view text) {
    return painted_text(root).find(text) != std::string::npos;
  }
  // A waiting client of the session.
  base::Receiver<ipc::protocol::Verdict> waiter(SessionId id) {
    auto [tx, rx] = base::bounded<ipc::protocol::Verdict>(1);
    shell->get().waiters[id].push_back(std::move(tx));
    return std::move(rx);
  }
  // A compare state whose session publishes `snapshot`; the handle's
  // command queue goes nowhere.
  CompareTabState compare_state(core::coordinator::snapshot::SessionSnapshot snapshot) {
    auto shared = core::coordinator::handle::SessionShared::fresh();
    shared.snapshot->store(std::move(snapshot));
    auto [tx, rx] = core::coordinator::handle::command_queue();
    command_sinks.push_back(std::move(rx));
    CompareTabState state;
    state.handle = std::shared_ptr(core::coordinator::handle::SessionHandle::over_channel(std::move(tx), {}, std::move(shared)));
    return state;
  }
  static void write(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << bytes;
  }
  // Runs the interface thread until the session's snapshot satisfies `done`;
  // the deadline only guards a hang (a loaded machine missed 20 s).
  bool until(const std::shared_ptr<core::coordinator::handle::SessionHandle>& h,
             const std::function<bool(const core::coordinator::snapshot::SessionSnapshot&)>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done(*h->snapshot())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    platform.run_until_idle();
    return true;
  }
  // Draws what asked to be drawn after the test changed a window's state.
  void frame(UiRoot& root) {
    root.refresh();
    platform.run_until_idle();
  }

  std::vector<base::Receiver<core::coordinator::handle::SessionCmd>> command_sinks;
  fs::path dir;
  toolkit::TestPlatform platform{{toolkit::DisplayInfo{.id = {1},
                                                       .uuid = "test",
                                                       .bounds = {{0, 0}, {1920, 1080}},
                                                       .visible_bounds = {{0, 0}, {1920, 1040}},
                                                       .scale_factor = 1}}};
  std::optional<toolkit::Application> application;
  std::optional<toolkit::Entity<AppShell>> shell;
};

// How `CompareTabTest::open_compare` opens its tab.
struct CompareOpen {
  std::string settings = "{}";
  // Whether pairs open by themselves once their statuses are final (at a
  // moment of the session's choosing).
  bool auto_open = false;
  // Whether the compare tab is the active one; otherwise a blank tab is, and
  // the test draws the tab's view itself.
  bool active = true;
  // Whether every folder starts open: the matching-folder collapse is the
  // window's, and most tests want the rows it would hide.
  bool expanded = true;
};

// A window over one compare tab of a real comparison, its session loaded
// and its statuses final.
class CompareTabTest : public ShellTest {
 protected:
  using SessionSnapshot = core::coordinator::snapshot::SessionSnapshot;

  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  // The fixture's "a" and "b" unless named.
  void open_compare(fs::path left = {}, fs::path right = {}, const CompareOpen& how = {}) {
    if (left.empty()) left = dir / "a";
    if (right.empty()) right = dir / "b";
    install(how.settings);
    root.emplace(open());
    app::QuibraURI link{app::QuibraURI::Compare{left, right}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    if (how.active) {
      r().state.activate_tab(tab);
    } else {
      app::QuibraURI blank{app::QuibraURI::Start{}};
      r().state.activate_tab(r().state.add_tab(blank, app::SessionContext::from_uri(blank)));
    }
    r().ensure_compare_tab(tab, {left, right});
    if (!how.auto_open) state().auto_expand = CompareTabState::AutoExpand::None;
    ASSERT_TRUE(until(state().handle, [](const SessionSnapshot& s) { return s.load.ready() && s.statuses_final(); }));
    if (how.expanded) {
      frame();
      stage().collapsed.clear();
      ++stage().collapse_generation;
    }
  }
  UiRoot& r() { return root->get(); }
  CompareTabState& state() { return r().compare_tabs.at(tab); }
  view::stage::AlignedStage& stage() { return state().stage.aligned; }
  ReadyCompare ready() {
    auto ready = r().ready_compare(tab);
    EXPECT_TRUE(ready);
    return *ready;
  }
  using ShellTest::frame;
  void frame() { ShellTest::frame(r()); }
  // The file pair (or with `ghost` the ghost row) with `name` on either side.
  core::model::FileAlignId file(const std::string& name, bool ghost = false) {
    using core::model::FileAlignId;
    using core::model::SideId;
    const ReadyCompare held = ready();
    const auto& session = *held.session;
    for (uint32_t i = 0; i < session.file_aligns.size(); ++i) {
      const auto& align = session.file_align(FileAlignId{i});
      if (align.ghost != ghost) continue;
      for (uint32_t side = 0; side < 2; ++side)
        if (align.sides[side] && session.side(SideId{side}).file(*align.sides[side]).name == name) return FileAlignId{i};
    }
    ADD_FAILURE() << "no file pair " << name;
    return FileAlignId{0};
  }

  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab;
};

}  // namespace quibra::ui::testing
