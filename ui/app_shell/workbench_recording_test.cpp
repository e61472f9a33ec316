/*
 * Exercises how open windows and their compare tabs reach workbench.json and come back from it.
 * The writing tests change the shell, then advance the clock, quit or call record_workbench, and
 * parse the resulting file through the fixture. The restoring tests work the other way: they put a
 * hand-written record in place, install the shell, open a window with launch set, and look at
 * tabs, log and the offered record. Work that is posted rather than done at once shows up after
 * run_until_idle, so the order of clock step, idle run and check matters.
 */
#include "ui/app_shell/workbench_recording.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "ui/app_shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
namespace wr = app::workbench_restore;
using testing::ShellTest;

// Inode and modification time: a file not written again keeps both.
std::pair<ino_t, std::int64_t> identity(const fs::path& p) {
  struct stat st {};
  // A missing file gives {0, 0}, so two absences would compare equal. The tests take an identity
  // after on_disk has shown that the file is there.
  if (::stat(p.c_str(), &st) != 0) return {0, 0};
  // Seconds are folded into nanoseconds: 2 s and 5 ns become 2'000'000'005. Where a write replaces
  // the file within one step of the timestamp, the inode can still tell the two apart.
  return {st.st_ino, st.st_mtim.tv_sec * 1'000'000'000ll + st.st_mtim.tv_nsec};
}

struct Recording : ShellTest {
  fs::path record_path() { return dir / "workbench.json"; }
  // Parses the file anew on each call, so a result kept from earlier still shows what was recorded
  // at that time.
  std::optional<wr::WorkbenchRestore::Loaded> on_disk() { return wr::WorkbenchRestore::load(record_path()); }
  std::vector<std::string> uris_of(const wr::WindowRestore& w) {
    std::vector<std::string> out;
    // Tabs of other kinds are passed over, so the result can be shorter than w.tabs. Compare
    // tabs.size() as well to rule out extra tabs.
    for (const auto& t : w.tabs)
      if (const auto* c = std::get_if<wr::TabRestore::Compare>(&t.tab)) out.push_back(c->uri);
    return out;
  }
};

TEST_F(Recording, TheAutosaveWritesOnceAfterAChangeAndQuitWritesAgain) {
  install();
  auto root = open(WindowLaunch{.start = compare("a", "b"), .geometry = std::nullopt, .launch = false});
  platform.run_until_idle();
  // Opening a window does not write by itself; the first record waits for the autosave period to
  // pass.
  EXPECT_FALSE(fs::exists(record_path()));

  platform.advance_clock(shell::kAutosavePeriod);
  platform.run_until_idle();
  auto first = on_disk();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->writer, wr::Writer::Tick);
  ASSERT_EQ(first->record.windows.size(), 1u);
  EXPECT_EQ(uris_of(first->record.windows[0]), std::vector<std::string>{compare("a", "b").to_uri_string()});
  // The baseline for the checks below. Parsed content would not do, because a second write of the
  // same record reads back the same.
  const auto written = identity(record_path());

  // A minute without change: no further write.
  for (int i = 0; i < 12; ++i) {
    // Each step gets its own idle run, so that the pass due after one period can run before the
    // clock moves again.
    platform.advance_clock(shell::kAutosavePeriod);
    platform.run_until_idle();
  }
  EXPECT_EQ(identity(record_path()), written);

  // A change is written by the next pass, or at once when scheduled.
  root->open_uri_in_tab_from(compare("c", "d"), false);
  // Scheduled twice with no idle run between and without moving the clock: the write must come
  // from the request, not from the period.
  shell::schedule_autosave(shell->get());
  shell::schedule_autosave(shell->get());
  platform.run_until_idle();
  auto second = on_disk();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->record.tab_count(), 2u);
  const auto rewritten = identity(record_path());
  EXPECT_NE(rewritten, written);
  // One more period with nothing changed: the doubled request left no further write behind, and
  // the tick finds nothing new.
  platform.advance_clock(shell::kAutosavePeriod);
  platform.run_until_idle();
  EXPECT_EQ(identity(record_path()), rewritten);

  // Quit right after a tick records again, as "quit".
  application->quit();
  // Read with no idle run after quit, so the record has to be on disk by the time quit returns.
  auto quit = on_disk();
  ASSERT_TRUE(quit.has_value());
  EXPECT_EQ(quit->writer, wr::Writer::Quit);
  // The content equals the last autosaved record. An unchanged record holds back a tick but not
  // the write at quit, which has its own writer to note.
  EXPECT_EQ(quit->record, second->record);
}

