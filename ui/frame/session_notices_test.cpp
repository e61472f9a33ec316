// Session news as notices and log lines, toasts and the window title.
#include "ui/frame/session_news.h"

#include "toolkit/components/notifications_view.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using namespace session_news;
using core::coordinator::snapshot::LoadProgress;
using core::coordinator::snapshot::SessionSnapshot;
using Texts = std::vector<std::string>;

// Checks the session_news functions with hand-made records, then follows the same news through a
// window. The plain tests call one function several times with the same said container, so an
// expectation depends on the calls before it. The fixture's tests put sessions with a writable
// snapshot slot into compare tabs, publish to them or raise notices directly, run frames and read
// the toasts, the log, the unseen count and the title.
std::shared_ptr<const std::vector<std::string>> notices_list(Texts t) {
  return std::make_shared<const std::vector<std::string>>(std::move(t));
}
// The third value is the failure, left unset here. The title comes from the id, so tab 1 is "t1",
// the start of the messages expected below.
SessionRecord healthy(uint64_t tab, Texts warnings = {}) {
  return {app::TabId{tab}, "t" + std::to_string(tab), {}, notices_list(warnings)};
}
SessionRecord failed(uint64_t tab, std::string why) {
  return {app::TabId{tab}, "t" + std::to_string(tab), std::move(why), notices_list({})};
}
// Keeps the text alone, so kind, level and stickiness need checks of their own.
Texts messages(const std::vector<Notice>& ns) {
  Texts out;
  for (const Notice& n : ns) out.push_back(n.message);
  return out;
}

TEST(SessionFailures, EachFailedEpisodeIsAnnouncedOnceAsAStickyErrorOfItsTab) {
  // Carries what was announced from call to call; with a fresh map the repeated failure below
  // would be news again.
  std::map<app::TabId, uint64_t> said;
  auto once = failure_notices(said, {failed(1, "gone"), healthy(2)});
  ASSERT_EQ(messages(once), Texts{"t1: gone"});
  EXPECT_EQ(once[0].kind, NoticeKind::SessionFailure);
  EXPECT_EQ(once[0].tab, app::TabId{1});
  EXPECT_EQ(once[0].level, NoticeLevel::Error);
  EXPECT_TRUE(once[0].sticky);
  for (int frame = 0; frame < 5; ++frame) EXPECT_TRUE(failure_notices(said, {failed(1, "gone"), healthy(2)}).empty());
  // Recovered, then failed again: a second notice.
  EXPECT_TRUE(failure_notices(said, {healthy(1)}).empty());
  EXPECT_EQ(messages(failure_notices(said, {failed(1, "again")})), Texts{"t1: again"});
  // A tab whose state went is forgotten.
  failure_notices(said, {});
  EXPECT_TRUE(said.empty());
}

TEST(SessionWarnings, NewWarningsByCountOneNoticePerTabAndTheRestAsLogLines) {
  std::map<app::TabId, SaidWarnings> said;
  // Tab 2 has an empty warning list and adds no entry, which is why one result is expected for two
  // records.
  auto first = warning_news(said, {healthy(1, {"a"}), healthy(2)});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].notice.message, "t1: a");
  EXPECT_EQ(first[0].notice.level, NoticeLevel::Warning);
  EXPECT_FALSE(first[0].notice.sticky);
  EXPECT_TRUE(first[0].lines.empty());
  EXPECT_TRUE(warning_news(said, {healthy(1, {"a"})}).empty()) << "nothing new";

  // One warning was said before, so of these four the last three are new: b goes into the notice,
  // c and d become lines.
  auto three = warning_news(said, {healthy(1, {"a", "b", "c", "d"})});
  ASSERT_EQ(three.size(), 1u);
  EXPECT_EQ(three[0].notice.message, "t1: 3 warnings, first: b");
  ASSERT_EQ(three[0].lines.size(), 2u);
  EXPECT_EQ(three[0].lines[0].text, "t1: c");
  EXPECT_EQ(three[0].lines[1].text, "t1: d");
  EXPECT_EQ(three[0].lines[1].level, NoticeLevel::Warning);

  // A new run's shorter list is announced from its first warning.
  auto again = warning_news(said, {healthy(1, {"x", "y"})});
  // Four warnings were said and the list now holds two. Counting on from four would find nothing
  // new, so a shorter list starts over and both of its entries count.
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].notice.message, "t1: 2 warnings, first: x");
}

