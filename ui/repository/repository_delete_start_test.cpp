// The clean-up's start, Continue, Cancel and its poll over a repository made
// with the git program and terminals attached to scripted hosts: what is
// refused with nothing left behind, what is logged and closed, what is
// typed, and the one notice that ends a clean-up.
#include <gmock/gmock.h>

#include <fstream>
#include <regex>
#include <set>

#include "core/repo/repository.h"
#include "ui/repository/repository_testing.h"
#include "ui/repository/scripted_terminals_testing.h"
#include "view/repository_delete_facts.h"

namespace quibra::ui::testing {
namespace {

namespace fs = std::filesystem;
namespace rd = view::repository_delete;
namespace rs = view::repository_series;
using rs::LineStatus;
using rs::PlanKind;
using rs::SeriesState;
using ::testing::ElementsAre;

// These three texts repeat the constants of the implementation word for word, because those sit in
// an unnamed namespace and can't be reached from here. A change of wording has to be made in both
// places, since the tests compare the whole logged line.
constexpr char kStashesMoved[] =
    "The stashes changed since this list was read, so nothing was deleted. The list has been read again: tick the "
    "stashes once more.";
constexpr char kTipsMoved[] =
    "The branches changed since this list was read, so nothing was deleted. The list has been read again: tick them "
    "once more.";
constexpr char kPausedStash[] =
    "The stashes changed while the clean-up was paused, so no stash was dropped. Back to the list plans the rest "
    "again.";

// The record as the opener leaves it once the facts are read, nothing
// ticked; `inside` are terminal tabs whose shells sit in a folder.
RepoDeleteDialog& cleanup_record(UiRoot& r, app::TabId tab, const fs::path& repo, const fs::path& home,
                                 const std::vector<std::pair<size_t, fs::path>>& inside) {
  auto opened = core::repo::Repository::open(repo);
  EXPECT_TRUE(opened);
  base::CancellationToken token;
  rd::FactsInputs in;
  in.repo = *opened;
  in.refs = std::make_shared<const core::repo::RefSnapshot>(*in.repo->refs(token));
  in.worktrees = *in.repo->worktrees(token);
  // One status goes in for each worktree, in the same order, and a status that can't be read goes
  // in as nullopt instead of being skipped. That keeps the two lists matched by index.
  for (const auto& w : in.worktrees) {
    auto status = in.repo->status(w.path, 1000, token);
    in.statuses.push_back(status ? std::optional(*status) : std::nullopt);
  }
  for (const auto& [index, at] : inside) {
    // The index only finds the tab now; what the record keeps is the tab's id. The start turns the
    // id back into an index when it closes terminals, so tabs may move in between.
    const TerminalTab& t = r.terminal_ui.tabs[index];
    in.terminals.push_back({t.label, t.id, at});
  }
  in.home = home;
  std::optional<rd::DeleteFacts> facts = rd::delete_facts(in, token);
  EXPECT_TRUE(facts);
  // emplace replaces any record left by an earlier case, so a loop can call this again and gets
  // one with started unset. The returned reference holds only until the record is reset or
  // replaced.
  RepoDeleteDialog& d = r.repository_delete_dialog.emplace();
  d.path = repo;
  d.tab = tab;
  d.repo = in.repo;
  d.refs = in.refs;
  d.dialog = rd::dialog_of(std::move(*facts), rd::DeleteEntry{}, true);
  // The tests tick with toggles, and a toggle on something ticked beforehand would untick it.
  // Clearing first makes each toggle mean a tick.
  d.dialog->select_none();
  r.dialogs.repository_cleanup = true;
  return d;
}

// A main branch with two more branches at its tip, two remote-tracking
// branches, two linked worktrees on their own branches, one detached, and
// three stashes whose changes the main branch lacks.
class CleanupStart : public ScriptedRepositoryTab {
 protected:
  void SetUp() override {
    ScriptedRepositoryTab::SetUp();
    home = folder("home");
    // Each stash puts the file back, so the next echo starts from the committed content. The
    // newest stash is stash@{0}: the one holding "3" is at 0 and the one holding "1" is at 2. The
    // remote's address need not exist, as update-ref writes the tracking ref directly. The
    // worktree made with --detach is on no branch, which is why its tip gets a log line of its own
    // when it is ticked.
    git("git init -q -b main . && echo a > a && git add a && git commit -q -m first && git branch a && git branch b"
        " && git remote add origin ../nowhere.git && git update-ref refs/remotes/origin/r1 HEAD"
        " && git worktree add -q ../wt1 -b w1 && git worktree add -q ../wt2 -b w2"
        " && git worktree add -q --detach ../wt3"
        " && echo 1 >> a && git stash -q && echo 2 >> a && git stash -q && echo 3 >> a && git stash -q");
    // canonical needs the folders to exist, so this comes after the git commands. The resolved
    // paths are then used for the tab, the record and the run keys alike, so a symlink in the
    // temporary folder's path can't make two spellings of one folder.
    wt1 = fs::canonical(repo.parent_path() / "wt1");
    wt2 = fs::canonical(repo.parent_path() / "wt2");
    wt3 = fs::canonical(repo.parent_path() / "wt3");
    repo = fs::canonical(repo);
    r().repository_tabs[tab].path = repo;
  }
  std::string git(const std::string& command) { return run_git(repo, home, command); }
  // rev-parse ends its output with a newline, which is cut here so the id can be put straight into
  // an expected line.
  std::string head(const std::string& rev) {
    std::string out = git("git rev-parse " + rev);
    return out.substr(0, out.find('\n'));
  }

