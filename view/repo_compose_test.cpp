/*
 * Feeds hand-made targets and repository facts to `items` and compares the ids, words, reasons and
 * folders of the menu items that come back. Later tests carry such items further: `with_name` or
 * `with_message` fills in what the user typed, `render` turns the words into one line, and a shell
 * or the real git runs it. Most expectations are tables of cases, looked up by item id through
 * `compose_find`, with `compose_ids` checking order and grouping. The quoting functions here stand
 * on the caller's side of `render`, which takes them in a `Quoting`. The shell tests need bash,
 * dash, zsh and fish installed, and the last two tests need git.
 */
#include "view/repo_compose.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/vfs/git_test_repo.h"

namespace {

namespace rc = quibra::view::repo_compose;
namespace fs = std::filesystem;
using rc::ComposeItem;
using rc::Target;
using Words = std::vector<std::string>;

// Fills all bytes of the id with one value, so the printed form is easy to predict: 0xab prints as
// "abab..." and 0x0f as "0f0f...".
rc::ObjectId compose_oid(uint8_t n) {
  rc::ObjectId id{};
  id.fill(n);
  return id;
}

// The printed form of `compose_oid(0xab)`, the id `compose_branch` gives its branches; change the
// two together.
const std::string kHex = "abababababababababababababababababababab";

// The shells' own quoting, as the terminal library writes it.
std::string compose_posix_quote(std::string_view w) {
  // Nothing can be escaped inside POSIX single quotes, so a quote in the word closes the string,
  // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
// Unlike POSIX shells, fish reads a backslash inside single quotes as an escape before a quote or
// another backslash. Both are escaped here, so a\'b becomes 'a\\\'b'; left alone, the backslash in
// the word would swallow the one added for the quote.
std::string compose_fish_quote(std::string_view w) {
  std::string out = "'";
  for (char c : w) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}
// PowerShell writes a quote inside a single-quoted string by doubling it, and leaves backslashes
// as they are: it's becomes 'it''s'.
std::string compose_powershell_quote(std::string_view w) {
  std::string out = "'";
  for (char c : w) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}
// The flag is off for the POSIX shells and fish, which hand a bare "--" to git unchanged.
const rc::Quoting kPosix{compose_posix_quote, false};
const rc::Quoting kFish{compose_fish_quote, false};
// With the flag on, `quote_if_needed` must write '--' in quotes, or PowerShell would keep it from
// git and the name after it could be read as an option.
const rc::Quoting kPowerShell{compose_powershell_quote, true};

// Gives the first item with this id, or null when there is none. The pointer goes into the
// caller's vector, so with a temporary vector it may be used only within the same full expression,
// as the git test below does.
const ComposeItem* compose_find(const std::vector<ComposeItem>& items, std::string_view id) {
  for (const ComposeItem& it : items)
    if (it.id == id) return &it;
  return nullptr;
}

// Writes the ids in order, with a bar wherever the section number differs from the item before: a
// and b in section 0 and c in section 1 give "a b | c". The numbers themselves and whether an item
// is enabled do not show, so tests that care check those apart.
std::string compose_ids(const std::vector<ComposeItem>& items) {
  std::string out;
  std::optional<uint8_t> section;
  for (const ComposeItem& it : items) {
    if (section && *section != it.section) out += " |";
    if (!out.empty()) out += ' ';
    out += it.id;
    section = it.section;
  }
  return out;
}

// Lets a case table write nullptr for a missing fact. An empty string would remain a present fact,
// which is not the same thing.
rc::Fact fact(const char* s) { return s ? rc::Fact(s) : std::nullopt; }

// One row: a branch, the three facts passed to `items`, and what one item must then look like. A
// null `reason` means the item must carry none, and `args` is compared for disabled items too,
// since they keep their words.
struct BranchCase {
  const char* what;
  Target::Branch branch;
  const char* main_branch;
  const char* default_remote;
  const char* checked_out;
  const char* id;  // the item looked at; absent means it must not be offered
  // When false, the item must be missing from the list and the fields below are not looked at.
  bool offered;
  bool enabled;
  const char* reason;
  Words args;
  std::optional<fs::path> cwd;
};

// A branch on the 0xab commit, not gone and with no entry in `remotes`, unless the test changes
// that afterwards.
Target::Branch compose_branch(std::string name, std::optional<rc::Tracking> tracking = std::nullopt,
                              std::optional<fs::path> worktree = std::nullopt) {
  Target::Branch b;
  b.name = std::move(name);
  b.id = compose_oid(0xab);
  b.tracking = std::move(tracking);
  // The remote is what stands before the first slash, so "origin/feature/x" gives "origin".
  // Without a slash `find` returns npos and `substr` keeps the whole text: "mirror" stays
  // "mirror".
  if (b.tracking) b.remote = b.tracking->upstream.substr(0, b.tracking->upstream.find('/'));
  b.worktree = std::move(worktree);
  return b;
}

TEST(ComposeBranch, ItemsFollowTheRepositoryFacts) {
  // A branch whose upstream no longer exists. `remotes` decides what is offered instead: empty
  // gives "untrack", and an entry such as "fork" gives "track" on fork/topic.
  auto gone = [](std::vector<std::string> remotes) {
    Target::Branch b = compose_branch("topic");
    b.gone = true;
    b.remotes = std::move(remotes);
    return b;
  };
  // `Tracking` rows read upstream, ahead, behind. A fast-forward takes two forms: git will not
  // fetch into a branch that is checked out, so a branch with a worktree gets a merge run in that
  // folder, and other branches get a fetch with a source:destination refspec. For
  // "origin/feature/x" tracked by n that is feature/x:n. The refspec has no leading "+", so git
  // itself also rejects an update that is not a fast-forward. An upstream without a slash is taken
  // as the remote, with the branch's own name on both sides.
  const std::vector<BranchCase> cases = {
      {"checked out in a worktree: no switch", compose_branch("topic", rc::Tracking{"origin/topic", 0, 2}, "/srv/wt/side"),
       "main", "origin", "main", "switch", true, false, "already checked out in a worktree", {"switch", "topic"}, {}},
      {"checked out: delete names the folder", compose_branch("topic", rc::Tracking{"origin/topic", 0, 2}, "/srv/wt/side"),
       "main", "origin", "main", "delete", true, false, "checked out in side", {"branch", "-d", "--", "topic"}, {}},
      {"checked out: ff merges in that worktree", compose_branch("topic", rc::Tracking{"origin/topic", 0, 2}, "/srv/wt/side"),
       "main", "origin", "main", "ff", true, true, nullptr, {"merge", "--ff-only", "origin/topic"}, fs::path("/srv/wt/side")},
      {"not checked out: ff fetches into the branch", compose_branch("n", rc::Tracking{"origin/feature/x", 0, 1}),
       "main", "origin", "main", "ff", true, true, nullptr, {"fetch", "origin", "feature/x:n"}, {}},
      {"an upstream without a slash", compose_branch("work", rc::Tracking{"mirror", 0, 1}),
       "main", "origin", "main", "ff", true, true, nullptr, {"fetch", "mirror", "work:work"}, {}},
      {"behind 0: nothing to pull", compose_branch("topic", rc::Tracking{"origin/topic", 1, 0}),
       "main", "origin", "main", "ff", true, false, "nothing to pull from origin/topic", {"fetch", "origin", "topic:topic"}, {}},
      {"ahead 0 too: nothing to push", compose_branch("topic", rc::Tracking{"origin/topic", 0, 0}),
       "main", "origin", "main", "push", true, false, "nothing to push to origin/topic", {"push", "-u", "--", "origin", "topic"}, {}},
      {"diverged: ff disabled", compose_branch("topic", rc::Tracking{"origin/topic", 2, 3}),
       "main", "origin", "main", "ff", true, false, "diverged: 2 ahead, 3 behind", {"fetch", "origin", "topic:topic"}, {}},
      {"diverged: push stays", compose_branch("topic", rc::Tracking{"origin/topic", 2, 3}),
       "main", "origin", "main", "push", true, true, nullptr, {"push", "-u", "--", "origin", "topic"}, {}},
      {"gone, no remote holds it: stop tracking", gone({}), "main", "origin", "main", "untrack", true, true, nullptr,
       {"branch", "--unset-upstream", "--", "topic"}, {}},
      {"gone, no remote holds it: no track", gone({}), "main", "origin", "main", "track", false, false, nullptr, {}, {}},
      {"gone, a remote holds it: track", gone({"fork"}), "main", "origin", "main", "track", true, true, nullptr,
       {"branch", "--set-upstream-to=fork/topic", "--", "topic"}, {}},
      {"gone, a remote holds it: no stop tracking", gone({"fork"}), "main", "origin", "main", "untrack", false, false,
       nullptr, {}, {}},
      {"the main branch is not deleted", compose_branch("main"), "main", "origin", "other", "delete", true, false,
       "the main branch", {"branch", "-d", "--", "main"}, {}},
      {"the main branch has no rebase onto itself", compose_branch("main"), "main", "origin", "other", "rebase", false,
       false, nullptr, {}, {}},
      {"the checked-out main branch: no merge", compose_branch("main"), "main", "origin", "main", "merge", false, false,
       nullptr, {}, {}},
      {"another branch merges into the current", compose_branch("topic"), "main", "origin", "dev", "merge", true, true,
       nullptr, {"merge", "topic"}, {}},
      {"rebase onto main", compose_branch("topic"), "main", "origin", "dev", "rebase", true, true, nullptr,
       {"rebase", "main", "topic"}, {}},
      {"no remotes: push disabled", compose_branch("topic"), "main", nullptr, "main", "push", true, false,
       "no remote configured", {"push"}, {}},
      {"no remotes: no delete on a remote", compose_branch("topic"), "main", nullptr, "main", "delete-remote", false,
       false, nullptr, {}, {}},
      {"delete on the remote", compose_branch("topic"), "main", "origin", "main", "delete-remote", true, true, nullptr,
       {"push", "--delete", "--", "origin", "topic"}, {}},
      {"rename takes the name after --", compose_branch("topic"), "main", "origin", "main", "rename", true, true, nullptr,
       {"branch", "-m", "--", "topic", "NEW-NAME"}, {}},
  };
  for (const BranchCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto items = rc::items(Target{c.branch}, fact(c.main_branch), fact(c.default_remote), fact(c.checked_out));
    const ComposeItem* it = compose_find(items, c.id);
    // Stops the whole test on a mismatch, so the check for null below meets just the rows where
    // the item is rightly absent.
    ASSERT_EQ(it != nullptr, c.offered);
    if (!it) continue;
    EXPECT_EQ(it->enabled, c.enabled);
    // Rows with a null reason compare against an empty optional, which also holds the rule that an
    // enabled item has no reason.
    EXPECT_EQ(it->reason, fact(c.reason));
    EXPECT_EQ(it->args, c.args);
    EXPECT_EQ(it->cwd, c.cwd);
  }
}

TEST(ComposeBranch, OrdersAndTheRepeatedCommitItems) {
  // Two behind and none ahead, with dev checked out: main, dev and topic are three different
  // branches, so the merge and both rebase items have something to act on.
  Target::Branch b = compose_branch("topic", rc::Tracking{"origin/topic", 0, 2});
  b.gone = false;
  auto items = rc::items(Target{b}, std::string("main"), std::string("origin"), std::string("dev"));
  // Neither "track" nor "untrack" is listed, as the branch has a live upstream. The items after
  // the last bar act on the branch's commit.
  EXPECT_EQ(compose_ids(items),
            "switch branch-from rename | ff push | merge rebase-current rebase | delete delete-remote | tag "
            "cherry-pick revert detach reset-soft reset-mixed");
  const ComposeItem* reset = compose_find(items, "reset-soft");
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->label, "Reset dev to here, keep changes staged");
  // The reset names the commit by its full id and not by the branch name, while the label names
  // dev, the branch that would move.
  EXPECT_EQ(reset->args, (Words{"reset", "--soft", kHex}));
  EXPECT_EQ(reset->star, 0);
  EXPECT_EQ(compose_find(items, "rebase-current")->label, "Rebase dev onto topic");

  // Here the local branch x tracks origin/feature/x and is four commits behind it, so the names on
  // the two sides differ and a swapped refspec would show.
  Target::RemoteBranch rb{"origin", "feature/x", compose_oid(0xab), rc::TrackedBy{"x", std::nullopt, 0, 4}, std::nullopt};
  // No branch is given as checked out, so the labels fall back to the main branch: "Merge into
  // main".
  auto remote = rc::items(Target{rb}, std::string("main"), std::string("origin"), std::nullopt);
  EXPECT_EQ(compose_ids(remote),
            "switch branch-from | ff | merge rebase-current | delete-remote | tag cherry-pick revert detach "
            "reset-soft reset-mixed");
  // The source is the branch on the remote and the destination the local branch that tracks it.
  EXPECT_EQ(compose_find(remote, "ff")->args, (Words{"fetch", "origin", "feature/x:x"}));
  EXPECT_EQ(compose_find(remote, "ff")->label, "Fast-forward x from here");
  EXPECT_EQ(compose_find(remote, "merge")->label, "Merge into main");
  EXPECT_EQ(compose_find(remote, "delete-remote")->args, (Words{"push", "--delete", "--", "origin", "feature/x"}));
}

TEST(ComposeTargets, TagCommitStashWorktreeAndRemote) {
  Target::Tag tag{"v1.0", compose_oid(0xab)};
  // With all three facts missing the tag's push stays in the list, disabled, and its words still
  // name origin.
  auto tagged = rc::items(Target{tag}, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(compose_ids(tagged), "tag-push tag-delete | branch-from tag cherry-pick revert detach reset-soft reset-mixed");
  EXPECT_FALSE(tagged[0].enabled);
  EXPECT_EQ(tagged[0].reason, "no remote configured");
  EXPECT_EQ(tagged[0].args, (Words{"push", "--", "origin", "v1.0"}));
  EXPECT_EQ(tagged[1].args, (Words{"tag", "-d", "--", "v1.0"}));
  // Without a current or main branch the resets name HEAD.
  EXPECT_EQ(compose_find(tagged, "reset-mixed")->label, "Reset HEAD to here, keep changes");
  EXPECT_EQ(compose_find(tagged, "branch-from")->needs, rc::Needs::Name);

  // A default remote enables the push and puts its name in the label.
  auto pushed = rc::items(Target{tag}, std::nullopt, std::string("up"), std::nullopt);
  EXPECT_EQ(pushed[0].label, "Push tag to up");
  EXPECT_TRUE(pushed[0].enabled);

  // The stash index goes into git's own notation, so index 2 gives the word stash@{2}.
  auto stash = rc::items(Target{Target::Stash{2}}, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(compose_ids(stash), "stash-pop stash-apply stash-branch | stash-drop");
  EXPECT_EQ(stash[3].args, (Words{"stash", "drop", "stash@{2}"}));

  // The main worktree with nothing staged and three modified files: "commit" has nothing to take,
  // while "commit-all" does. The checks below go by position, so they depend on the order asserted
  // first.
  Target::Worktree main_tree{"/srv/repo", true, 0, 3};
  auto tree = rc::items(Target{main_tree}, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(compose_ids(tree), "commit commit-all | stash-push stash-push-u stash-pop | worktree-add worktree-remove");
  EXPECT_EQ(tree[0].reason, "nothing staged");
  EXPECT_TRUE(tree[1].enabled);
  EXPECT_EQ(tree[1].cwd, fs::path("/srv/repo"));
  EXPECT_EQ(tree[6].reason, "the main worktree");
  EXPECT_EQ(tree[6].args, (Words{"worktree", "remove", "--", "/srv/repo"}));
  // Adding a worktree sets no folder of its own, unlike the commit items, which must run in the
  // worktree they belong to.
  EXPECT_FALSE(tree[5].cwd);
  // The typed name replaces the placeholder in both places, the new folder beside /srv/repo and
  // the branch after -b.
  EXPECT_EQ(rc::with_name(tree[5], "side").args, (Words{"worktree", "add", "/srv/side", "-b", "side"}));
  EXPECT_EQ(tree[5].args[2], "/srv/NEW-NAME");  // the menu's item is left as it was

  auto remote = rc::items(Target{Target::Remote{"origin"}}, std::nullopt, std::nullopt, std::nullopt);
  // Ends the test on any other size, so the element access below stays in range.
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].args, (Words{"remote", "prune", "origin"}));
  EXPECT_EQ(remote[0].star, 1);
}

// With the ":(literal)" prefix git takes the rest of the path as plain text, so wildcards and a
// leading ":" in a file name lose their special meaning. The path "a b" also shows that the words
// are kept unquoted until `render`.
TEST(ComposeTargets, FilesAndChangesUseLiteralPathspecs) {
  struct Case {
    const char* status;
    bool staged;
    bool has_head;
    const char* id;
    Words args;
    bool enabled;
  };
  // The status picks the command. An untracked file has no stored content to restore, so
  // discarding it means `clean`. A file in conflict cannot be discarded yet but can be staged,
  // which is how git marks it resolved. Before the first commit there is no HEAD for `restore
  // --staged` to read, so unstaging becomes `rm --cached`, which leaves the file on disk.
  const std::vector<Case> cases = {
      {"?", false, true, "discard", {"clean", "-f", "--", ":(literal)a b"}, true},
      {"M", false, true, "discard", {"restore", "--", ":(literal)a b"}, true},
      {"!", false, true, "discard", {"restore", "--", ":(literal)a b"}, false},
      {"!", false, true, "stage", {"add", "--", ":(literal)a b"}, true},
      {"M", true, true, "unstage", {"restore", "--staged", "--", ":(literal)a b"}, true},
      {"A", true, false, "unstage", {"rm", "-r", "--cached", "-q", "--", ":(literal)a b"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.status, c.staged, c.id));
    Target::File f{"a b", "/srv/repo", c.staged, c.has_head, c.status};
    auto items = rc::items(Target{f}, std::nullopt, std::nullopt, std::nullopt);
    const ComposeItem* it = compose_find(items, c.id);
    ASSERT_TRUE(it);
    EXPECT_EQ(it->args, c.args);
    EXPECT_EQ(it->enabled, c.enabled);
    EXPECT_EQ(it->cwd, fs::path("/srv/repo"));
    if (!c.enabled) {
      EXPECT_EQ(it->reason, "resolve the conflict first");
    }
  }
  auto discard = rc::items(Target{Target::File{"x", "/r", false, true, "M"}}, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(discard[1].type_only);
  EXPECT_TRUE(discard[0].app_run);

  // `Changes` points to the worktree's target through a shared pointer, as a `Target` cannot hold
  // another one by value. Its list is its own group followed by the worktree's groups, run in the
  // worktree's folder.
  auto inner = std::make_shared<const Target>(Target{Target::Worktree{"/srv/wt", false, 1, 1}});
  auto unstaged = rc::items(Target{Target::Changes{true, true, inner}}, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(compose_ids(unstaged),
            "stage-all discard-all | commit commit-all | stash-push stash-push-u stash-pop | worktree-add "
            "worktree-remove");
  EXPECT_EQ(unstaged[1].args, (Words{"restore", "--", "."}));
  EXPECT_EQ(unstaged[1].cwd, fs::path("/srv/wt"));
  // `compose_ids` shows where sections change but not their numbers, so the last number is checked
  // here.
  EXPECT_EQ(unstaged.back().section, 3);
  // The staged side of a repository without a commit: unstaging takes the `rm --cached` form
  // again, now for the whole folder.
  auto staged = rc::items(Target{Target::Changes{false, false, inner}}, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(staged[0].args, (Words{"rm", "-r", "--cached", "-q", "--", "."}));
  EXPECT_EQ(staged[0].star, 2);
}

TEST(ComposeTargets, Titles) {
  auto inner = std::make_shared<const Target>(Target{Target::Worktree{"/srv/wt", false, 0, 0}});
  // Ids are cut to seven digits. A path ending in a slash has an empty last component, yet
  // "/srv/wt/" must still be titled wt; the root has no name at all and is shown as "/". `Changes`
  // adds its side to the title of the inner worktree.
  const std::vector<std::pair<Target, std::string>> cases = {
      {Target{Target::Branch{"topic", compose_oid(0xab), {}, {}, {}, false, {}}}, "topic · abababa"},
      {Target{Target::RemoteBranch{"origin", "x", compose_oid(0x0f), {}, {}}}, "origin/x · 0f0f0f0"},
      {Target{Target::Commit{compose_oid(0xab)}}, "abababa"},
      {Target{Target::Stash{3}}, "stash@{3}"},
      {Target{Target::Worktree{"/srv/wt/", false, 0, 0}}, "wt"},
      {Target{Target::Worktree{"/", false, 0, 0}}, "/"},
      {Target{Target::Changes{true, true, inner}}, "wt · unstaged"},
      {Target{Target::Changes{false, true, inner}}, "wt · staged"},
  };
  for (const auto& [target, title] : cases) EXPECT_EQ(target.title(), title);
}

TEST(ComposeFill, MessagesAndNames) {
  ComposeItem commit = rc::item("commit", "c", {"commit", "-m", "MESSAGE"});
  commit.needs = rc::Needs::Message;
  struct Case {
    const char* message;
    Words args;
  };
  // The first line with text becomes the subject. Later lines are trimmed, blank ones dropped, and
  // the rest joined by spaces into a second -m, which git writes as its own paragraph: "  second "
  // and "third" give "second third". No line break is left, so the command stays on one line. A
  // blank message removes the -m pair altogether, leaving a plain `git commit`.
  const std::vector<Case> cases = {
      {"first\r\n\r\n  second \nthird\n", {"commit", "-m", "first", "-m", "second third"}},
      {"  \n\t\n", {"commit"}},
      {"a\tb", {"commit", "-m", "a b"}},
  };
  for (const Case& c : cases) {
    ComposeItem filled = rc::with_message(commit, c.message);
    EXPECT_EQ(filled.args, c.args) << c.message;
    EXPECT_EQ(filled.needs, rc::Needs::Nothing);
  }
  // Only the pair is the placeholder.
  EXPECT_EQ(rc::with_message(rc::item("x", "x", {"MESSAGE", "-m", "y"}), "m").args, (Words{"MESSAGE", "-m", "y"}));
  // The new name contains the placeholder itself. Replacement must go on after the inserted text;
  // scanning it again would find NEW-NAME inside NEW-NAME-2 and never settle.
  EXPECT_EQ(rc::with_name(rc::item("x", "x", {"NEW-NAME/NEW-NAME"}), "NEW-NAME-2").args, (Words{"NEW-NAME-2/NEW-NAME-2"}));
}

// Only a remote delete of a (remote, branch) in the trunk list, in the
// "push --delete -- R N" form, is disabled.
TEST(ComposeTrunks, ARemotesMainBranchIsNotOfferedForDeletion) {
  // Remote and branch are matched as a pair: main is the trunk of origin and not of up, so
  // deleting main on up stays enabled.
  const std::vector<std::pair<std::string, std::string>> trunks = {{"origin", "main"}, {"up", "trunk"}};
  struct Case {
    Words args;
    bool disabled;
  };
  // The two rows that lack "--" have five words or fewer and still name origin and main, so
  // neither the word count nor the names alone may trigger the match.
  const std::vector<Case> cases = {
      {{"push", "--delete", "--", "origin", "main"}, true},
      {{"push", "--delete", "--", "up", "trunk"}, true},
      {{"push", "--delete", "--", "origin", "feature"}, false},
      {{"push", "--delete", "--", "up", "main"}, false},
      {{"push", "origin", "--delete", "main"}, false},
      {{"push", "--delete", "origin", "main", "x"}, false},
      {{"branch", "-d", "--", "main"}, false},
  };
  for (const Case& c : cases) {
    const std::vector<ComposeItem> out = rc::without_trunk_deletes({rc::item("delete-remote", "Delete", c.args)}, trunks);
    // The item must stay in the list even when its delete is refused; it is disabled, not removed.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].enabled, !c.disabled) << fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_EQ(out[0].reason, c.disabled ? std::optional<std::string>("the remote's main branch") : std::nullopt);
  }
}

TEST(ComposeArrange, TableFirstThenTheRestInASectionOfTheirOwn) {
  // Two items share the id "a". The table entry takes the first, and "a2" goes with x to the items
  // the table does not name, which keep their given order.
  std::vector<ComposeItem> list = {rc::item("b", "b", {}), rc::item("x", "x", {}), rc::item("a", "a", {}),
                                   rc::item("a", "a2", {})};
  list[1].star = 2;
  const rc::ArrangeEntry table[] = {{"a", 2, 1}, {"missing", 5, 0}, {"b", 3, 0}};
  auto out = rc::arrange(list, table);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].label, "a");
  EXPECT_EQ(out[1].label, "b");
  EXPECT_EQ(out[2].label, "x");
  EXPECT_EQ(out[3].label, "a2");
  // The leftovers follow the last section in use: b sits in 3, so they get 4. The 5 of "missing"
  // does not count, because no item matched that entry.
  EXPECT_EQ(out[2].section, 4);
  // An item outside the table keeps the star it came with.
  EXPECT_EQ(out[2].star, 2);
  // No table entry matches here, so the leftovers get section 1.
  EXPECT_EQ(rc::arrange({rc::item("z", "z", {})}, table)[0].section, 1);
}

// Names from someone else's repository never become options, forced refspecs
// or control sequences.
TEST(ComposeSafety, UntrustedNamesDisableTheirItems) {
  struct Case {
    const char* what;
    Target target;
    const char* id;
    const char* reason;
  };
  // One way each for a name to turn into something else: "+" forces a refspec, "-" starts an
  // option, a newline would end the typed line and start another.
  Target::Branch plus = compose_branch("+main");
  Target::Branch dash = compose_branch("-f");
  Target::Branch newline = compose_branch("a\nrm -rf ~");
  // The bytes c2 9b are U+009B, a control character that terminals can take as the start of an
  // escape sequence. The literal is split because a hex escape would otherwise run on into the
  // digits 31.
  Target::Branch c1 = compose_branch("a\xc2\x9b" "31m");
  // The branch's own name is harmless; the part of the upstream after the first slash is not. It
  // would become the refspec word --upload-pack=x:n, which git reads as an option.
  Target::Branch sneaky_upstream = compose_branch("n", rc::Tracking{"origin/--upload-pack=x", 0, 1});
  // A leading "+" is refused for pushes and a leading "-" for the other commands as well. Folders
  // count too, since `render` writes them after -C: an escape character in a worktree's path
  // disables its commit.
  const std::vector<Case> cases = {
      {"tag --mirror", Target{Target::Tag{"--mirror", compose_oid(1)}}, "tag-push", "the name --mirror begins with \"-\""},
      {"tag --mirror delete", Target{Target::Tag{"--mirror", compose_oid(1)}}, "tag-delete",
       "the name --mirror begins with \"-\""},
      {"tag +v1", Target{Target::Tag{"+v1", compose_oid(1)}}, "tag-push", "the name +v1 begins with \"+\""},
      {"branch +main push", Target{plus}, "push", "the name +main begins with \"+\""},
      {"branch +main delete on remote", Target{plus}, "delete-remote", "the name +main begins with \"+\""},
      {"branch -f switch", Target{dash}, "switch", "the name -f begins with \"-\""},
      {"branch -f merge", Target{dash}, "merge", "the name -f begins with \"-\""},
      {"newline", Target{newline}, "delete", "a name holds a control character"},
      {"C1 control", Target{c1}, "switch", "a name holds a control character"},
      {"upstream branch part", Target{sneaky_upstream}, "ff", "the name --upload-pack=x begins with \"-\""},
      {"remote", Target{Target::Remote{"--exec=x"}}, "prune", "the name --exec=x begins with \"-\""},
      {"remote branch", Target{Target::RemoteBranch{"origin", "-x", compose_oid(1), {}, {}}}, "switch",
       "the name -x begins with \"-\""},
      {"file", Target{Target::File{"-rf", "/r", false, true, "M"}}, "stage", "the name -rf begins with \"-\""},
      {"worktree folder", Target{Target::Worktree{"/srv/a\x1b]0;x", false, 1, 1}}, "commit",
       "a name holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // dev is checked out, so "merge" is offered for the other branches and can be checked for its
    // refusal.
    auto items = rc::items(c.target, std::string("main"), std::string("origin"), std::string("dev"));
    const ComposeItem* it = compose_find(items, c.id);
    ASSERT_TRUE(it);
    EXPECT_FALSE(it->enabled);
    EXPECT_EQ(it->reason, c.reason);
  }
  // "+" only matters where git reads a refspec.
  EXPECT_TRUE(compose_find(rc::items(Target{plus}, std::string("main"), std::string("origin"), std::string("dev")),
                           "switch")->enabled);
  // The commit's items carry only an object id.
  EXPECT_TRUE(compose_find(rc::items(Target{dash}, std::string("main"), std::string("origin"), std::string("dev")),
                           "revert")->enabled);
}

TEST(ComposeSafety, CmdRefusesWordsItCannotQuote) {
  EXPECT_EQ(rc::cmd_refusal(rc::item("merge", "m", {"merge", "a%PATH%"})), "cmd cannot take this word unchanged");
  EXPECT_EQ(rc::cmd_refusal(rc::item("merge", "m", {"merge", "a^b"})), "cmd cannot take this word unchanged");
  // The words alone would pass. The "!" is in the folder, which ends up on the same command line
  // and so is examined as well.
  ComposeItem in_folder = rc::item("stash-push", "s", {"stash", "push"});
  in_folder.cwd = fs::path("/srv/wow!");
  EXPECT_TRUE(rc::cmd_refusal(in_folder));
  EXPECT_FALSE(rc::cmd_refusal(rc::item("merge", "m", {"merge", "feature/x"})));
}

TEST(ComposeRender, QuotesOnlyWhatIsNotPlainlySafe) {
  struct Case {
    std::string word;
    std::string posix;
  };
  // Many of these words are plain in one shell and special in another: zsh expands a leading "="
  // to a command's path, bash expands braces, and PowerShell gives a leading "@" and a comma their
  // own meaning. An "=" or "@" in the middle of a word stays bare, as in user@host. The empty word
  // must be written as '' or it would vanish from the line.
  const std::vector<Case> cases = {
      {"feature/x", "feature/x"},
      {"--set-upstream-to=origin/main", "--set-upstream-to=origin/main"},
      {"origin/main:main", "origin/main:main"},
      {"user@host", "user@host"},
      {"stash@{2}", "'stash@{2}'"},
      {"HEAD~1", "'HEAD~1'"},
      {"HEAD^", "'HEAD^'"},
      {"{x,main}", "'{x,main}'"},
      {"a,b", "'a,b'"},
      {"=cmd", "'=cmd'"},
      {"@{u}", "'@{u}'"},
      {"@x", "'@x'"},
      {"a b", "'a b'"},
      {"$HOME", "'$HOME'"},
      {"*", "'*'"},
      {"a\"b", "'a\"b'"},
      {"é", "'é'"},
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"--", "--"},
  };
  for (const Case& c : cases) EXPECT_EQ(rc::quote_if_needed(c.word, kPosix), c.posix) << c.word;
  EXPECT_EQ(rc::quote_if_needed("it's", kPowerShell), "'it''s'");
  // The same word stays bare for the POSIX shells in the table above; the `Quoting` flag makes the
  // difference. Other options, such as -d, are not touched by it.
  EXPECT_EQ(rc::quote_if_needed("--", kPowerShell), "'--'");
  EXPECT_EQ(rc::quote_if_needed("-d", kPowerShell), "-d");
}

TEST(ComposeRender, AlwaysNamesTheFolderAndRefusesControls) {
  const Words words{"branch", "-d", "--", "a b"};
  EXPECT_EQ(rc::render(words, "/srv/repo", kPosix), "git -C /srv/repo branch -d -- 'a b'");
  EXPECT_EQ(rc::render(words, "/srv/my repo", kPowerShell), "git -C '/srv/my repo' branch -d '--' 'a b'");
  // Without words the line ends after the folder, with no trailing space.
  EXPECT_EQ(rc::render({}, "/srv/repo", kPosix), "git -C /srv/repo");
  // Quoting does not help against a control character: a carriage return typed into a terminal
  // acts as Enter whatever surrounds it. So `render` returns an error instead of a line.
  EXPECT_EQ(rc::render(Words{"merge", "x\ry"}, "/srv/repo", kPosix).error(),
            "cannot type a control character into a terminal");
  // The folder is held to the same rule as the words, here with DEL.
  EXPECT_EQ(rc::render(Words{"merge"}, "/srv/a\x7f", kPosix).error(), "cannot type a control character into a terminal");
  // The bytes c2 85 are U+0085, a control character outside ASCII, so a check for single bytes
  // below 0x20 would miss it.
  EXPECT_EQ(rc::render(Words{"merge", "a\xc2\x85"}, "/srv", kPosix).error(),
            "cannot type a control character into a terminal");
  // A lone byte that is not UTF-8 is sent on as U+FFFD, quoted.
  EXPECT_EQ(rc::render(Words{"merge"}, "/srv/\xff", kPosix), "git -C '/srv/\xef\xbf\xbd' merge");
}

// A fake `git` first on PATH records the words a real shell hands it.
class ComposeShells : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = tmp_.mkdir("bin");
    out_ = tmp_.path() / "argv";
    // Each argument is written with a NUL after it. Arguments cannot contain NUL, so spaces,
    // quotes, newlines and empty words can all be told apart when `run` reads the file back.
    std::ofstream(bin_ / "git") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$COMPOSE_ARGV\"\n";
    fs::permissions(bin_ / "git", fs::perms::owner_all);
  }

  // The words the fake git received from `shell` running `line`.
  Words run(const std::string& shell, const std::string& line) {
    // Removes the words of the run before; otherwise a shell that never reached git would seem to
    // have passed with the previous shell's result.
    fs::remove(out_);
    // The line goes into a script file, so the shell under test is the one that parses it. Inside
    // the command given to `std::system`, /bin/sh would read it first.
    const fs::path script = tmp_.path() / "line";
    std::ofstream(script) << line << "\n";
    // The paths stand in plain single quotes, so the temporary folder's own path must not contain
    // a quote. The fake git's folder comes first in PATH, ahead of the real one.
    const std::string command = fmt::format("env COMPOSE_ARGV='{}' PATH='{}':\"$PATH\" {} '{}' >/dev/null 2>&1",
                                            out_.string(), bin_.string(), shell, script.string());
    // A shell that is not installed gives a nonzero status and fails here.
    EXPECT_EQ(std::system(command.c_str()), 0) << shell << ": " << line;
    std::ifstream in(out_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Words words;
    std::string all = text.str();
    // Every word ends at its NUL, so the bytes a, NUL, NUL, b, NUL give the three words a, empty
    // and b. The loop depends on that closing NUL: `end + 1` is where the next word starts.
    for (size_t at = 0; at < all.size();) {
      const size_t end = all.find('\0', at);
      words.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    return words;
  }

  // Both paths below lie inside this folder and are set in `SetUp`, before a test can call `run`.
  quibra::core::testing::TempDir tmp_;
  fs::path bin_;
  fs::path out_;
};

TEST_F(ComposeShells, EveryWordArrivesAsItselfAndNothingElseRuns) {
  // The quote in the folder's name would close a carelessly quoted string and let the rest run as
  // commands. The folder need not exist, since the fake git never enters it.
  const fs::path folder = tmp_.path() / "x'; touch pwned; echo '";
  // Each word carries something a shell could act on: braces, history, globs, substitutions,
  // separators, backslashes before quotes, an empty word. If quoting missed one, it would arrive
  // changed, split or not at all.
  const Words words = {"branch",    "-d",   "--",      "{x,main}", "stash@{2}", "HEAD~1", "a b",    "$(touch pwned)",
                       "*",         "it's", "é",       "",         "a\\b",      "a\\'b",  "!x",     "=x",
                       "@{u}",      "~",    "x;touch pwned", "`touch pwned`", "a\"b", "%PATH%", "--"};
  // `render` puts -C and the folder before the words, so the fake git receives them first.
  Words expected = {"-C", folder.string()};
  expected.insert(expected.end(), words.begin(), words.end());
  // The options keep the user's startup files out, where an alias or another PATH could put
  // something else in place of the fake git.
  for (const auto& [shell, quoting] : std::vector<std::pair<std::string, rc::Quoting>>{
           {"bash --norc", kPosix}, {"dash", kPosix}, {"zsh -f", kPosix}, {"fish --no-config", kFish}}) {
    SCOPED_TRACE(shell);
    auto line = rc::render(words, folder, quoting);
    ASSERT_TRUE(line);
    EXPECT_EQ(run(shell, *line), expected);
    EXPECT_FALSE(fs::exists(tmp_.path() / "pwned"));
  }
}

// The lines put "--" before names where git's usage takes it; the real git
// must accept each of them.
TEST(ComposeGit, EveryDoubleDashLineRunsInARealRepository) {
  using quibra::core::testing::run_in;
  quibra::core::testing::TempDir tmp;
  // A bare repository has no checked-out branch, so pushes and deletes on it are not refused for
  // touching one.
  const fs::path remote = tmp.mkdir("remote.git");
  run_in(remote, "git init -q --bare .");
  const fs::path repo = quibra::core::testing::git_init(tmp, "repo");
  // One commit is needed before branches, a tag and a second worktree can exist. All of them point
  // at that commit, so the later `branch -d` finds nothing unmerged.
  run_in(repo, fmt::format("echo a > a && git add a && git commit -q -m first && git remote add origin '{}' && "
                           "git branch topic && git branch other && git tag v1 && git worktree add -q ../wt -b wtb",
                           remote.string()));
  const ComposeItem* it = nullptr;
  // Reports a disabled item with its reason. If `render` refuses, the text becomes the command
  // `false`, which fails without touching the repository. The checks are EXPECT because ASSERT
  // cannot be used in a lambda that returns a value.
  auto line = [&](const ComposeItem& item, const fs::path& folder) {
    EXPECT_TRUE(item.enabled) << item.id << ": " << item.reason.value_or("");
    auto text = rc::render(item.args, folder, kPosix);
    EXPECT_TRUE(text);
    return text.value_or("false");
  };
  // Builds the list with main as both the main and the checked-out branch, and origin as the
  // default remote.
  auto items_of = [](Target t) { return rc::items(t, std::string("main"), std::string("origin"), std::string("main")); };

  auto topic = items_of(Target{compose_branch("topic")});
  // Must come before the delete on the remote further down, which needs topic to be there.
  run_in(repo, line(*compose_find(topic, "push"), repo));
  // The counts need not match the repository: `items` goes by the facts it is given and never
  // reads git.
  auto tracked = items_of(Target{compose_branch("topic", rc::Tracking{"origin/topic", 1, 1})});
  Target::Branch untracked = compose_branch("other");
  untracked.remotes = {"origin"};
  // `--set-upstream-to` needs origin/other to exist. The push has no -u, so the upstream checked
  // below can have come only from the "track" line.
  run_in(repo, "git push -q origin other");
  run_in(repo, line(*compose_find(items_of(Target{untracked}), "track"), repo));
  EXPECT_EQ(run_in(repo, "git rev-parse --abbrev-ref other@{u}"), "origin/other\n");
  // Runs while other still has its upstream, because `--unset-upstream` fails on a branch without
  // one.
  Target::Branch gone = compose_branch("other");
  gone.gone = true;
  run_in(repo, line(*compose_find(items_of(Target{gone}), "untrack"), repo));
  // `with_name` returns an item of its own, so it outlives the temporary list it was made from.
  ComposeItem rename = rc::with_name(*compose_find(items_of(Target{compose_branch("other")}), "rename"), "renamed");
  run_in(repo, line(rename, repo));
  // Deletes the branch under its new name, which works only if the rename before it took effect.
  run_in(repo, line(*compose_find(items_of(Target{compose_branch("renamed")}), "delete"), repo));
  run_in(repo, line(*compose_find(tracked, "delete-remote"), repo));
  EXPECT_EQ(run_in(remote, "git branch --list topic"), "");

  auto tag = items_of(Target{Target::Tag{"v1", compose_oid(1)}});
  run_in(repo, line(*compose_find(tag, "tag-push"), repo));
  EXPECT_NE(run_in(remote, "git tag --list v1"), "");
  // Deletes the local tag, after the check that the push had put it on the remote.
  run_in(repo, line(*compose_find(tag, "tag-delete"), repo));

  // Without local changes git removes the worktree without being forced. The line runs from the
  // main repository, not from the folder being removed.
  auto tree = items_of(Target{Target::Worktree{tmp.path() / "wt", false, 0, 0}});
  it = compose_find(tree, "worktree-remove");
  run_in(repo, line(*it, repo));
  EXPECT_FALSE(fs::exists(tmp.path() / "wt"));
  // Neither name is left: other was renamed, and renamed was deleted.
  EXPECT_EQ(run_in(repo, "git branch --list renamed other"), "");
}

TEST(ComposeGit, LiteralPathspecsNameOnlyThemselves) {
  using quibra::core::testing::run_in;
  quibra::core::testing::TempDir tmp;
  const fs::path repo = quibra::core::testing::git_init(tmp, "repo");
  // The file a is tracked; the files named *, :!keep and b are not, so `clean` could remove any of
  // those three.
  run_in(repo, "echo a > a && git add a && git commit -q -m first && touch '*' ':!keep' b");
  // Read as patterns, "*" would match b as well, and ":!keep" would mean everything except keep.
  // As literal paths each one removes just the file of that name.
  for (const char* name : {"*", ":!keep"}) {
    auto items = rc::items(Target{Target::File{name, repo, false, true, "?"}}, std::nullopt, std::nullopt, std::nullopt);
    const ComposeItem* discard = compose_find(items, "discard");
    ASSERT_TRUE(discard);
    // The item brings its own folder, the file's root, so the line works wherever it is typed.
    auto text = rc::render(discard->args, *discard->cwd, kPosix);
    ASSERT_TRUE(text);
    run_in(repo, *text);
  }
  // b is untracked and would have gone with either pattern, so its survival shows that both names
  // were taken literally.
  EXPECT_EQ(run_in(repo, "ls -A | grep -v '^.git$' | sort"), "a\nb\n");
}

}  // namespace
