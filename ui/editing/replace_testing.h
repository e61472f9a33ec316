#pragma once
// A compare tab over temporary folders with the real window and
// coordinator, its find bar driven as the user drives it: what the replace
// tests share.
#include <gmock/gmock.h>

#include <fstream>
#include <map>

#include "app/layout.h"
#include "core/vfs/test_zip_writer.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui::testing {

using namespace std::chrono_literals;

class ReplaceFixture : public ShellTest {
 protected:
  // Each name is a file on the left and, with its other text, on the right.
  void start(const std::map<std::string, std::pair<std::string, std::string>>& files,
             const std::string& settings = "{}", bool right_in_zip = false) {
    core::testing::ZipWriter zip;
    for (const auto& [name, texts] : files) {
      write(dir / "a" / name, texts.first);
      if (right_in_zip) {
        zip.add({name, texts.second});
      } else {
        write(dir / "b" / name, texts.second);
      }
    }
    std::filesystem::path right = dir / "b";
    if (right_in_zip) {
      right = dir / "b.zip";
      std::ofstream(right, std::ios::binary) << zip.finish();
    }
    install(settings);
    root.emplace(open());
    app::QuibraURI link{app::QuibraURI::Compare{dir / "a", right}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    r().state.activate_tab(tab);
    r().ensure_compare_tab(tab, {dir / "a", right});
    ASSERT_TRUE(until(state().handle, [](const core::coordinator::snapshot::SessionSnapshot& s) {
      return s.load.ready() && s.statuses_final();
    }));
    r().layout = std::make_shared<app::layout::LayoutStore>(
        app::layout::LayoutStore::load_with_path(dir / "layout.json", dir / "settings.json", 0ms));
    frame(r());
  }
  UiRoot& r() { return root->get(); }
  CompareTabState& state() { return r().compare_tabs.at(tab); }
  view::search::PairSearchState& search() { return state().stage.aligned.search; }
  core::model::FileAlignId pair(const std::string& name) {
    const auto ready = r().ready_compare(tab);
    const auto& session = *ready->session;
    for (uint32_t i = 0; i < session.file_aligns.size(); ++i)
      for (uint8_t side = 0; side < 2; ++side)
        if (const auto& f = session.file_align(core::model::FileAlignId{i}).sides[side];
            f && session.side(core::model::SideId{side}).file(*f).name == name)
          return core::model::FileAlignId{i};
    ADD_FAILURE() << "no pair " << name;
    return core::model::FileAlignId{0};
  }
  core::model::FileId file(const std::string& name, uint8_t side) {
    return *r().ready_compare(tab)->session->file_align(pair(name)).sides[side];
  }
  std::optional<core::content::ContentSnapshot> content(const std::string& name, uint8_t side) {
    return r().hosted_content(tab, side, file(name, side));
  }
  std::string text(const std::string& name, uint8_t side) {
    const auto c = content(name, side);
    return c ? std::string(c->contiguous_bytes().view()) : std::string("<not hosted>");
  }
  bool run_until(const std::function<bool()>& done) {
    // A guard against a hang only: hundreds of synced writes are slow on a busy disk.
    auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      r().outbox->flush();
      r().refresh();
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  void open_pair(const std::string& name) {
    const core::model::FileAlignId p = pair(name);
    if (!state().stage.aligned.is_expanded(p)) r().aligned_toggle_pair(tab, p);
    ASSERT_TRUE(run_until([&] { return aligned_view::pair_render_context(*r().ready_compare(tab), p).has_value(); }));
  }
  // The bar with its replace row; the find text and the replacement; frames
  // until the loaded files are searched.
  void find(const std::string& needle, const std::string& with, bool regex = false) {
    r().find_request = 1;
    frame(r());
    if (regex) {
      click(r(), "find-regex");
      frame(r());
    }
    r().find_input.set_text(needle);
    r().replace_input.set_text(with);
    ASSERT_TRUE(run_until([&] { return search().compiled() && !search().pending_bytes() && search().total_hits() > 0; }));
  }
  void scope(std::function<void(view::search::SearchSpec&)> set) {
    r().find_update_spec(tab, [&](view::search::SearchSpec& spec, std::optional<uint8_t>) { set(spec); });
    ASSERT_TRUE(run_until([&] { return !search().pending_bytes() && search().total_hits() > 0; }));
  }
  // The current hit, as next and previous leave it.
  std::optional<view::search::HitRef<core::model::FileAlignId>> current() { return search().current(); }
  void press(const std::string& id) {
    click(r(), id);
    frame(r());
  }
  std::string last_notice() {
    const auto& log = r().shell->log.entries();
    return log.empty() ? std::string() : *log.back().text;
  }
  NoticeLevel last_level() { return r().shell->log.entries().back().level; }
  // The first notice `act` gives, once it is told.
  std::string told(const std::function<void()>& act) {
    const size_t before = r().shell->log.entries().size();
    act();
    EXPECT_TRUE(run_until([&] { return r().shell->log.entries().size() > before; }));
    const auto& log = r().shell->log.entries();
    return log.size() > before ? *log[before].text : std::string();
  }
  // Replace All over the loaded files, until its result is told.
  std::string replace_all() {
    return told([&] { r().replace_all_now(tab, 0); });
  }
  // The result of a Replace All over one side, applied with no frame
  // between: its edits go out as the outbox lets them.
  void replace_all_at_once(const std::string& name, uint8_t side, const std::string& with) {
    find_replace::ScanInput in{*search().compiled(), false, false, with, false, {}};
    in.sides.push_back({pair(name), side, file(name, side), *content(name, side), 1, std::nullopt});
    r().replace_scans[tab];
    r().replace_all_scanned(tab, find_replace::scan_for_replace(in, base::CancellationToken{}));
  }
  // Waits for the coordinator without a frame, which would empty the outbox.
  bool published(const std::string& name, uint8_t side, const std::string& want) {
    // A guard against a hang only: hundreds of synced writes are slow on a busy disk.
    auto deadline = std::chrono::steady_clock::now() + 120s;
    while (text(name, side) != want) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  bool shows(const std::string& id) {
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return true;
    return false;
  }
  // Holds every command for the session in the window's outbox, so that
  // nothing is published until `unplug`.
  void plug() {
    r().outbox->held.emplace_front(state().handle, core::coordinator::handle::SessionCmd{
                                                       core::coordinator::handle::SessionCmd::OutriderStop{}});
  }
  void unplug() { r().outbox->flush(); }

  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab;
};

}  // namespace quibra::ui::testing