  RepoDeleteDialog& record(const std::vector<std::pair<size_t, fs::path>>& inside = {}) {
    return cleanup_record(r(), tab, repo, home, inside);
  }
  rd::DeleteDialog& model() { return *r().repository_delete_dialog->dialog; }
  // The model ticks stashes by id while the tests think in positions, so the position is looked up
  // in the list as it was read. After a git command moves the stashes, the same number still means
  // the old list's entry until a new record is made.
  void tick_stash(uint64_t n) {
    for (const rd::DeleteStash& s : model().stashes)
      if (s.index == n) return model().toggle_stash(s.id);
    ADD_FAILURE() << "no stash@{" << n << "}";
  }
  // Must give the same key as the implementation's run_key, which also uses lexically_normal;
  // otherwise a run put into the map by a test would never be found.
  fs::path key() const { return repo.lexically_normal(); }
  // The pointer goes into the map and dies with its entry, which the poll, a cancel or a test's
  // own reset may erase. Call this again after each such step instead of keeping the result.
  RepoSeriesRun* run() {
    auto it = r().repository_commands.series_runs.find(key());
    return it == r().repository_commands.series_runs.end() ? nullptr : &it->second;
  }
  std::vector<std::string> logged_since(uint64_t count) {
    std::vector<std::string> out;
    const auto& entries = shell->get().log.entries();
    const uint64_t total = shell->get().log.count();
    // count is the number of lines ever logged, and entries may hold fewer. With 5 entries held, a
    // total of 12 and an earlier count of 10, the loop starts at index 3 and returns the last two.
    // The min stops the subtraction from wrapping below zero if more was logged than is still
    // held.
    for (size_t i = entries.size() - std::min<size_t>(entries.size(), total - count); i < entries.size(); ++i)
      out.push_back(*entries[i].text);
    return out;
  }
  std::vector<std::string> closed() {
    std::vector<std::string> out;
    // The whole string is kept, index included, so a test can check the order of closing as well
    // as which tabs closed.
    for (const std::string& s : traced)
      if (s.starts_with("close_terminal_tab")) out.push_back(s);
    return out;
  }
  void trace() {
    r().seam_trace = [this](std::string s) { traced.push_back(std::move(s)); };
  }