TEST(SessionWarnings, LiveRefreshLosingTrackGivesAStickyNoticeWithRescan) {
  struct Case {
    Texts warnings;
    std::string want;
  };
  // The first case matches by its prefix, the second by the exact text in second place. In the
  // third both match, and the exact text decides the message although it stands last.
  const Case cases[] = {
      {{"filesystem watching degraded: inotify queue overflow"},
       "t4: the system stopped reporting some changes to these folders. The rows may be out of date."},
      {{"other", kTooManyChanges},
       "t4: the folders changed on disk more than live refresh follows. The rows may be out of date."},
      {{"filesystem watching degraded", kTooManyChanges},
       "t4: the folders changed on disk more than live refresh follows. The rows may be out of date."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // Each case needs its own memory, because all of them use tab 4 and the count said for one
    // would hide warnings of the next.
    std::map<app::TabId, SaidWarnings> said;
    auto news = warning_news(said, {healthy(4, c.warnings)});
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].notice.message, c.want);
    EXPECT_TRUE(news[0].notice.sticky);
    EXPECT_EQ(news[0].notice.kind, NoticeKind::SessionWarning);
    EXPECT_EQ(news[0].notice.primary, NoticeAction::rescan(app::TabId{4}));
    EXPECT_EQ(news[0].notice.secondary, std::nullopt);
    // One warning is spoken for by the notice and the others become lines: none for the first
    // case, one for the second and third.
    EXPECT_EQ(news[0].lines.size(), c.warnings.size() - 1);
  }
  // Only the exact text counts, and only at the start for the prefix.
  std::map<app::TabId, SaidWarnings> said;
  // Both texts come close on purpose: the first has one character too many, the second has the
  // prefix after its start. They must give an ordinary notice without a button.
  auto plain = warning_news(said, {healthy(4, {std::string(kTooManyChanges) + "!", "a filesystem watching degraded"})});
  EXPECT_FALSE(plain[0].notice.sticky);
  EXPECT_EQ(plain[0].notice.primary, std::nullopt);
}

TEST(WatchLines, AChangeOfStateIsWrittenOnceAndAPanelThatStartsFullIsNot) {
  std::map<WatchKey, SaidWatch> said;
  // Every record made here is the same right-hand panel of tab 3, so the calls below form one
  // history of states.
  auto panel = [](WatchStatus s, std::string reason = {}) {
    return WatchRecord{app::TabId{3}, 1, s, std::move(reason), "right"};
  };
  auto texts = [&](std::vector<WatchRecord> panels) {
    Texts out;
    for (const LogLine& e : watch_lines(said, panels))
      out.push_back((e.level == NoticeLevel::Warning ? "W " : "I ") + e.text);
    return out;
  };
  // A panel still setting up has nothing to report.
  EXPECT_EQ(texts({panel(WatchStatus::SettingUp)}), Texts{});
  EXPECT_EQ(texts({panel(WatchStatus::Partial)}),
            Texts{"W Explorer, right: watching part of the listing, more folders than the watch budget"});
  EXPECT_EQ(texts({panel(WatchStatus::Partial)}), Texts{});
  EXPECT_EQ(texts({panel(WatchStatus::NotWatching)}), Texts{}) << "unreported states leave the said state";
  // Full is news here because Partial was the last state said; the NotWatching in between did not
  // replace it.
  EXPECT_EQ(texts({panel(WatchStatus::Full)}), Texts{"I Explorer, right: watching every listed folder again"});
  EXPECT_EQ(texts({panel(WatchStatus::Lost, "the folder went")}), Texts{"W Explorer, right: watch lost: the folder went"});
  // A new reason alone is no change of state, so a panel already said to be lost stays silent.
  EXPECT_EQ(texts({panel(WatchStatus::Lost, "another reason")}), Texts{});
  // Gone for a frame, the panel comes back as new: a full one is not announced.
  EXPECT_EQ(texts({}), Texts{});
  EXPECT_EQ(texts({panel(WatchStatus::Full)}), Texts{});
  // The left panel is seen for the first time and is already full, so it is silent as well.
  EXPECT_EQ(texts({WatchRecord{app::TabId{3}, 0, WatchStatus::Full, {}, "left"}}), Texts{});
}