TEST_F(Recording, AClosingWindowIsLeftOutWhileAnotherRemains) {
  install();
  auto a = open(WindowLaunch{.start = compare("a", "b"), .geometry = std::nullopt, .launch = false});
  auto b = open(WindowLaunch{.start = compare("c", "d"), .geometry = std::nullopt, .launch = false});
  platform.run_until_idle();
  // The window opened last is the active one; the captures below depend on b being active and
  // second in order.
  ASSERT_EQ(shell->get().active_window, b->window_id());

  // The second argument names the window to treat as closing. Nothing is closed here, so the same
  // shell can be captured again below without leaving b out.
  auto record = shell::capture_workbench(shell->get(), b->window_id());
  ASSERT_TRUE(record.has_value());
  ASSERT_EQ(record->windows.size(), 1u);
  EXPECT_EQ(uris_of(record->windows[0]), std::vector<std::string>{compare("a", "b").to_uri_string()});
  EXPECT_EQ(record->active_window, 0u) << "the active window was the closing one";

  // With no closing window both are recorded, and the active index is b's place, 1. Above, that
  // index would have pointed past the single window left.
  record = shell::capture_workbench(shell->get(), std::nullopt);
  ASSERT_EQ(record->windows.size(), 2u);
  EXPECT_EQ(record->active_window, 1u);

  // Writes at once, with neither a clock step nor an idle run, and the name "window_close" reads
  // back as Writer::WindowClose.
  shell->get().record_workbench("window_close", a->window_id());
  auto loaded = on_disk();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->writer, wr::Writer::WindowClose);
  ASSERT_EQ(loaded->record.windows.size(), 1u);
  EXPECT_EQ(uris_of(loaded->record.windows[0]), std::vector<std::string>{compare("c", "d").to_uri_string()});

  // The last window is recorded as it closes.
  ASSERT_TRUE(application->request_close(a->window_id()));
  platform.run_until_idle();
  record = shell::capture_workbench(shell->get(), b->window_id());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->windows.size(), 1u);
}

TEST_F(Recording, AGuestNeverWritesButStillCaptures) {
  install();
  // Set before the first window opens and before the clock moves, so that no autosave can run
  // ahead of it.
  shell->get().guest = true;
  open(WindowLaunch{.start = compare("a", "b"), .geometry = std::nullopt, .launch = false});
  platform.advance_clock(shell::kAutosavePeriod);
  platform.run_until_idle();
  // The autosave pass still ran and kept its capture in memory; what a guest skips is the file.
  EXPECT_TRUE(shell->get().last_workbench.has_value());
  // The tick has had its turn above; a closing window and quit are the other two ways to a write,
  // and none of the three may create the file.
  shell->get().record_workbench("window_close", std::nullopt);
  application->quit();
  EXPECT_FALSE(fs::exists(record_path()));
}

TEST_F(Recording, CaptureLeavesOutBlankAndSettingsTabsAndKeepsTheActiveIndexInside) {
  install();
  auto root = open();
  root->open_uri_in_tab_from(compare("a", "b"), false);
  root->open_uri_in_tab_from(app::QuibraURI{app::QuibraURI::Settings{}}, false);
  platform.run_until_idle();
  wr::WindowRestore w = root->capture_window_restore();
  EXPECT_EQ(uris_of(w), std::vector<std::string>{compare("a", "b").to_uri_string()});
  // uris_of passes over other kinds, so the list above would look the same with a blank or
  // settings tab recorded. The size rules that out.
  EXPECT_EQ(w.tabs.size(), 1u);
  EXPECT_EQ(w.active, 1u) << "the settings tab is active and not recorded";
}

std::string compare_tab_json(const std::string& uri, bool pinned = false, bool with_stage = false) {
  // Doubled braces are fmt's way to print one brace. The link goes through the JSON writer, which
  // adds quotes and escapes; the stage text is an argument, not a format string, so its braces
  // stay single.
  return fmt::format(R"({{"kind": "compare", "uri": {}, "pinned": {}, "stage": {}}})",
                     base::json::write(base::json::Value(uri)), pinned ? "true" : "false",
                     with_stage ? R"({"layout": "list"})" : "null");
}