  fs::path home, wt1, wt2, wt3;
  std::vector<std::string> traced;
};

// Each case starts from a record that is ready to run and then breaks one thing, so the refusal
// can come only from that change. The zsh tab at index 1 is recorded as sitting in the ticked wt1:
// a start that got as far as its effects would close it, so an unchanged tab count and an empty
// trace show that the checks came first.
TEST_F(CleanupStart, EveryRefusalLeavesNothingBehind) {
  const size_t t = attach("bash", true);
  r().terminal_ui.add("zsh");
  trace();
  struct Case {
    const char* name;
    std::function<void(RepoDeleteDialog&)> change;
    std::vector<std::string> notices;
    RepoDeleteReload reload = RepoDeleteReload::None;
  };
  const Case cases[] = {
      {"no model", [](RepoDeleteDialog& d) { d.dialog.reset(); }, {}},
      {"empty plan", [](RepoDeleteDialog& d) { d.dialog->select_none(); }, {}},
      {"started", [](RepoDeleteDialog& d) { d.started = true; }, {}},
      // The button still shows last frame's state.
      {"acknowledgement cleared", [](RepoDeleteDialog& d) { d.dialog->acknowledged = false; }, {}},
      {"tab gone", [](RepoDeleteDialog& d) { d.tab = app::TabId{9999}; }, {}},
      {"a line runs",
       [this](RepoDeleteDialog&) {
         // The command's own text is what the notice quotes, so the expected line below has to
         // carry the same string.
         r().repository_commands.running_commands[key()] = RunningCommand{.line = "git -C /r fetch"};
       },
       {"Still running: git -C /r fetch"}},
      {"a series is paused",
       [this](RepoDeleteDialog&) {
         // A paused series hasn't ended, so it blocks a new start just as a running one does. The
         // notice can't quote a command here, because only running_commands holds one, and falls
         // back to "an earlier series".
         rs::Series paused = rs::Series::make({rd::PlanLine{{"stash", "drop", "1"}, std::nullopt, false, PlanKind::StashDrop}});
         paused.state = SeriesState::Paused;
         r().repository_commands.series_runs[key()] = RepoSeriesRun{.series = paused, .tab = tab};
       },
       {"Still running: an earlier series"}},
      {"a stash added at 0", [this](RepoDeleteDialog&) { git("echo 4 >> a && git stash -q"); },
       {kStashesMoved}, RepoDeleteReload::AfterRefresh},
      {"the ticked stash dropped", [this](RepoDeleteDialog&) { git("git stash drop -q"); }, {kStashesMoved},
       RepoDeleteReload::AfterRefresh},
      {"a branch moved by a new commit",
       [this](RepoDeleteDialog&) {
         // commit-tree makes a new commit from the same tree with HEAD as its parent, and
         // update-ref points the branch at it. Neither touches the working tree or the stashes, so
         // the earlier stash check passes and the tip check is the one that refuses.
         git("git update-ref refs/heads/a \"$(git commit-tree -p HEAD -m moved 'HEAD^{tree}')\"");
       },
       {kTipsMoved}, RepoDeleteReload::Refreshed},
      {"a remote branch moved",
       [this](RepoDeleteDialog&) {
         // The previous case's move of branch a is already in this case's fresh record, so only
         // the tracking ref differs from what was read.
         git("git update-ref refs/remotes/origin/r1 \"$(git commit-tree -p HEAD -m moved 'HEAD^{tree}')\"");
       },
       {kTipsMoved}, RepoDeleteReload::Refreshed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The repository isn't rebuilt between cases. Reading it again makes the stash or branch
    // changed by the last case part of the new list, so it doesn't cause a refusal here.
    RepoDeleteDialog& d = record({{1, wt1}});
    model().toggle_branch("a");
    model().toggle_worktree(wt1);
    model().toggle_remote("origin", "r1");
    tick_stash(0);
    model().acknowledged = true;
    ASSERT_TRUE(model().summary().ready);
    // Made after summary() was ready, as when something changes between the drawing of the button
    // and the click. The start has to notice by itself.
    c.change(d);
    const uint64_t logged = shell->get().log.count();
    r().repository_delete_start(true);
    EXPECT_EQ(logged_since(logged), c.notices);
    EXPECT_EQ(typed(t), "");
    // The paused case puts a series of one line into the map itself, so a run may exist. The four
    // ticks would plan more than one line, which tells the two apart.
    EXPECT_FALSE(run() && run()->series.lines.size() > 1) << "no series of the plan";
    EXPECT_TRUE(r().layout->snapshot().repository_delete_stash.empty());
    EXPECT_EQ(r().terminal_ui.tabs.size(), 2u);
    EXPECT_THAT(closed(), ::testing::IsEmpty());
    EXPECT_EQ(r().repository_delete_reload, c.reload);
    // No refusal may set the flag; it is true only in the case that set it beforehand.
    EXPECT_EQ(d.started, std::string_view(c.name) == "started");
    // Without this the running command or paused series of one case would refuse all the cases
    // after it, with the wrong notice.
    r().repository_commands = {};
    r().repository_delete_reload = RepoDeleteReload::None;
  }
}

TEST_F(CleanupStart, TheStartLogsEveryTipInOrderThenTypesThePlan) {
  const size_t t = attach("bash", true);
  record();
  model().toggle_branch("a");
  model().toggle_branch("b");
  model().toggle_worktree(wt3);
  // Ticked in the order 2, 0 to show that the order of ticking doesn't matter: the log lists
  // positions upwards, while the plan drops downwards. Dropping 0 first would turn stash@{2} into
  // stash@{1}, and the later "stash drop 2" would miss its stash.
  tick_stash(2);
  tick_stash(0);
  // The value has no bearing on the ticked stashes, whose drop is still typed first. It is set so
  // that the layout can be seen to store it under the repository's path once the start succeeds.
  model().set_stash_first(false);
  model().acknowledged = true;
  const uint64_t logged = shell->get().log.count();
  r().repository_delete_start(false);

  const std::string tip = head("HEAD");
  // The runner's own line about what it typed comes first.
  std::vector<std::string> lines;
  for (std::string& l : logged_since(logged))
    if (l.starts_with("Delete")) lines.push_back(std::move(l));
  EXPECT_THAT(lines, ElementsAre(fmt::format("Delete: a was {}", tip), fmt::format("Delete: b was {}", tip),
                                 fmt::format("Delete: {} was detached at {}", wt3.string(), tip),
                                 fmt::format("Delete: stash@{{0}} was {}", head("stash@{0}")),
                                 fmt::format("Delete: stash@{{2}} was {}", head("stash@{2}")),
                                 fmt::format("Delete started in {}: 2 branches, 1 worktree and 2 stashes",
                                             repo.string())));
  const std::regex id(".* [0-9a-f]{40}$");
  // Stops one short because the last line is the summary of the start, which ends in no id.
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], id)) << lines[i];
  EXPECT_EQ(r().layout->snapshot().repository_delete_stash, (std::map<std::string, bool>{{repo.string(), false}}));
  const RepoDeleteDialog& d = *r().repository_delete_dialog;
  EXPECT_TRUE(d.started);
  // The record keeps what was ticked when the start ran. The end notice is built from this
  // summary, and Back hands the ticks to the reopened dialog.
  EXPECT_EQ(d.summary, model().summary());
  EXPECT_EQ(d.ticks, model().ticks());
  ASSERT_TRUE(run());
  EXPECT_EQ(typed(t), line("stash drop 2") + "\r") << "one line at a time, the highest stash first";

  // A second click starts nothing more.
  r().repository_delete_start(false);
  // The extra one is the runner's own line, filtered out of lines above. That makes 6 + 1 = 7
  // after both clicks, so the second start returned before it logged anything.
  EXPECT_EQ(logged_since(logged).size(), lines.size() + 1);
  EXPECT_EQ(typed(t), line("stash drop 2") + "\r");
}