TEST(HighlightLines, EachLimitOfAFileIsWrittenOnceWithItsOneBasedLineAndRepeatsAreMerged) {
  std::set<HighlightKey> said;
  using core::model::FileId;
  using core::model::SideId;
  HighlightRecord span{app::TabId{1}, SideId(0), FileId(5), false, 299, std::nullopt, "a/big.c", "C"};
  // The true flag outranks the two line numbers: 10 and 20 are set, yet the one line written for
  // this file mentions neither.
  HighlightRecord large{app::TabId{1}, SideId(1), FileId(5), true, 10, 20, "b/big.c", "C"};
  HighlightRecord index{app::TabId{1}, SideId(1), FileId(6), false, std::nullopt, 41, "b/log.txt", "Plain"};
  auto texts = [&](std::vector<HighlightRecord> files) {
    Texts out;
    for (const LogLine& e : highlight_lines(said, files)) out.push_back(e.text);
    return out;
  };
  EXPECT_EQ(texts({span, large, index}),
            (Texts{"a/big.c: the grammar's span budget ran out at line 300 (C), numbers, strings and brackets from there",
                   "b/big.c: too large for its grammar (C), numbers, strings and brackets only",
                   "b/log.txt: too large to index in budget, the scroll map's stripe stops at line 42"}));
  // All three limits are in said by now, so showing the files again writes nothing.
  for (int shown = 0; shown < 3; ++shown) EXPECT_EQ(texts({span, large, index}), Texts{});
  // The same line twice in a row (two files of one path) is written once.
  HighlightRecord twin = span;
  twin.tab = app::TabId{2};
  HighlightRecord twin2 = twin;
  twin2.file = FileId(9);
  // Neither record has been said before, since tab 2 is new. It is the equal text of two
  // neighbouring lines that leaves one of them.
  EXPECT_EQ(texts({twin, twin2}).size(), 1u);
}

// Gives a window sessions that exist only as a handle and a snapshot slot, so a test decides what
// each frame gets to read.
class SessionNotices : public testing::ShellTest {
 protected:
  // Shares the slot with the session's handle, so what is published here is what the handle's next
  // snapshot returns.
  struct Published {
    std::shared_ptr<base::AtomicSlot<SessionSnapshot>> slot;
    void publish(SessionSnapshot s) const { slot->store(std::move(s)); }
  };
  // A compare tab whose session's snapshots the test publishes.
  Published tab_with_session(UiRoot& root, app::TabId tab) {
    auto shared = core::coordinator::handle::SessionShared::fresh();
    // The slot pointer is copied before shared is moved into the handle below, which leaves the
    // test and the handle on the same slot.
    Published p{shared.snapshot};
    auto [tx, rx] = core::coordinator::handle::command_queue();
    // The receiving end is kept because dropping it would leave the handle's sender without a
    // receiver.
    command_sinks.push_back(std::move(rx));
    CompareTabState s;
    s.handle = std::shared_ptr(core::coordinator::handle::SessionHandle::over_channel(std::move(tx), {}, std::move(shared)));
    // Replaces the state the tab may already have, so the hand-made session is the one the records
    // are built from.
    root.compare_tabs.insert_or_assign(tab, std::move(s));
    return p;
  }
  app::TabId add_compare(UiRoot& root, const std::string& l, const std::string& r) {
    auto link = compare(l, r);
    return root.state.add_tab(link, app::SessionContext::from_uri(link));
  }
  // The window shows a settings tab, so that no compare view reads the
  // hand-made sessions.
  void show_settings(UiRoot& root) {
    root.state.add_tab(app::QuibraURI{app::QuibraURI::Settings{}}, app::SessionContext{app::SettingsContext{}});
  }
  // Changes the load state and nothing else, so such a session has the initial snapshot's
  // warnings.
  static SessionSnapshot failing(std::string why) {
    SessionSnapshot s = SessionSnapshot::initial();
    s.load.value = LoadProgress::Failed{std::make_shared<const std::string>(std::move(why))};
    return s;
  }
  // Gives the toasts' identities in list order. An identity with an index is written like an
  // element id, so tab 3 would give "notice-session-failure[3]"; one without an index is the bare
  // name.
  std::vector<std::string> toasts(UiRoot& root) {
    std::vector<std::string> out;
    for (const auto& e : root.notifications.list().entries())
      if (!e.notification.id)
        out.push_back("(none)");
      else if (e.notification.id->index)
        out.push_back(toolkit::ElementId(e.notification.id->name, *e.notification.id->index).text());
      else
        out.push_back(e.notification.id->name);
    return out;
  }
};