TEST_F(Recording, LaunchRestoreOpensTheRecordedWindowsAndDeletesTheFile) {
  const std::string pinned = compare("a", "b").to_uri_string();
  app::QuibraURI gone_link = compare("gone", "c");
  // The folder is gone but its link still parses, so its tab is expected back. What drops a tab in
  // this record is a link that cannot be parsed.
  fs::remove_all(dir / "gone");
  const std::string second = compare("e", "f").to_uri_string();
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // the shell is installed. The record holds three tabs in the first window and one in the second.
  std::ofstream(dir / "workbench.json") << fmt::format(
      R"({{"version": 2, "written_by": "quit", "written_at": "2026-03-04T05:06:07+00:00", "windows": [)"
      R"({{"tabs": [{}, {}, {}], "active": 0}}, {{"tabs": [{}]}}], "active_window": 0}})",
      compare_tab_json(pinned, true, true), compare_tab_json(gone_link.to_uri_string()),
      compare_tab_json("quibc://nonsense?x"), compare_tab_json(second));
  install();
  auto root = open(WindowLaunch{.start = std::nullopt, .geometry = std::nullopt, .launch = true});
  EXPECT_FALSE(fs::exists(record_path())) << "read once, then deleted";

  const auto& tabs = root->state.tabs().tabs();
  std::vector<std::string> links;
  for (const auto& t : tabs) links.push_back(t.link.to_uri_string());
  EXPECT_EQ(links, (std::vector<std::string>{pinned, gone_link.to_uri_string()}));
  EXPECT_TRUE(tabs[0].pinned);
  EXPECT_FALSE(tabs[1].pinned);
  EXPECT_EQ(root->state.tabs().active(), 0u);

  // A reference, not a copy, so the lambda and the checks below read the shell's own entries.
  const auto& log = shell->get().log.entries;
  auto logged = [&](std::string_view text) {
    return std::any_of(log.begin(), log.end(), [&](const AppLogEntry& e) { return e.text.find(text) != std::string::npos; });
  };
  // The 4 counts both windows, 3 + 1, with the unparsable link included, although just three tabs
  // are restored.
  EXPECT_TRUE(logged("Restore: 4 tab(s) and 0 of 0 terminal(s) in the record, last written by quit at "
                     "2026-03-04T05:06:07+00:00"));
  // The count line also begins with "Restore: ", so lines holding "tab(s)" are set aside to find
  // the one that gives the reason.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const AppLogEntry& e) {
    return e.text.starts_with("Restore: ") && e.text.find("tab(s)") == std::string::npos;
  })) << "the unparsable link is logged with its reason";
  EXPECT_TRUE(logged("Could not restore 1 tab(s); the log has the reasons"));

  // The launch itself filled the first window; the second recorded window exists once the posted
  // work has run, and then stands at index 1.
  platform.run_until_idle();
  ASSERT_EQ(shell->get().windows.size(), 2u) << "the second window opens after the update";
  auto other = shell->get().root_of(shell->get().windows[1].window);
  ASSERT_TRUE(other.has_value());
  ASSERT_EQ(other->get().state.tabs().tabs().size(), 1u);
  EXPECT_EQ(other->get().state.tabs().tabs()[0].link.to_uri_string(), second);
}

TEST_F(Recording, FreshLaunchOffersTheTabsUntilAsked) {
  const std::string link = compare("a", "b").to_uri_string();
  // This record has no written_at, no active tab and no active window, and must still load.
  std::ofstream(dir / "workbench.json")
      << fmt::format(R"({{"version": 2, "written_by": "tick", "windows": [{{"tabs": [{}]}}]}})", compare_tab_json(link));
  install(R"({"workbench": {"on_launch": "fresh"}})");
  auto root = open(WindowLaunch{.start = std::nullopt, .geometry = std::nullopt, .launch = true});
  // The file is deleted though no tab was restored; from here on the offer in memory holds the
  // record.
  EXPECT_FALSE(fs::exists(record_path()));
  EXPECT_TRUE(shell->get().offered_workbench.has_value());
  for (const auto& t : root->state.tabs().tabs()) EXPECT_NE(t.link.to_uri_string(), link);

  root->restore_offered_workbench();
  ASSERT_FALSE(root->state.tabs().tabs().empty());
  // The restored tab comes last, behind whatever tabs the fresh window already had.
  EXPECT_EQ(root->state.tabs().tabs().back().link.to_uri_string(), link);
  EXPECT_FALSE(shell->get().offered_workbench.has_value());
  // The first call used up the offer, so a second one adds a notice instead of opening the tab
  // again.
  root->restore_offered_workbench();
  ASSERT_FALSE(root->pending_notices.empty());
  EXPECT_EQ(root->pending_notices.back().message, "Nothing to restore");
}

TEST_F(Recording, ARecordOfGoneTerminalsAloneRestoresNothingAndSaysNothing) {
  // One window with a terminal in its panel and no tabs at all.
  std::ofstream(dir / "workbench.json")
      << R"({"version": 2, "written_by": "quit", "windows": [{"panel": {"terminals": [{"id": "x", "key": "k"}]}}]})";
  install();
  open(WindowLaunch{.start = std::nullopt, .geometry = std::nullopt, .launch = true});
  // Even the count line, which a record with tabs does get, has to be absent.
  for (const auto& e : shell->get().log.entries) EXPECT_FALSE(e.text.starts_with("Restore: ")) << e.text;
  EXPECT_FALSE(fs::exists(record_path()));
  EXPECT_FALSE(shell->get().offered_workbench.has_value());
}

}  // namespace
}  // namespace quibra::ui