// In the second case tabs 1 and 3 have to go. Closing 1 first would move the tab at 3 down to 2,
// and index 3 would then name nothing; going from the highest down leaves the indexes still to
// come untouched.
TEST_F(CleanupStart, OnlyTheTerminalsInTickedWorktreesCloseTheHighestFirst) {
  struct Case {
    std::vector<const char*> labels;
    std::vector<std::pair<size_t, bool>> inside;  // index, in wt1 or else wt2
    std::vector<fs::path> ticked;
    std::vector<std::string> closed;
    std::vector<std::string> left;
  } cases[] = {
      // The same label twice: the one inside goes, by its id.
      {{"zsh", "zsh"}, {{1, true}}, {}, {"close_terminal_tab 1"}, {"bash", "zsh"}},
      {{"zsh", "zsh 2", "zsh 3"},
       {{1, true}, {3, false}},
       {},
       {"close_terminal_tab 3", "close_terminal_tab 1"},
       {"bash", "zsh 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.labels.size());
    // The tabs are built afresh for each case so that bash gets index 0 and the labels follow from
    // 1, as the indexes in the table assume.
    r().terminal_ui.tabs.clear();
    hosts.clear();
    traced.clear();
    trace();
    const size_t t = attach("bash", true);
    r().terminal_ui.active = t;
    for (const char* label : c.labels) r().terminal_ui.add(label);
    std::vector<std::pair<size_t, fs::path>> inside;
    for (const auto& [index, first] : c.inside) inside.emplace_back(index, first ? wt1 : wt2);
    record(inside);
    model().toggle_worktree(wt1);
    model().toggle_worktree(wt2);
    r().repository_delete_start(false);
    EXPECT_EQ(closed(), c.closed);
    std::vector<std::string> left;
    for (const TerminalTab& tab : r().terminal_ui.tabs) left.push_back(tab.label);
    EXPECT_EQ(left, c.left);
    EXPECT_TRUE(r().repository_delete_dialog->started);
    // bash is still at index 0, because the tabs that closed were all above it.
    EXPECT_THAT(typed(0), ::testing::StartsWith(line("worktree remove -- ")));
    r().repository_commands = {};
    r().repository_delete_dialog.reset();
  }
}

// The start runs the remote delete when a held Ctrl or platform key differs from click_runs, so
// the key inverts the setting: click_runs true with Ctrl held gives true != true, and the line
// waits at the prompt. The branch line is entered in every case, as the choice marks only remote
// push lines.
TEST_F(CleanupStart, ClickRunsDecidesWhetherTheRemoteDeleteIsEntered) {
  struct Case {
    bool click_runs;
    toolkit::Modifiers held;
    bool entered;
  } cases[] = {
      {false, {}, false},
      {false, {.control = true}, true},
      {false, {.platform = true}, true},
      {true, {}, true},
      {true, {.control = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.click_runs, c.held.control, c.held.platform));
    r().terminal_ui.tabs.clear();
    hosts.clear();
    const size_t t = attach("bash", true);
    r().settings.update([&](app::settings::Settings& s) { s.repository.click_runs = c.click_runs; });
    record();
    model().toggle_branch("a");
    model().toggle_branch("b");
    model().toggle_remote("origin", "r1");
    r().repository_delete_click(c.held);
    // The lease names the tip recorded for the remote branch, so git refuses the push if the
    // branch has moved on the remote since then.
    const std::string push =
        line(fmt::format("push --delete --force-with-lease=refs/heads/r1:{} -- origin r1", head("origin/r1")));
    EXPECT_EQ(typed(t), line("branch -d -- a b") + "\r");
    // Reports exit status 0 for the branch line. The runner types the next line only after the one
    // before it has ended.
    end_line(t, 0);
    EXPECT_EQ(typed(t), line("branch -d -- a b") + "\r" + push + (c.entered ? "\r" : ""));
    // The poll runs in the frame. It closes the record both when the series has finished with its
    // last line left at the prompt and when the remote line is still running.
    frame();
    EXPECT_FALSE(r().repository_delete_dialog) << "the clean-up ends at its remote line";
    EXPECT_FALSE(r().dialogs.repository_cleanup);
    const std::string ending = c.entered ? "running in the terminal" : "at the prompt, waiting for Enter";
    // Only the last entry is compared, since the runner logs lines of its own before it. The
    // notice counts 2 branches and leaves the remote one out, because that delete hasn't finished.
    EXPECT_EQ(logged_since(shell->get().log.count() - 1),
              std::vector<std::string>{fmt::format("Deleted 2 branches. The delete on origin is {}", ending)});
    EXPECT_EQ(run() != nullptr, c.entered) << "a running remote line keeps its run until it ends";
    if (c.entered) {
      // The record is gone by now, so no clean-up owns the series. Once it ends, the poll's
      // general sweep removes it without a second notice.
      end_line(t, 0);
      frame();
      EXPECT_FALSE(run()) << "swept once it finished";
    }
    r().repository_commands = {};
  }
}

// The poll over series in every state, the record's summary as the start
// stored it.
TEST_F(CleanupStart, ThePollEndsTheCleanUpWithOneNotice) {
  using L = LineStatus;
  // Only the last word matters: the poll takes the name of a folder left behind from the end of
  // the words.
  auto plan_line = [](PlanKind kind, std::string last) {
    return rd::PlanLine{{"words", std::move(last)}, std::nullopt, false, kind};
  };
  struct Line {
    PlanKind kind;
    std::string last;
    LineStatus status;
    std::string_view text = {};
  };
  struct Case {
    const char* name;
    rd::DeleteSummary summary;
    std::vector<Line> lines;
    SeriesState state;
    std::optional<std::string> notice;  // none: the record stays
    bool run_stays;
  };
  // remote_branches is 1 here, yet the expected notices say only "2 branches", as the poll sets
  // that count to zero first. The case with no origin gets "the remote" instead of a name, and
  // with all the other counts at zero it says "Nothing deleted yet".
  const rd::DeleteSummary two{.origin = "origin", .branches = 2, .remote_branches = 1};
  const Case cases[] = {
      {"remote line at the prompt",
       two,
       {{PlanKind::BranchDelete, "a", L::Done}, {PlanKind::RemotePushDelete, "r1", L::Typed}},
       SeriesState::Finished,
       "Deleted 2 branches. The delete on origin is at the prompt, waiting for Enter",
       false},
      {"remote line running",
       two,
       {{PlanKind::BranchDelete, "a", L::Done}, {PlanKind::RemotePushDelete, "r1", L::Running}},
       SeriesState::Running,
       "Deleted 2 branches. The delete on origin is running in the terminal",
       true},
      {"only remote branches",
       rd::DeleteSummary{.remote_branches = 2},
       {{PlanKind::RemotePushDelete, "r1", L::Typed}},
       SeriesState::Finished,
       "Nothing deleted yet. The delete on the remote is at the prompt, waiting for Enter",
       false},
      {"one folder left",
       rd::DeleteSummary{.worktrees = 1},
       {{PlanKind::WorktreeRemove, "/path/to/wt", L::DoneWithNote, rs::kWorktreeLeftBehind}},
       SeriesState::Finished,
       "Deleted 1 worktree. 1 folder is left behind, something still has it open: /path/to/wt",
       false},
      {"two folders left",
       rd::DeleteSummary{.worktrees = 2, .stashes = 1},
       {{PlanKind::StashDrop, "0", L::Done},
        {PlanKind::WorktreeRemove, "/w/a", L::DoneWithNote, rs::kWorktreeLeftBehind},
        {PlanKind::WorktreeForceRemove, "/w/b", L::DoneWithNote, rs::kWorktreeLeftBehind}},
       SeriesState::Finished,
       "Deleted 2 worktrees and 1 stash. 2 folders are left behind, something still has them open: /w/a, /w/b",
       false},
      {"a line whose end went unreported is no folder",
       rd::DeleteSummary{.branches = 1},
       {{PlanKind::BranchDelete, "a", L::DoneWithNote, rs::kNoExitStatus}},
       SeriesState::Finished,
       "Deleted 1 branch",
       false},
      {"running", two, {{PlanKind::BranchDelete, "a", L::Running}}, SeriesState::Running, std::nullopt, true},
      {"failed", two, {{PlanKind::BranchDelete, "a", L::Failed}}, SeriesState::Failed, std::nullopt, true},
      {"stopped", two, {{PlanKind::BranchDelete, "a", L::Stopped}}, SeriesState::Stopped, std::nullopt, true},
      {"paused", two, {{PlanKind::BranchDelete, "a", L::Done}, {PlanKind::BranchDelete, "b", L::Pending}},
       SeriesState::Paused, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RepoDeleteDialog& d = record();
    // The poll sees an owner only in a started record. Without this the ended series would be
    // swept with no notice, and the failed and stopped cases would lose their runs.
    d.started = true;
    d.summary = c.summary;
    rs::Series series;
    for (const Line& l : c.lines) {
      // The lines are filled in by hand so that a case can set any status and note without a
      // terminal having to produce them.
      series.lines.push_back(rs::SeriesLine{.status = l.status, .text = std::string(l.text), .plan = plan_line(l.kind, l.last)});
    }
    series.state = c.state;
    r().repository_commands.series_runs[key()] = RepoSeriesRun{.series = series, .tab = tab};
    const uint64_t logged = shell->get().log.count();
    frame();
    EXPECT_EQ(logged_since(logged), c.notice ? std::vector{*c.notice} : std::vector<std::string>{});
    EXPECT_EQ(r().repository_delete_dialog.has_value(), !c.notice);
    EXPECT_EQ(run() != nullptr, c.run_stays);
    if (c.notice) {
      const auto& toasts = r().notifications.list().entries();
      ASSERT_FALSE(toasts.empty());
      EXPECT_EQ(toasts.back().notification.message, *c.notice);
    }
    // A second frame shows that the first one really ended the clean-up: with the record closed
    // there is nothing left to announce, and the cases without a notice stay silent.
    frame();
    EXPECT_EQ(logged_since(logged).size(), c.notice ? 1u : 0u) << "one notice";
    r().repository_commands = {};
    r().repository_delete_dialog.reset();
  }
}

TEST_F(CleanupStart, EachWindowSweepsOnlyItsOwnEndedSeries) {
  // The name fits two of its three uses; it also builds the paused series, which counts as not
  // ended. The sweep goes by the series' state, and the line's status is Failed in all of them.
  auto ended = [](SeriesState state) {
    rs::Series s = rs::Series::make({rd::PlanLine{{"branch", "-d", "--", "a"}, std::nullopt, false, PlanKind::BranchDelete}});
    s.lines[0].status = LineStatus::Failed;
    s.state = state;
    return s;
  };
  auto other = open();
  UiRoot& b = other.get();
  RepoDeleteDialog& d = record();
  d.started = true;
  // Both windows get the same three series, but only the first has a started record. There
  // /elsewhere goes, being stopped and owned by nobody, /paused stays because it may still
  // continue, and the repository's failed series stays for its run card.
  for (UiRoot* w : {&r(), &b}) {
    w->repository_commands.series_runs["/elsewhere"] = RepoSeriesRun{.series = ended(SeriesState::Stopped)};
    w->repository_commands.series_runs["/paused"] = RepoSeriesRun{.series = ended(SeriesState::Paused)};
    w->repository_commands.series_runs[key()] = RepoSeriesRun{.series = ended(SeriesState::Failed)};
  }
  frame();
  auto folders = [](UiRoot& w) {
    std::vector<std::string> out;
    for (const auto& [k, _] : w.repository_commands.series_runs) out.push_back(k.string());
    return out;
  };
  EXPECT_THAT(folders(r()), ElementsAre("/paused", key().string())) << "the owner's failed series stays";
  EXPECT_TRUE(r().repository_delete_dialog);
  ShellTest::frame(b);
  EXPECT_THAT(folders(b), ElementsAre("/paused")) << "no clean-up owns them there";
  // Looked at again after the other window's frame, as each window keeps its own map and its sweep
  // must not reach into this one.
  EXPECT_THAT(folders(r()), ElementsAre("/paused", key().string()));
}

TEST_F(CleanupStart, CancelAndEscapeRefuseOnlyARunningSeries) {
  struct Case {
    std::optional<SeriesState> state;  // none: not started
    bool closes;
  } cases[] = {
      {std::nullopt, true},
      {SeriesState::Running, false},
      {SeriesState::Stopping, false},
      {SeriesState::Paused, true},
      {SeriesState::Failed, true},
      {SeriesState::Stopped, true},
  };
  for (const bool escape : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} {}", escape, c.state ? int(*c.state) : -1));
      RepoDeleteDialog& d = record();
      if (c.state) {
        d.started = true;
        rs::Series s = rs::Series::make({rd::PlanLine{{"branch", "-d", "--", "a"}, std::nullopt, false, PlanKind::BranchDelete}});
        // While Running or Stopping a line is still in the terminal, so it is marked as running.
        // In the other states the mark is Failed, and cancel looks only at the state.
        s.lines[0].status = *c.state == SeriesState::Running || *c.state == SeriesState::Stopping ? LineStatus::Running
                                                                                                  : LineStatus::Failed;
        s.state = *c.state;
        r().repository_commands.series_runs[key()] = RepoSeriesRun{.series = s, .tab = tab};
      }
      if (escape) {
        // Goes in as a real key press through the window, so it also covers the path from the key
        // to the cancel. The result has to match the direct call in every row.
        platform_window(r()).simulate_keystroke("escape");
        platform.run_until_idle();
      } else {
        r().repository_delete_cancel();
      }
      EXPECT_EQ(!r().repository_delete_dialog, c.closes);
      EXPECT_EQ(!r().dialogs.repository_cleanup, c.closes);
      if (c.state) EXPECT_EQ(!run(), c.closes) << "dismissed with the record";
      // A refused cancel leaves both the record and its run in place, so they are cleared by hand
      // before the next row.
      r().repository_commands = {};
      r().repository_delete_dialog.reset();
    }
}

// The host is scripted, so "stash drop 2" is typed but git never runs it, and the repository keeps
// its three stashes. Position 0 therefore still names the recorded stash unless the test itself
// stashes, which moves that stash to 1 and puts a stranger at 0.
TEST_F(CleanupStart, ContinueDropsNoStashOnceTheUserStashedWhilePaused) {
  for (const bool stashed : {false, true}) {
    SCOPED_TRACE(stashed);
    r().terminal_ui.tabs.clear();
    hosts.clear();
    const size_t t = attach("bash", true);
    record();
    tick_stash(2);
    tick_stash(0);
    model().acknowledged = true;
    r().repository_delete_start(false);
    ASSERT_TRUE(run());
    // Input from the user while a line runs pauses the series. The line already typed goes on and
    // is ended below; only the next one is held back.
    session(t).paste("q");
    frame();
    ASSERT_EQ(run()->series.state, SeriesState::Paused);
    end_line(t, 0);
    ASSERT_TRUE(until([&] { return r().repository_series_can_continue(repo); }));
    if (stashed) git("echo 5 >> a && git stash -q");
    const std::string before = typed(t);
    const uint64_t logged = shell->get().log.count();
    r().repository_delete_continue(repo);
    if (stashed) {
      EXPECT_EQ(typed(t), before) << "nothing typed";
      EXPECT_EQ(run()->series.state, SeriesState::Stopped);
      EXPECT_EQ(run()->series.lines[1].status, LineStatus::NotRun);
      EXPECT_EQ(logged_since(logged), std::vector<std::string>{kPausedStash});
      frame();
      EXPECT_TRUE(r().repository_delete_dialog) << "a stopped series keeps its run card";
    } else {
      // \x15 is Ctrl-U, which clears what stands on the shell's input line. The pasted q is still
      // there, and without this the drop would be typed after it.
      EXPECT_EQ(typed(t), before + "\x15" + line("stash drop 0") + "\r");
      EXPECT_EQ(run()->series.state, SeriesState::Running);
    }
    r().repository_commands = {};
    r().repository_delete_dialog.reset();
    git("git reset -q --hard");
  }
}

TEST_F(CleanupStart, TheShellKindIsTheOneTheLinesWouldGoTo) {
  record();
  // No terminal is attached yet, so the kind has to be inferred from the program in the settings.
  r().settings.update([](app::settings::Settings& s) { s.terminal.shell = app::settings::ShellSetting{"/usr/bin/fish", {}}; });
  EXPECT_EQ(r().repository_delete_shell_kind(), terminal::ShellKind::Fish) << "a new terminal of the configured shell";
  const size_t t = attach("pwsh", true);
  r().terminal_ui.active = t;
  // The setting still says fish, so this answer can come only from the attached session. The start
  // quotes its lines for this kind, which is why it must match the shell that will receive them.
  EXPECT_EQ(r().repository_delete_shell_kind(), terminal::ShellKind::PowerShell) << "the current idle one";
}


// The whole way with bash in a terminal tab of the window and the git
// program: the lines typed one at a time, what git leaves, the log.
class CleanupInBash : public PanelFixture {
 protected:
  // root is still empty when the test skips for want of bash, since the skip comes before start().
  // Otherwise the real shell is ended first, while the window that owns its session still exists.
  void TearDown() override {
    if (root) r().end_terminal_sessions(true);
    PanelFixture::TearDown();
  }
  // Real time for the shell and git; the deadline only guards a hang.
  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The shell's output and the poll are handled on the platform's loop, so it has to be run
      // between checks; sleeping alone would never make the condition true. A timeout returns
      // false, and the caller's assertion reports it.
      platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
};

TEST_F(CleanupInBash, TheBranchesGoAndTheLogKeepsTheirTips) {
  std::optional<std::string> bash;
  for (const char* at : {"/usr/bin/bash", "/bin/bash"})
    if (fs::exists(at)) bash = at;
  if (!bash) GTEST_SKIP() << "no bash";
  const fs::path home = folder("home");
  const fs::path repo = fs::canonical(folder("repo"));
  // HOME points to this folder, so bash reads these empty files and not the start-up files of
  // whoever runs the test.
  for (const char* rc_file : {".bashrc", ".profile"}) std::ofstream(home / rc_file) << "";
  run_git(repo, home, "git init -q -b main . && echo a > a && git add a && git commit -q -m first && git branch x"
                      " && git branch y && git branch kept");
  start();
  const app::TabId tab = r().state.tabs().active_tab().id;
  r().repository_tabs[tab].path = repo;
  // Starts a real session but with its own HOME and no system-wide git configuration, so that
  // aliases, hooks or prompts set up on the machine can't change what is typed or what git does.
  r().terminal_starter = [home](terminal_view::StartPlan plan) {
    plan.options.env.emplace_back("HOME", home.string());
    plan.options.env.emplace_back("XDG_CONFIG_HOME", home.string());
    plan.options.env.emplace_back("GIT_CONFIG_NOSYSTEM", "1");
    plan.options.cwd = home;
    terminal_view::StartOutcome out;
    out.session = terminal::TerminalSession::spawn(std::move(plan.options));
    return out;
  };
  r().open_terminal_tab(terminal::ShellProgram{*bash, {}});
  r().spawn_tab(0, {});
  ASSERT_TRUE(until([&] { return r().terminal_starts_running == 0; }));
  ASSERT_TRUE(r().terminal_ui.tabs[0].session) << r().terminal_ui.tabs[0].start_error.value_or("");
  // A started process isn't yet a shell that can take a line. The test waits until shell
  // integration has reported a prompt, since that is also how the runner learns that a line has
  // ended.
  ASSERT_TRUE(until([&] {
    const terminal::ShellState st = r().terminal_ui.tabs[0].session->shell_state();
    return st.integrated && st.at_prompt;
  }));
  r().terminal_ui.active = 0;

  cleanup_record(r(), tab, repo, home, {});
  r().repository_delete_dialog->dialog->toggle_branch("x");
  r().repository_delete_dialog->dialog->toggle_branch("y");
  const uint64_t logged = shell->get().log.count();
  r().repository_delete_start(false);
  ASSERT_TRUE(r().repository_delete_dialog->started);
  ASSERT_TRUE(until([&] { return !r().repository_delete_dialog; })) << "the poll ends it once git is done";
  // Checks git's own result and not only the notice, and that the unticked branch is still there.
  EXPECT_EQ(run_git(repo, home, "git branch --list --format='%(refname:short)'"), "kept\nmain\n");
  std::vector<std::string> lines;
  const auto& entries = shell->get().log.entries();
  for (size_t i = entries.size() - (shell->get().log.count() - logged); i < entries.size(); ++i)
    lines.push_back(*entries[i].text);
  const std::regex tip("Delete: x was [0-9a-f]{40}");
  EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& l) { return std::regex_match(l, tip); }));
  // The notice comes from the poll that closes the record, after everything the runner logged, so
  // it is the last entry.
  EXPECT_EQ(lines.back(), "Deleted 2 branches");
}