TEST_F(SessionNotices, AFailedSessionRaisesOneStickyToastOfItsTabOverManyFrames) {
  install();
  auto root = open();
  const app::TabId tab = add_compare(root.get(), "l", "r");
  auto p = tab_with_session(root.get(), tab);
  show_settings(root.get());
  p.publish(failing("cannot read the left folder"));
  // The failure stays published over three frames, and the root's memory of it keeps the second
  // and third from raising it again.
  for (int i = 0; i < 3; ++i) frame(root.get());
  const auto& entries = root->notifications.list().entries();
  ASSERT_EQ(entries.size(), 1u);
  const toolkit::Notification& n = entries[0].notification;
  // The tab's number is the index of the identity, which keeps the failures of two tabs apart.
  EXPECT_EQ(n.id, (toolkit::NotificationId{"notice-session-failure", tab.value}));
  EXPECT_EQ(n.type, toolkit::NotificationType::Error);
  // A sticky notice arrives as a toast that does not hide by itself.
  EXPECT_FALSE(n.autohide);
  const std::string title = root->state.tabs().tabs()[*root->state.tabs().index_of(tab)].title();
  EXPECT_TRUE(n.message.starts_with(title + ": ")) << n.message;
  // The notice is also the newest log entry, with the same text as the toast.
  EXPECT_EQ(*shell->get().log.entries().back().text, n.message);
  EXPECT_TRUE(root->window().element_bounds("notice-session-failure[" + std::to_string(tab.value) + "]"));
}

TEST_F(SessionNotices, NoticesBecomeToastsInTheOrderRaisedWithOneIdentityPerKindAndTab) {
  install();
  auto root = open();
  const app::TabId a = add_compare(root.get(), "a", "b"), b = add_compare(root.get(), "c", "d");
  auto pa = tab_with_session(root.get(), a);
  auto pb = tab_with_session(root.get(), b);
  show_settings(root.get());
  pa.publish(failing("no a"));
  pb.publish(failing("no b"));
  // These are raised before the frame looks at the sessions, so they stand ahead of the two
  // failures it finds.
  for (NoticeKind k : {NoticeKind::General, NoticeKind::Update, NoticeKind::LaunchFailure})
    root->notify_user(Notice{.kind = k, .message = "m"});
  frame(root.get());
  EXPECT_EQ(toasts(root.get()),
            (Texts{"notice-general", "notice-update", "notice-launch-failure",
                   "notice-session-failure[" + std::to_string(a.value) + "]",
                   "notice-session-failure[" + std::to_string(b.value) + "]"}));
  // A withdrawn location-bar toast goes before the new one of the frame shows.
  root->notify_user(Notice{.kind = NoticeKind::LocationBar, .message = "old"});
  // The old location-bar toast must be on screen before it can be withdrawn, hence a frame of its
  // own.
  frame(root.get());
  root->withdrawn_notices.push_back(NoticeKind::LocationBar);
  root->withdrawn_notices.push_back(NoticeKind::General);  // not one the step acts on
  root->notify_user(Notice{.kind = NoticeKind::LocationBar, .message = "new"});
  frame(root.get());
  const auto& entries = root->notifications.list().entries();
  // Had the push come before the close, the new toast would have gone with the old one, as they
  // share an identity.
  ASSERT_EQ(entries.back().notification.message, "new");
  EXPECT_EQ(toasts(root.get()).back(), "notice-location-bar");
  // General was withdrawn too, but its toast stays: the step closes only explorer and location-bar
  // toasts.
  EXPECT_EQ(toasts(root.get()).front(), "notice-general");
  // The list is emptied whole, with the kind that was not acted on, so nothing is left to be
  // looked at in later frames.
  EXPECT_TRUE(root->withdrawn_notices.empty());
  EXPECT_TRUE(root->pending_notices.empty());
}

TEST_F(SessionNotices, TheRescanButtonTakesItsToastDownThenRescansTheTab) {
  install();
  auto root = open();
  const app::TabId tab = add_compare(root.get(), "a", "b");
  auto p = tab_with_session(root.get(), tab);
  // The session was made without a model, so the test supplies one over the same handle for the
  // rescan to restart.
  auto model = SessionModel::create(root->compare_tabs.at(tab).handle, {folder("a"), folder("b")}, {}, 0);
  root->compare_tabs.at(tab).model = model;
  show_settings(root.get());
  SessionSnapshot s = SessionSnapshot::initial();
  // The text begins with the prefix that makes a warning a sticky notice with a rescan action.
  s.warnings = notices_list({"filesystem watching degraded: too many folders"});
  p.publish(s);
  frame(root.get());
  const auto& entries = root->notifications.list().entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].notification.autohide);
  ASSERT_EQ(entries[0].notification.buttons.size(), 1u);
  EXPECT_EQ(entries[0].notification.buttons[0].label, "Rescan");
  // The key picks the toast and 0 its first button. The click empties the list, so entries[0] must
  // not be read after this line.
  ASSERT_TRUE(root->notifications.list().click_button(entries[0].key, 0));
  EXPECT_TRUE(root->notifications.list().empty());
  EXPECT_EQ(model->generation(), 1u) << "the tab's comparison started again";
  // A rescan keeps the comparison's two folders, in their order.
  EXPECT_EQ(model->spawn_paths(), (SpawnPaths{folder("a"), folder("b")}));
}

