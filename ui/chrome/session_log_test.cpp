// The comparisons' lines in the application log: announced once however
// many windows show them, and a "Scan finished" line per binding once the
// statuses settle.
#include "ui/chrome/log_lines.h"
#include "ui/chrome/chrome_testing.h"

namespace quibra::ui {
namespace {

using Texts = std::vector<std::string>;

class SessionLog : public testing::ChromeTest {};

// Two windows share one model, so the shell's single list of logged sessions has to keep the
// second window from repeating the lines. A refresh then gives a new binding, which earns a second
// "Scan finished" but no second "Comparison opened".
TEST_F(SessionLog, AComparisonInTwoWindowsIsAnnouncedOnceAndEachRescanFinishesOnce) {
  install();
  // One pair that matches, one that differs and one file on the left alone, to give the three
  // counts checked below.
  write(dir / "l/sub/same.txt", "x");
  write(dir / "r/sub/same.txt", "x");
  write(dir / "l/sub/diff.txt", "1");
  write(dir / "r/sub/diff.txt", "22");
  write(dir / "l/only.txt", "o");
  auto a = open(), b = open();
  // The second window shows a folder of the first one's comparison: the
  // same session.
  const app::QuibraURI link = compare("l", "r"), inner = compare("l/sub", "r/sub");
  const app::TabId in_a = a->state.add_tab(link, app::SessionContext::from_uri(link));
  a->state.activate_tab(in_a);
  a->ensure_compare_tab(in_a, {dir / "l", dir / "r"});
  const app::TabId in_b = b->state.add_tab(inner, app::SessionContext::from_uri(inner));
  b->state.activate_tab(in_b);
  b->ensure_compare_tab(in_b, {dir / "l/sub", dir / "r/sub"});
  ASSERT_EQ(a->compare_tabs.at(in_a).model, b->compare_tabs.at(in_b).model) << "one session in both windows";
  const std::shared_ptr<SessionModel> model = a->compare_tabs.at(in_a).model;

  auto settle = [&] {
    // The handle is asked of the model anew on every call, so after the refresh this waits on what
    // the model holds then.
    ASSERT_TRUE(until(model->handle(), [](const SessionSnapshot& s) { return s.statuses_final(); }));
    // Several frames of both windows, so that a line written twice would show in the counts.
    for (int i = 0; i < 3; ++i) {
      frame(a.get());
      frame(b.get());
    }
  };
  auto finished = [&] {
    Texts out;
    for (const std::string& line : logged())
      if (line.starts_with("Scan finished, ")) out.push_back(line);
    return out;
  };
  settle();
  EXPECT_EQ(logged_starting("Comparison opened: "), 1u);
  ASSERT_EQ(finished().size(), 1u);
  EXPECT_NE(finished()[0].find(": 1 different · 1 unpaired · 1 matching, in "), std::string::npos) << finished()[0];

  ASSERT_TRUE(a->refresh_compare_tab(in_a));
  frame(a.get());
  settle();
  EXPECT_EQ(logged_starting("Comparison opened: "), 1u);
  EXPECT_EQ(finished().size(), 2u) << "one line per binding";
}

TEST_F(SessionLog, ScanFinishedWaitsForVerificationAndMoveChecksAndNamesWhatMoveDetectionLeft) {
  OneSession one = window_with_session();
  auto& root = one.root;
  const app::TabId tab = one.tab;
  const Published& session = one.session;
  const std::string& title = one.title;
  const size_t before = logged().size();

  // Each of these snapshots leaves one thing unsettled: queued verification, pending move checks,
  // or an unfinished scan. None may produce a "Scan finished" line.
  SessionSnapshot verifying = settled();
  verifying.work.rearguard_queued = 3;
  SessionSnapshot checking = settled();
  checking.work.outrider_pending = 2;
  // Skipped files are already known here, yet their warning must wait until the pending checks are
  // done.
  checking.work.outrider_skipped = 5;
  SessionSnapshot scanning = settled();
  scanning.scan_done = false;
  for (const SessionSnapshot& pending : {verifying, checking, scanning, SessionSnapshot::initial()}) {
    session.publish(pending);
    frame(root.get());
  }
  ASSERT_EQ(logged().size(), before + 1);
  EXPECT_EQ(logged().back(), "Comparison opened: " + log_lines::uri_line(compare("a", "b")));

  SessionSnapshot done = settled();
  done.work.outrider_skipped = 5;
  session.publish(done);
  // The second frame must add nothing, since the generation is already marked as logged. The total
  // of three is the announcement, the scan line and the warning.
  frame(root.get());
  frame(root.get());
  ASSERT_EQ(logged().size(), before + 3);
  const auto& entries = shell->get().log.entries();
  // The warning is written right after the scan line, so the scan line is the last but one.
  const AppLogEntry& scan = entries[entries.size() - 2];
  EXPECT_TRUE(scan.text->starts_with("Scan finished, " + title + ": 0 matching, in ")) << *scan.text;
  EXPECT_TRUE(scan.text->ends_with(" s"));
  EXPECT_EQ(scan.level, NoticeLevel::Info);
  EXPECT_EQ(*entries.back().text, title + ": 5 files not checked for moves");
  EXPECT_EQ(entries.back().level, NoticeLevel::Warning);
}

TEST_F(SessionLog, ASessionWhoseModelWentIsForgottenAndAnnouncedAgainWhenReopened) {
  install();
  auto root = open();
  const app::TabId tab = add_compare(root.get(), "a", "b");
  tab_with_session(root.get(), tab).publish(settled());
  show_settings(root.get());
  frame(root.get());
  EXPECT_EQ(shell->get().logged_sessions.size(), 1u);
  EXPECT_EQ(logged_starting("Comparison opened: "), 1u);

  // The log's list holds the model weakly, so once the tab's state goes the entry expires and the
  // next frame drops it.
  root->compare_tabs.erase(tab);
  frame(root.get());
  EXPECT_TRUE(shell->get().logged_sessions.empty());

  // The same tab id gets a new model, which matches no logged entry, so both lines are written
  // again.
  tab_with_session(root.get(), tab).publish(settled());
  frame(root.get());
  EXPECT_EQ(logged_starting("Comparison opened: "), 2u);
  EXPECT_EQ(logged_starting("Scan finished, "), 2u);
}

TEST_F(SessionLog, AQuietLineLeavesTheUnseenCountAlone) {
  install();
  auto root = open();
  root->notify_user(plain_notice("told", NoticeLevel::Info));
  // A temporary string picks the overload that takes it over; the named constant below cannot bind
  // to that one and goes through the string_view overload.
  root->log_quietly(NoticeLevel::Warning, std::string("quiet"));
  const std::string borrowed = "quieter";
  root->log_quietly(NoticeLevel::Info, borrowed);
  EXPECT_EQ(root->unseen_notices, 1u);
  const Texts all = logged();
  // Just the last three lines are compared, so anything logged earlier does not matter.
  EXPECT_EQ(Texts(all.end() - 3, all.end()), (Texts{"told", "quiet", "quieter"}));
  EXPECT_EQ(root->pending_notices.size(), 1u);
}

}  // namespace
}  // namespace quibra::ui