// The preview is the plan exactly as the runner types it: every kind of
// line, each typed once the one before it has ended.
TEST_F(CleanupStart, EveryPreviewedLineIsTheLineTyped) {
  const size_t t = attach("bash", true);
  // An uncommitted change in wt2 gives the stash-first option something to save, which adds a
  // stash push to the plan. The other worktrees are clean.
  git("echo dirty >> ../wt2/a");
  record();
  model().toggle_branch("a");
  model().toggle_worktree(wt1);
  model().toggle_worktree(wt2);
  model().toggle_worktree(wt3);
  tick_stash(0);
  model().toggle_remote("origin", "r1");
  model().set_stash_first(true);
  model().acknowledged = true;
  r().repository_delete_dialog->summary = model().summary();
  for (int i = 0; i < 4; ++i) frame();
  toolkit::Window& w = r().window();
  std::vector<std::string> shown;
  std::set<rd::PlanKind> kinds;
  for (const rd::PlanLine& l : model().plan(100)) kinds.insert(l.kind);
  // The number of preview lines isn't known to the test, so it reads them by index until one is
  // missing and then compares the count with the plan.
  for (size_t i = 0;; ++i) {
    const base::json::Value* n = w.element_note(fmt::format("repo-delete-preview/repo-delete-preview-line[{}]", i));
    if (!n) break;
    shown.push_back(n->find("label")->text());
  }
  ASSERT_EQ(shown.size(), model().plan(100).size()) << "no line is left out";
  EXPECT_GE(kinds.size(), 5u) << "stash drop, push, worktree removal, branch and remote lines";
  const base::json::Value* apply = w.element_note("repo-delete-apply");
  ASSERT_TRUE(apply);
  ASSERT_TRUE(apply->find("enabled")->bool_value());

  // Each expected line below ends in a return, the remote one included, so this click must enter
  // that one too. With no key held, it does so when click_runs is set.
  r().repository_delete_click({});
  std::string expected;
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i]);
    expected += shown[i] + "\r";
    EXPECT_EQ(typed(t), expected);
    // The last line is left running, as nothing follows it that would have to wait for its end.
    if (i + 1 < shown.size()) end_line(t, 0);
  }
}