TEST_F(SessionNotices, ATabTheWindowNoLongerHasIsAnnouncedAsComparison) {
  install();
  auto root = open();
  const app::TabId here = add_compare(root.get(), "a", "b");
  tab_with_session(root.get(), here).publish(failing("the disk went"));
  // Tab 77 has a compare state but was never added to the tab list. No frame runs before the
  // records are read, since its upkeep of gone tabs would remove this state.
  tab_with_session(root.get(), app::TabId{77}).publish(failing("the disk went"));
  auto records = root->session_records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].title, root->state.tabs().active_tab().title());
  EXPECT_EQ(records[1].title, "Comparison");
  EXPECT_EQ(records[1].failure, "the disk went");
}

TEST_F(SessionNotices, WithTheLogOnScreenNothingStaysUnseen) {
  install(R"({"workbench": {"developer_tools": true}})");
  auto root = open();
  root->notify_user(Notice{.message = "before"});
  frame(root.get());
  // With the workbench closed the count survives the frame, which gives the checks below something
  // to clear.
  EXPECT_EQ(root->unseen_notices, 1u);
  root->workbench.open = true;
  root->workbench.view = PanelView::Log;
  for (int i = 0; i < 3; ++i) {
    // Each round raises a new notice, so a zero afterwards means the frame cleared the count and
    // not that nothing was added.
    root->notify_user(Notice{.message = "seen"});
    frame(root.get());
    EXPECT_EQ(root->unseen_notices, 0u);
  }
  // The debug view counts as the log only on its Log sub-view with the App
  // lane shown.
  root->workbench.view = PanelView::Debug;
  // The sub-view is not Log yet, so this notice stays unseen although the workbench is open.
  root->notify_user(Notice{.message = "debug"});
  frame(root.get());
  EXPECT_EQ(root->unseen_notices, 1u);
  root->debug_ui.sub_view = debug_view::DebugSubView::Log;
  root->debug_ui.hide_app_lane = true;
  frame(root.get());
  EXPECT_EQ(root->unseen_notices, 1u);
  root->debug_ui.hide_app_lane = false;
  // No notice is raised here; showing the lane is enough to clear the one left over.
  frame(root.get());
  EXPECT_EQ(root->unseen_notices, 0u);
}

TEST_F(SessionNotices, TheTitleNamesTheActiveTabAndReachesThePlatformOnlyWhenItChanged) {
  install();
  auto root = open();
  auto& w = platform_window(root.get());
  frame(root.get());
  EXPECT_EQ(w.title(), "Quibra");
  // Taken after the first frame, so that titles set while the window opened do not count.
  const int sets = w.title_sets;
  for (int i = 0; i < 3; ++i) frame(root.get());
  EXPECT_EQ(w.title_sets, sets);

  struct Case {
    app::QuibraURI link;
    std::optional<std::string> summary;  // a repository tab's, once it has a state
    std::string want;
  };
  const std::filesystem::path repo = folder("repo");
  // The two repository cases differ in the summary alone. Of "main · 2 ahead · clean" the title
  // keeps "main", the part before the first separator.
  const Case cases[] = {
      {app::QuibraURI{app::QuibraURI::Settings{}}, std::nullopt, "Settings — Quibra"},
      {app::QuibraURI{app::QuibraURI::Repo{repo, std::nullopt}}, std::nullopt, "repo — Quibra"},
      {app::QuibraURI{app::QuibraURI::Repo{repo, std::nullopt}}, "main · 2 ahead · clean", "repo · main — Quibra"},
      {app::QuibraURI{app::QuibraURI::Explore{folder("only"), std::nullopt}}, std::nullopt, "only — Quibra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const app::TabId tab = root->state.add_tab(c.link, app::SessionContext::from_uri(c.link));
    root->state.activate_tab(tab);
    // Set before the frame, because the title is built during it. The subscript creates the
    // repository state if the tab has none yet.
    if (c.summary) root->repository_tabs[tab].caption_summary = c.summary;
    frame(root.get());
    EXPECT_EQ(w.title(), c.want);
    EXPECT_EQ(root->window_title_text(), c.want);
  }
}

}  // namespace
}  // namespace quibra::ui
