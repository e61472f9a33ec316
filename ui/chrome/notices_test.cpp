// Notices as the user meets them: in which window, once in the log, their
// toasts and the buttons on them.
#include "ui/frame/session_news.h"
#include "ui/chrome/chrome_testing.h"
#include "ui/chrome/visible_text.h"

namespace quibra::ui {
namespace {

using Texts = std::vector<std::string>;

// The kind is written after plain_notice has built the notice, so it overrides whatever that
// helper set. A test can then choose kind and level separately.
Notice of_kind(NoticeKind kind, std::string message, NoticeLevel level = NoticeLevel::Info) {
  Notice n = plain_notice(std::move(message), level);
  n.kind = kind;
  return n;
}

class Notices : public testing::ChromeTest {};

TEST_F(Notices, ApplicationWideNoticesGoToTheNoticeWindowAndItFollowsTheWindowsThatRemain) {
  install();
  // The declarators run left to right, so b opens first, then c, then a. The hand-over below
  // relies on this order: a holds the role first, then c, then b.
  auto b = open(), c = open(), a = open();
  ASSERT_EQ(shell->get().notice_window, a->window_id()) << "the window opened last";
  // Read after the windows are open, so whatever opening them logged does not affect the "once"
  // check below.
  const uint64_t count = shell->get().log.count();

  b->notify_user(of_kind(NoticeKind::CliTools, "Command-line tool installed", NoticeLevel::Done));
  // A notice waits in its window until a frame turns it into a toast. All three windows are drawn
  // so that a toast in the wrong one would show.
  for (auto* r : {&a, &b, &c}) frame(r->get());
  EXPECT_EQ(toasts(a.get()), Texts{"Command-line tool installed"});
  EXPECT_EQ(toasts(b.get()), Texts{});
  EXPECT_EQ(shell->get().log.count(), count + 1) << "logged once";
  // The unseen count belongs to the window that shows the notice, not to b, which raised it.
  EXPECT_EQ(a->unseen_notices, 1u);
  EXPECT_EQ(b->unseen_notices, 0u);
  // A window's own kinds stay where they were raised.
  b->notify_user(of_kind(NoticeKind::General, "here"));
  frame(b.get());
  EXPECT_EQ(toasts(b.get()), Texts{"here"});

  // The notice window closes: the most recently opened of the others takes
  // its place, not the first nor the one that raised the notice.
  application->close_window(a->window_id());
  // Work queued by the close has to run before the notice window is read again.
  platform.run_until_idle();
  ASSERT_EQ(shell->get().notice_window, c->window_id());
  b->notify_user(of_kind(NoticeKind::Update, "Updated from v1 to v2", NoticeLevel::Done));
  frame(b.get());
  frame(c.get());
  EXPECT_EQ(toasts(c.get()), Texts{"Updated from v1 to v2"});
  EXPECT_EQ(toasts(b.get()), Texts{"here"});
  EXPECT_EQ(c->unseen_notices, 1u);

  application->close_window(c->window_id());
  platform.run_until_idle();
  EXPECT_EQ(shell->get().notice_window, b->window_id());
  b->notify_user(of_kind(NoticeKind::CliTools, "Command-line tool removed", NoticeLevel::Done));
  frame(b.get());
  // b is now both the raising window and the notice window. The two kinds differ, so the new toast
  // joins "here" instead of replacing it.
  EXPECT_EQ(toasts(b.get()), (Texts{"here", "Command-line tool removed"}));
}

TEST_F(Notices, ANoticeOfAKindReplacesTheToastOfThatKindAndATitleLeadsItsLogLine) {
  install();
  auto root = open();
  root->notify_user(of_kind(NoticeKind::Navigation, "No more differences"));
  frame(root.get());
  // The frame before this has already made the first Navigation notice a toast, so this one
  // replaces a toast on show and not just a waiting notice.
  root->notify_user(of_kind(NoticeKind::Navigation, "No earlier differences"));
  root->notify_user(of_kind(NoticeKind::Save, "Saved"));
  frame(root.get());
  EXPECT_EQ(toasts(root.get()), (Texts{"No earlier differences", "Saved"}));
  // Replacing a toast does not take back its count: three notices were raised, though only two
  // toasts remain.
  EXPECT_EQ(root->unseen_notices, 3u);

  root->notify_user(of_kind(NoticeKind::Git, "main is 2 ahead of origin/main", NoticeLevel::Done).with_title("Fetched"));
  frame(root.get());
  // The log has one line per notice, so title and message are joined with a space there. The toast
  // keeps them as separate fields.
  EXPECT_EQ(logged().back(), "Fetched main is 2 ahead of origin/main");
  const auto& shown = root->notifications.list().entries().back().notification;
  EXPECT_EQ(shown.title, "Fetched");
  EXPECT_EQ(shown.message, "main is 2 ahead of origin/main");
  EXPECT_EQ(shown.type, toolkit::NotificationType::Success);
  EXPECT_TRUE(shown.autohide);
}

TEST_F(Notices, TwoActionsGiveCloseThenSecondaryThenPrimaryAndAButtonActsWithoutTheBodyClick) {
  install();
  auto root = open();
  trace(root.get());
  const app::TabId tab = add_compare(root.get(), "a", "b");
  std::vector<app::TabId> saved;
  // Stands in for the real save, so the click only records which tab it was asked to save. The
  // closing flag must be false because the button saves without closing the tab.
  root->editing.save_all_in_tab = [&](app::TabId t, bool closing) {
    EXPECT_FALSE(closing);
    saved.push_back(t);
  };
  // Builds a new notice on each call because notify_user takes it by move, then draws a frame so
  // that its buttons have elements to look up and click.
  auto replaced = [&] {
    Notice n = of_kind(NoticeKind::General, "Replaced 4 in 2 files");
    n.primary = NoticeAction::save_all(tab);
    n.secondary = NoticeAction::of(NoticeAction::Kind::UndoReplaceAll);
    root->notify_user(std::move(n));
    frame(root.get());
  };
  replaced();
  const std::string close = path_of(root.get(), "notice-close"), undo = path_of(root.get(), "notice-undo-replace-all"),
                    save = path_of(root.get(), "notice-save-all");
  // The bounds are dereferenced unchecked, so p must name an element present in the last frame.
  const auto x = [&](const std::string& p) { return root->window().element_bounds(p)->origin.x; };
  EXPECT_LT(x(close), x(undo));
  EXPECT_LT(x(undo), x(save));
  Texts labels;
  for (const auto& b : root->notifications.list().entries().back().notification.buttons) labels.push_back(b.label);
  EXPECT_EQ(labels, (Texts{"Close", "Undo", "Save All"}));
  EXPECT_TRUE(painted(root.get(), "Close Undo Save All"));

  click(root.get(), save);
  EXPECT_EQ(saved, std::vector{tab});
  EXPECT_TRUE(toasts(root.get()).empty());
  EXPECT_EQ(seams, Texts{}) << "the body's click did not run";
  // Pressing a button dismisses the toast but leaves the notice unseen; a click on the body is
  // what resets the count.
  EXPECT_EQ(root->unseen_notices, 1u);

  // "Close" only closes.
  replaced();
  click(root.get(), path_of(root.get(), "notice-close"));
  EXPECT_TRUE(toasts(root.get()).empty());
  // Still the one entry from the Save All click, so Close triggered no save.
  EXPECT_EQ(saved.size(), 1u);
  EXPECT_EQ(seams, Texts{});

  // One action is one button, the primary one.
  Notice lone = of_kind(NoticeKind::Terminal, "The shell could not start", NoticeLevel::Warning);
  lone.primary = NoticeAction::show_terminal(3);
  root->notify_user(std::move(lone));
  frame(root.get());
  ASSERT_EQ(root->notifications.list().entries().back().notification.buttons.size(), 1u);
  EXPECT_TRUE(root->notifications.list().entries().back().notification.buttons[0].primary);
  // Closed beforehand, so that finding the panel open afterwards can only be the click's doing.
  root->workbench.open = false;
  click(root.get(), path_of(root.get(), "notice-show-terminal"));
  EXPECT_EQ(seams, Texts{});
  EXPECT_TRUE(root->workbench.open) << "no tab 3: the panel shows anyway";
  EXPECT_EQ(root->workbench.view, PanelView::Terminal);
}

TEST_F(Notices, TheBodyOfAToastOpensTheLogStopsDebugRecordingAndClearsTheUnseenCount) {
  install();
  auto root = open();
  trace(root.get());
  const app::TabId one = add_compare(root.get(), "a", "b"), two = add_compare(root.get(), "c", "d");
  auto first = tab_with_session(root.get(), one), second = tab_with_session(root.get(), two);
  show_settings(root.get());
  first.handle->set_debug_active(true);
  second.handle->set_debug_active(true);
  root->notify_user(of_kind(NoticeKind::General, "Could not restore 2 tabs", NoticeLevel::Warning));
  root->notify_user(of_kind(NoticeKind::Save, "Saved"));
  frame(root.get());
  ASSERT_EQ(root->unseen_notices, 2u);

  // The element is named after the notice's kind, so this hits the older General toast and not the
  // Save one drawn after it.
  click(root.get(), path_of(root.get(), "notice-general"));
  EXPECT_TRUE(root->workbench.open);
  EXPECT_EQ(root->workbench.view, PanelView::Log);
  EXPECT_FALSE(first.handle->debug_active());
  // Both sessions are checked because one click has to stop recording in every compare tab, not in
  // a single one.
  EXPECT_FALSE(second.handle->debug_active());
  EXPECT_EQ(root->unseen_notices, 0u);
  EXPECT_EQ(toasts(root.get()).size(), 2u) << "the toasts stay";
}

TEST_F(Notices, ALinkThatCannotOpenGivesAStickyErrorToastOfItsOwnKind) {
  install();
  auto root = open();
  root->notify_launch_failure("no such folder");
  // Checked before any frame, while the notice is still waiting and its own fields can be read.
  // The toast made from it is checked after the frame.
  ASSERT_EQ(root->pending_notices.size(), 1u);
  const Notice n = root->pending_notices.back();
  EXPECT_EQ(n.message, "Could not open: no such folder");
  EXPECT_EQ(n.kind, NoticeKind::LaunchFailure);
  EXPECT_EQ(n.level, NoticeLevel::Error);
  EXPECT_TRUE(n.sticky);
  EXPECT_FALSE(n.title);
  EXPECT_FALSE(n.primary);
  frame(root.get());
  const auto& toast = root->notifications.list().entries().back().notification;
  EXPECT_EQ(toast.id, (toolkit::NotificationId{"notice-launch-failure", std::nullopt}));
  EXPECT_EQ(toast.type, toolkit::NotificationType::Error);
  // Sticky on the notice becomes autohide off on the toast, so the error stays until it is
  // dismissed.
  EXPECT_FALSE(toast.autohide);
  EXPECT_TRUE(root->window().element_bounds(path_of(root.get(), "notice-launch-failure")));
}

TEST_F(Notices, ControlAndReorderingCharactersOfANameAreReplacedInTheToastAndKeptInTheLog) {
  install();
  const std::string name = "red\x1b[31mname\u202Etxt.exe";
  app::QuibraURI missing{app::QuibraURI::Compare{dir / name, dir / "gone"}};
  const std::string why = app::SessionResolver::resolve(missing).error().message();
  // Without the raw name in the resolver's message, the checks below would pass with nothing to
  // replace.
  ASSERT_NE(why.find(name), std::string::npos) << why;
  auto root = open({.start = missing, .geometry = {}, .launch = true});
  frame(root.get());
  const std::string raw = "Could not open: " + why;
  EXPECT_EQ(logged().back(), raw);
  const std::string shown = toasts(root.get()).back();
  EXPECT_EQ(shown, visible_text::for_display(raw, false));
  // Only the two special characters become U+FFFD. The rest of the escape sequence, "[31m", stays
  // as harmless visible text.
  EXPECT_NE(shown.find("red\uFFFD[31mname\uFFFDtxt.exe"), std::string::npos) << shown;
  EXPECT_EQ(painted_text(root.get()).find('\x1b'), std::string::npos);
  EXPECT_EQ(painted_text(root.get()).find("\u202E"), std::string::npos);
}

// A rescan's new session is news of its own, though it says what the old
// one said before any frame ran between them.
TEST_F(Notices, ASessionBoundAnewIsAnnouncedAgainWithTheSameWarningsOrFailure) {
  OneSession one = window_with_session();
  auto& root = one.root;
  const app::TabId tab = one.tab;
  const Published& session = one.session;
  const std::string& title = one.title;
  const std::string batch = title + ": 2 warnings, first: cannot list sub";
  session.publish(with_warnings({"cannot list sub", "cannot read x"}));
  frame(root.get());
  // The second frame has no new snapshot to report, so the count below must still be one.
  frame(root.get());
  EXPECT_EQ(logged_starting(batch), 1u);
  // The second warning went to the log ahead of the notice naming the first.
  const Texts all = logged();
  EXPECT_EQ(Texts(all.end() - 2, all.end()), (Texts{title + ": cannot read x", batch}));

  const std::shared_ptr<SessionModel> model = root->compare_tabs.at(tab).model;
  // Publishes before rebinding, so the first frame after the rebind already finds the result.
  // Paths and filter are handed back unchanged, which leaves the session handle as the only
  // difference.
  auto rescan = [&](core::coordinator::snapshot::SessionSnapshot s) {
    auto next = published_handle();
    next.publish(std::move(s));
    model->rebind(next.handle, model->spawn_paths(), model->filter());
    frame(root.get());
  };
  rescan(with_warnings({"cannot list sub", "cannot read x"}));
  EXPECT_EQ(root->compare_tabs.at(tab).generation_seen, model->generation()) << "the tab caught up";
  // One from the first session and one from the rebound one, although the warnings are identical.
  EXPECT_EQ(logged_starting(batch), 2u);
  frame(root.get());
  EXPECT_EQ(logged_starting(batch), 2u) << "said once per session";

  rescan(failing("the left folder went"));
  rescan(failing("the left folder went"));
  // Each call rebinds the model to a new session, so the same failure text is logged once for each
  // of the two.
  EXPECT_EQ(logged_starting(title + ": the left folder went"), 2u);
}

TEST(SessionNews, AFailureOrWarningsOfANewGenerationAreNewsAndCountFromNothing) {
  using session_news::SessionRecord;
  // Tab and title are fixed, so the generation, failure and warnings passed in are all that can
  // make a record news.
  auto record = [](uint64_t generation, std::optional<std::string> failure, std::vector<std::string> warnings) {
    return SessionRecord{app::TabId{5}, "t", std::move(failure),
                         std::make_shared<const std::vector<std::string>>(std::move(warnings)), generation};
  };
  // Carried from call to call: it remembers per tab the generation whose failure was already told.
  // Generation 1 therefore gives one notice, then none, and generation 2 gives one again with the
  // same text.
  std::map<app::TabId, uint64_t> failures;
  EXPECT_EQ(session_news::failure_notices(failures, {record(1, "gone", {})}).size(), 1u);
  EXPECT_EQ(session_news::failure_notices(failures, {record(1, "gone", {})}).size(), 0u);
  EXPECT_EQ(session_news::failure_notices(failures, {record(2, "gone", {})}).size(), 1u);

  std::map<app::TabId, session_news::SaidWarnings> said;
  EXPECT_EQ(session_news::warning_news(said, {record(1, std::nullopt, {"a", "b"})}).size(), 1u);
  // Every warning of the new generation is news, those the old one had too.
  auto fresh = session_news::warning_news(said, {record(2, std::nullopt, {"a", "b", "c"})});
  ASSERT_EQ(fresh.size(), 1u);
  // The count starts over with the generation: a, b and c make 3, with a named first. Counting
  // only what generation 1 lacked would give 1 and name c.
  EXPECT_EQ(fresh[0].notice.message, "t: 3 warnings, first: a");
  EXPECT_TRUE(session_news::warning_news(said, {record(2, std::nullopt, {"a", "b", "c"})}).empty());
}

}  // namespace
}  // namespace quibra::ui