// Delete and Stop as the user presses them: the run card replaces the
// dialog, and Stop interrupts the running line with Ctrl-C once.
TEST_F(CleanupStart, DeleteStartsTheRunAndStopSendsCtrlCOnce) {
  const size_t t = attach("bash", true);
  record();
  model().toggle_branch("a");
  model().toggle_worktree(wt1);
  for (int i = 0; i < 4; ++i) frame();
  // A failed ASSERT in here leaves only the lambda, not the test. The frames after the click let
  // the run card be laid out before its buttons are looked up by their bounds.
  auto click = [&](const std::string& id) {
    const auto b = bounds(id);
    ASSERT_TRUE(b) << id;
    press(centre(*b));
    release(centre(*b));
    for (int i = 0; i < 4; ++i) frame();
  };
  click("repo-delete-apply");
  ASSERT_TRUE(r().repository_delete_dialog->started);
  ASSERT_TRUE(shows("repo-delete-card/repo-delete-run"));
  EXPECT_FALSE(shows("repo-delete-apply"));
  const std::string first = typed(t);
  EXPECT_THAT(first, ::testing::StartsWith("git -C "));
  click("repo-delete-stop");
  EXPECT_EQ(typed(t), first + "\x03");
  const base::json::Value* facts = r().window().element_note("repo-delete-run");
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->find("state")->text(), "Stopping");
  click("repo-delete-stop");
  EXPECT_EQ(typed(t), first + "\x03") << "disabled until Ctrl-C has visibly failed";
  // 130 is what a shell reports for a command ended by Ctrl-C: 128 plus 2, the number of SIGINT.
  // Only when the line has ended does the series go from Stopping to Stopped, with the line after
  // it marked as not run.
  end_line(t, 130);
  for (int i = 0; i < 4; ++i) frame();
  // Read again because the frames have redrawn the card since the note was last fetched.
  facts = r().window().element_note("repo-delete-run");
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->find("state")->text(), "Stopped");
  EXPECT_EQ(facts->find("lines")->items()[0].find("status")->text(), "stopped");
  EXPECT_EQ(facts->find("lines")->items()[1].find("status")->text(), "not-run");
  EXPECT_TRUE(shows("repo-delete-close"));
}

}  // namespace
}  // namespace quibra::ui::testing
