/*
 * Builds the git commands that can be offered for a branch, commit, tag, worktree, file or other
 * target, and turns a chosen one into a line for a terminal. composers picks the builder for the
 * target; the builder makes items from argument words, disables those that cannot work with a
 * reason, and in most cases orders them with arrange. An item that needs input carries a
 * placeholder, which with_name or with_message must replace before render quotes the words. Names
 * taken from the repository go through guard, since git could read them as options.
 */
#include "view/repo_compose.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "base/utf8.h"

namespace quibra::view::repo_compose {

namespace fs = std::filesystem;

namespace {

// with_name replaces this text wherever it occurs inside a word, so it can also be the last part
// of a path. kMessage is different: with_message replaces it only as a whole word right after
// "-m".
constexpr std::string_view kName = "NEW-NAME";
constexpr std::string_view kMessage = "MESSAGE";

std::string short_id(const ObjectId& id) { return hex(id).substr(0, 7); }

std::string path_text(const fs::path& p) { return base::to_valid_utf8(p.native()); }

// A path with a trailing slash has an empty filename: for "/src/repo/" the parent is "/src/repo",
// which gives "repo". The root has no relative part and gives an empty text, for which title() has
// a fallback.
std::string last_component(const fs::path& p) {
  fs::path name = p.filename();
  if (name.empty() && p.has_relative_path()) name = p.parent_path().filename();
  return path_text(name);
}

std::string stash_ref(uint64_t index) { return fmt::format("stash@{{{}}}", index); }

// At most 64 characters of a name, for a reason text.
std::string shown(std::string_view name) {
  // The text is made valid first, so that the cut falls between characters and not inside one: 70
  // letters of two bytes each end at byte 128. The step of at least 1 keeps the loop moving.
  std::string valid = base::to_valid_utf8(name);
  size_t at = 0;
  for (int n = 0; n < 64 && at < valid.size(); ++n)
    at += std::max<size_t>(1, base::utf8_sequence_length(std::string_view(valid).substr(at)));
  valid.resize(std::min(at, valid.size()));
  return valid;
}

// The ids whose words end in a refspec, where git reads a leading "+" as a forced update.
bool is_push(std::string_view id) { return id == "push" || id == "tag-push" || id == "delete-remote"; }

// A later call replaces the earlier reason. Builders therefore disable for their own reasons first
// and call guard last.
void disable(ComposeItem& it, std::string reason) {
  it.enabled = false;
  it.reason = std::move(reason);
}

// The names an item takes from the repository decide whether it can be
// offered at all; these reasons win over any other.
void guard(ComposeItem& it, std::initializer_list<std::string_view> names,
           std::initializer_list<std::string_view> refs = {}) {
  // The finished words and the folder are scanned as well as the names, so a control character is
  // caught wherever it was put in.
  bool control = std::ranges::any_of(it.args, [](const std::string& w) { return has_control(w); }) ||
                 (it.cwd && has_control(path_text(*it.cwd)));
  for (std::string_view n : names) control = control || has_control(n);
  if (control) return disable(it, "a name holds a control character");
  // git would take a word with a leading "-" for an option. The test applies even where the
  // command has a "--", so one name is treated alike in the whole menu.
  for (std::string_view n : names)
    if (n.starts_with('-')) return disable(it, fmt::format("the name {} begins with \"-\"", shown(n)));
  if (is_push(it.id))
    for (std::string_view n : refs)
      if (n.starts_with('+')) return disable(it, fmt::format("the name {} begins with \"+\"", shown(n)));
}

ComposeItem needing(ComposeItem it, Needs needs) {
  it.needs = needs;
  return it;
}

ComposeItem run_in(ComposeItem it, fs::path folder) {
  it.cwd = std::move(folder);
  return it;
}

// Without this prefix git reads a path as a pattern: a file named "a*.txt" would also match
// "ab.txt".
std::string literal(std::string_view path) { return fmt::format(":(literal){}", path); }

// Each row gives an id, its section and its star, and the order of rows is the order in the menu.
// Rows without a matching item are skipped. The sections end at 3 because the repeated commit
// items are appended as section 4; a new section here must move that number too.
constexpr std::array<ArrangeEntry, 12> kBranchTable{{{"switch", 0, 1},
                                                     {"branch-from", 0, 2},
                                                     {"rename", 0, 0},
                                                     {"ff", 1, 1},
                                                     {"push", 1, 1},
                                                     {"track", 1, 0},
                                                     {"untrack", 1, 0},
                                                     {"merge", 2, 2},
                                                     {"rebase-current", 2, 0},
                                                     {"rebase", 2, 0},
                                                     {"delete", 3, 2},
                                                     {"delete-remote", 3, 0}}};
constexpr std::array<ArrangeEntry, 7> kRemoteBranchTable{{{"switch", 0, 1},
                                                          {"branch-from", 0, 2},
                                                          {"ff", 1, 1},
                                                          {"track", 1, 0},
                                                          {"merge", 2, 2},
                                                          {"rebase-current", 2, 0},
                                                          {"delete-remote", 3, 0}}};
constexpr std::array<ArrangeEntry, 7> kCommitTable{{{"branch-from", 0, 1},
                                                    {"tag", 0, 2},
                                                    {"cherry-pick", 1, 1},
                                                    {"revert", 1, 2},
                                                    {"detach", 2, 0},
                                                    {"reset-soft", 3, 0},
                                                    {"reset-mixed", 3, 0}}};
// The one section is 0, as tag_items appends the commit's items as section 1.
constexpr std::array<ArrangeEntry, 2> kTagTable{{{"tag-push", 0, 1}, {"tag-delete", 0, 2}}};
constexpr std::array<ArrangeEntry, 1> kRemoteTable{{{"prune", 0, 1}}};
constexpr std::array<ArrangeEntry, 4> kStashTable{
    {{"stash-pop", 0, 1}, {"stash-apply", 0, 2}, {"stash-branch", 0, 0}, {"stash-drop", 1, 0}}};
constexpr std::array<ArrangeEntry, 7> kWorktreeTable{{{"commit", 0, 1},
                                                      {"commit-all", 0, 1},
                                                      {"stash-push", 1, 2},
                                                      {"stash-push-u", 1, 0},
                                                      {"stash-pop", 1, 2},
                                                      {"worktree-add", 2, 0},
                                                      {"worktree-remove", 2, 0}}};

// Returns a reference to one of its arguments, so both must outlive the result; a temporary would
// leave it dangling.
const Fact& first_of(const Fact& a, const Fact& b) { return a ? a : b; }

// The commit's items as a branch, remote branch or tag menu repeats them.
void append_commit_items(std::vector<ComposeItem>& out, const ObjectId& id, const Fact& main_branch,
                         const Fact& checked_out, bool with_branch_from, uint8_t section) {
  // The default remote is left empty because commit items don't use one.
  for (ComposeItem& it : composers(Target{Target::Commit{id}}, main_branch, std::nullopt, checked_out)) {
    // A branch menu already has its own item with this id, starting from the branch name instead
    // of the hash. A tag menu has none and keeps it.
    if (!with_branch_from && it.id == "branch-from") continue;
    it.section = section;
    // The stars were given for the commit's own menu; here they would stand beside those of the
    // branch or tag.
    it.star = 0;
    out.push_back(std::move(it));
  }
}

std::vector<ComposeItem> branch_items(const Target::Branch& b, const Fact& main_branch, const Fact& default_remote,
                                      const Fact& checked_out) {
  const std::string& n = b.name;
  // The branch's own remote comes before the default one.
  const Fact& r = first_of(b.remote, default_remote);
  // The target of merges is the checked-out branch, or the main branch when none is known.
  const Fact& c = first_of(checked_out, main_branch);
  std::vector<ComposeItem> out;

  ComposeItem sw = item("switch", "Switch here", {"switch", n});
  // git refuses to switch to a branch that another worktree has checked out.
  if (b.worktree) disable(sw, "already checked out in a worktree");
  guard(sw, {n});
  out.push_back(std::move(sw));

  ComposeItem from =
      needing(item("branch-from", "New branch from here…", {"switch", "-c", std::string(kName), n}), Needs::Name);
  guard(from, {n});
  out.push_back(std::move(from));

  ComposeItem rename = needing(item("rename", "Rename…", {"branch", "-m", "--", n, std::string(kName)}), Needs::Name);
  guard(rename, {n});
  out.push_back(std::move(rename));

  if (b.tracking) {
    const Tracking& t = *b.tracking;
    // fast_forward runs guard itself, so it is not called again here.
    ComposeItem ff =
        fast_forward(fmt::format("Fast-forward from {}", t.upstream), n, b.worktree, t.upstream, t.ahead, t.behind);
    out.push_back(std::move(ff));
  }

  if (r) {
    ComposeItem push = item("push", fmt::format("Push to {}", *r), {"push", "-u", "--", *r, n});
    // Zero commits ahead of the upstream means a push would send nothing. Without an upstream the
    // push stays enabled, and "-u" then sets one.
    if (b.tracking && b.tracking->ahead == 0) disable(push, fmt::format("nothing to push to {}", b.tracking->upstream));
    // The branch is passed a second time as a ref, for the "+" test; the remote is not part of a
    // refspec and is left out of that list.
    guard(push, {n, *r}, {n});
    out.push_back(std::move(push));
  } else {
    // The words hold no name from the repository, so there is nothing to guard.
    ComposeItem push = item("push", "Push", {"push"});
    disable(push, "no remote configured");
    out.push_back(std::move(push));
  }

  // Offered when no upstream is in use but a remote has the branch. The first remote is taken: for
  // main with origin and backup this is "--set-upstream-to=origin/main".
  if (!b.tracking && !b.remotes.empty()) {
    std::string up = fmt::format("{}/{}", b.remotes.front(), n);
    ComposeItem track =
        item("track", fmt::format("Track {}", up), {"branch", fmt::format("--set-upstream-to={}", up), "--", n});
    guard(track, {n, b.remotes.front()});
    out.push_back(std::move(track));
  }
  // Tracking::of reports an upstream that is gone as no tracking, so the separate gone flag is
  // what tells this case from a branch that never had one.
  if (!b.tracking && b.remotes.empty() && b.gone) {
    ComposeItem untrack = item("untrack", "Stop tracking", {"branch", "--unset-upstream", "--", n});
    guard(untrack, {n});
    out.push_back(std::move(untrack));
  }

  // A branch cannot usefully be merged into itself, so the items about the current branch are left
  // out for it.
  if (c && *c != n) {
    ComposeItem merge = item("merge", fmt::format("Merge into {}", *c), {"merge", n});
    guard(merge, {n});
    out.push_back(std::move(merge));
    // This moves the current branch onto n. The "rebase" item below goes the other way: with two
    // names git first switches to n and then moves it onto the main branch.
    ComposeItem rebase = item("rebase-current", fmt::format("Rebase {} onto {}", *c, n), {"rebase", n});
    guard(rebase, {n});
    out.push_back(std::move(rebase));
  }
  if (main_branch && n != *main_branch) {
    ComposeItem rebase = item("rebase", fmt::format("Rebase onto {}", *main_branch), {"rebase", *main_branch, n});
    guard(rebase, {n, *main_branch});
    out.push_back(std::move(rebase));
  }

  ComposeItem del = item("delete", "Delete branch", {"branch", "-d", "--", n});
  // Being checked out is reported before being the main branch when both hold. With "-d" git
  // itself also refuses a branch that is not fully merged.
  if (b.worktree)
    disable(del, fmt::format("checked out in {}", last_component(*b.worktree)));
  else if (main_branch && n == *main_branch)
    disable(del, "the main branch");
  guard(del, {n});
  out.push_back(std::move(del));

  if (r) {
    // without_trunk_deletes recognises this command by its five words and their places. A changed
    // shape here would slip past it.
    ComposeItem del_remote = item("delete-remote", fmt::format("Delete on {}", *r), {"push", "--delete", "--", *r, n});
    guard(del_remote, {n, *r}, {n});
    out.push_back(std::move(del_remote));
  }

  // Arranging must come before the commit items are added, because arrange would overwrite their
  // section.
  out = arrange(std::move(out), kBranchTable);
  append_commit_items(out, b.id, main_branch, checked_out, false, 4);
  return out;
}

std::vector<ComposeItem> remote_branch_items(const Target::RemoteBranch& rb, const Fact& main_branch,
                                             const Fact& checked_out) {
  const std::string f = fmt::format("{}/{}", rb.remote, rb.branch);
  const Fact& c = first_of(checked_out, main_branch);
  std::vector<ComposeItem> out;

  // With "--track" git creates a local branch named after the remote one and sets its upstream, so
  // no new name is asked for.
  ComposeItem sw = item("switch", "Switch here", {"switch", "--track", f});
  // The remote and the branch are checked separately: the remote stands first in the joined name,
  // and the branch can stand first in other words.
  guard(sw, {rb.remote, rb.branch});
  out.push_back(std::move(sw));

  ComposeItem from =
      needing(item("branch-from", "New branch from here…", {"switch", "-c", std::string(kName), f}), Needs::Name);
  guard(from, {rb.remote, rb.branch});
  out.push_back(std::move(from));

  if (rb.tracked_by) {
    const TrackedBy& t = *rb.tracked_by;
    // The branch that moves is the local one that tracks this remote branch; ahead and behind are
    // counted from its side.
    ComposeItem ff =
        fast_forward(fmt::format("Fast-forward {} from here", t.branch), t.branch, t.worktree, f, t.ahead, t.behind);
    out.push_back(std::move(ff));
  } else if (rb.local) {
    // Only reached when no local branch tracks this one, so that fast-forward and track are not
    // offered together.
    ComposeItem track = item("track", fmt::format("Set as {}'s upstream", *rb.local),
                             {"branch", fmt::format("--set-upstream-to={}", f), "--", *rb.local});
    guard(track, {*rb.local, rb.remote, rb.branch});
    out.push_back(std::move(track));
  }

  if (c) {
    ComposeItem merge = item("merge", fmt::format("Merge into {}", *c), {"merge", f});
    guard(merge, {rb.remote, rb.branch});
    out.push_back(std::move(merge));
    ComposeItem rebase = item("rebase-current", fmt::format("Rebase {} onto {}", *c, f), {"rebase", f});
    guard(rebase, {rb.remote, rb.branch});
    out.push_back(std::move(rebase));
  }

  ComposeItem del =
      item("delete-remote", fmt::format("Delete on {}", rb.remote), {"push", "--delete", "--", rb.remote, rb.branch});
  guard(del, {rb.remote, rb.branch}, {rb.branch});
  out.push_back(std::move(del));

  out = arrange(std::move(out), kRemoteBranchTable);
  append_commit_items(out, rb.id, main_branch, checked_out, false, 4);
  return out;
}

// The names in the words are the hash and the placeholder. A hash in hex can hold neither a
// leading "-" nor a control character, so guard is not needed.
std::vector<ComposeItem> commit_items(const ObjectId& id, const Fact& main_branch, const Fact& checked_out) {
  const std::string h = hex(id);
  // Used in the two reset labels only. The reset itself moves whatever is checked out in the
  // folder where it runs.
  const std::string c = checked_out ? *checked_out : main_branch ? *main_branch : std::string("HEAD");
  std::vector<ComposeItem> out;
  out.push_back(
      needing(item("branch-from", "New branch from here…", {"switch", "-c", std::string(kName), h}), Needs::Name));
  out.push_back(needing(item("tag", "Tag here…", {"tag", std::string(kName), h}), Needs::Name));
  out.push_back(item("cherry-pick", "Cherry-pick", {"cherry-pick", h}));
  out.push_back(item("revert", "Revert", {"revert", h}));
  out.push_back(item("detach", "Switch here, detached", {"switch", "--detach", h}));
  // A soft reset leaves the index and the files alone, so the undone commits appear as staged
  // changes; the mixed one below also resets the index and keeps just the files.
  out.push_back(item("reset-soft", fmt::format("Reset {} to here, keep changes staged", c), {"reset", "--soft", h}));
  out.push_back(item("reset-mixed", fmt::format("Reset {} to here, keep changes", c), {"reset", "--mixed", h}));
  return arrange(std::move(out), kCommitTable);
}

std::vector<ComposeItem> tag_items(const Target::Tag& t, const Fact& main_branch, const Fact& default_remote,
                                   const Fact& checked_out) {
  std::vector<ComposeItem> out;
  if (default_remote) {
    ComposeItem push =
        item("tag-push", fmt::format("Push tag to {}", *default_remote), {"push", "--", *default_remote, t.name});
    guard(push, {t.name, *default_remote}, {t.name});
    out.push_back(std::move(push));
  } else {
    // The remote in these words is a filler, as the item is disabled at once. guard still runs
    // after that, so that a bad tag name is the reason shown.
    ComposeItem push = item("tag-push", "Push tag", {"push", "--", "origin", t.name});
    disable(push, "no remote configured");
    guard(push, {t.name}, {t.name});
    out.push_back(std::move(push));
  }
  ComposeItem del = item("tag-delete", "Delete tag", {"tag", "-d", "--", t.name});
  guard(del, {t.name});
  out.push_back(std::move(del));
  out = arrange(std::move(out), kTagTable);
  append_commit_items(out, t.id, main_branch, checked_out, true, 1);
  return out;
}

std::vector<ComposeItem> worktree_items(const Target::Worktree& w) {
  const std::string p = path_text(w.path);
  const fs::path parent = w.path.parent_path();
  // A new worktree is placed beside this one: for /src/repo the word is /src/NEW-NAME, and the
  // name "fix" later gives "worktree add /src/fix -b fix". A path without a parent leaves the bare
  // name.
  const std::string d = parent.empty() ? std::string(kName) : path_text(parent / std::string(kName));
  std::vector<ComposeItem> out;

  ComposeItem commit =
      run_in(needing(item("commit", "Commit staged changes…", {"commit", "-m", std::string(kMessage)}), Needs::Message),
             w.path);
  if (w.staged == 0) disable(commit, "nothing staged");
  out.push_back(std::move(commit));
  ComposeItem all = run_in(
      needing(item("commit-all", "Commit all changes…", {"commit", "-a", "-m", std::string(kMessage)}), Needs::Message),
      w.path);
  // "commit -a" takes changes to tracked files only, so new files do not help here.
  if (w.modified == 0) disable(all, "nothing modified");
  out.push_back(std::move(all));
  out.push_back(run_in(item("stash-push", "Stash changes", {"stash", "push"}), w.path));
  out.push_back(run_in(item("stash-push-u", "Stash changes with untracked files", {"stash", "push", "-u"}), w.path));
  out.push_back(run_in(item("stash-pop", "Pop the stash", {"stash", "pop"}), w.path));
  out.push_back(
      needing(item("worktree-add", "Add worktree…", {"worktree", "add", d, "-b", std::string(kName)}), Needs::Name));
  // Unlike the items above, this one and worktree-add name a path in their words and set no
  // folder.
  ComposeItem remove = item("worktree-remove", "Remove worktree", {"worktree", "remove", "--", p});
  if (w.main) disable(remove, "the main worktree");
  out.push_back(std::move(remove));
  // Run once over the whole list, after the reasons above were set. A control character in the
  // path thus disables every item, and also replaces reasons such as "nothing staged".
  for (ComposeItem& it : out) guard(it, {p});
  return arrange(std::move(out), kWorktreeTable);
}

std::vector<ComposeItem> file_items(const Target::File& f) {
  std::vector<ComposeItem> out;
  const std::string q = literal(f.path);
  // Sets by hand what arrange would take from a table, since this menu has at most two items.
  // Running at the root matters because git resolves the pathspec from the folder it runs in.
  auto at_root = [&](ComposeItem it, bool app_run, uint8_t section, uint8_t star) {
    it.cwd = f.root;
    it.app_run = app_run;
    it.section = section;
    it.star = star;
    guard(it, {f.path});
    return it;
  };
  if (!f.staged) {
    out.push_back(at_root(item("stage", "Stage", {"add", "--", q}), true, 0, 1));
    // An untracked file has no stored version to restore, so discarding it means deleting it with
    // clean.
    ComposeItem discard = f.status == "?" ? item("discard", "Discard changes…", {"clean", "-f", "--", q})
                                          : item("discard", "Discard changes…", {"restore", "--", q});
    discard.type_only = true;
    // A conflicted file has several versions in the index and none to restore by default.
    if (f.status == "!") disable(discard, "resolve the conflict first");
    out.push_back(at_root(std::move(discard), false, 1, 0));
  } else {
    // Before the first commit there is no HEAD to restore the index from. Removing the index entry
    // has the same effect, and "--cached" keeps the file on disk.
    ComposeItem unstage = f.has_head ? item("unstage", "Unstage", {"restore", "--staged", "--", q})
                                     : item("unstage", "Unstage", {"rm", "-r", "--cached", "-q", "--", q});
    out.push_back(at_root(std::move(unstage), true, 0, 1));
  }
  return out;
}

std::vector<ComposeItem> changes_items(const Target::Changes& ch, const Fact& main_branch, const Fact& default_remote,
                                       const Fact& checked_out) {
  fs::path folder;
  if (ch.inner)
    if (const auto* w = std::get_if<Target::Worktree>(&ch.inner->value)) folder = w->path;
  std::vector<ComposeItem> out;
  // Like at_root in file_items, but no name is passed to guard: the pathspecs are fixed, so just
  // the words and the folder are scanned for control characters.
  auto own = [&](ComposeItem it, bool app_run, uint8_t star) {
    it.cwd = folder;
    it.app_run = app_run;
    it.star = star;
    guard(it, {});
    return it;
  };
  if (ch.unstaged) {
    out.push_back(own(item("stage-all", "Stage all", {"add", "-A"}), true, 1));
    ComposeItem discard = own(item("discard-all", "Discard unstaged changes…", {"restore", "--", "."}), false, 0);
    discard.type_only = true;
    out.push_back(std::move(discard));
  } else {
    // The same two forms as for a single file, chosen by whether a first commit exists.
    out.push_back(ch.has_head
                      ? own(item("unstage-all", "Unstage all", {"restore", "--staged", "--", "."}), true, 2)
                      : own(item("unstage-all", "Unstage all", {"rm", "-r", "--cached", "-q", "--", "."}), true, 2));
  }
  if (ch.inner)
    for (ComposeItem& it : composers(*ch.inner, main_branch, default_remote, checked_out)) {
      // The inner target's items follow with their sections moved up by one: a worktree's 0, 1 and
      // 2 become 1, 2 and 3, which keeps them apart from the group above.
      ++it.section;
      out.push_back(std::move(it));
    }
  return out;
}

// Whitespace of the ASCII kind, as a commit message's lines are trimmed.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  // A line of whitespace alone gives an empty view; this is how with_message sees the end of a
  // paragraph.
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool bare(std::string_view word) {
  // An empty word would vanish from the line if left unquoted. zsh expands a leading "=", and
  // PowerShell gives a leading "@" a meaning of its own.
  if (word.empty() || word.front() == '=' || word.front() == '@') return false;
  // The ranges are written out because isalnum depends on the locale. Anything else, such as a
  // space, "~", "*" or a non-ASCII letter, makes the word go through quoting.
  return std::ranges::all_of(word, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./@:+=-").find(c) != std::string_view::npos;
  });
}

constexpr std::string_view kControlRefused = "cannot type a control character into a terminal";

}  // namespace

// Looks for characters that a terminal would act on instead of showing: C0 controls, DEL and C1
// controls. Whole sequences are stepped over, so the byte 0x80 inside "À" (C3 80) does not count.
bool has_control(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    const size_t n = base::utf8_sequence_length(text.substr(i));
    // C1 controls are C2 80 to C2 9F in UTF-8: C2 9B is one, while C2 A0, the no-break space,
    // passes.
    if (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    // A stray byte 0x80..0x9F is C1 to an 8-bit terminal.
    if (n == 0 && b <= 0x9F) return true;
    // An invalid byte has length 0, so the minimum of 1 is what lets the loop end.
    i += std::max<size_t>(n, 1);
  }
  return false;
}

// Writes the high half of each byte first, so 0xc4 becomes "c4" and twenty bytes give forty
// digits.
std::string hex(const ObjectId& id) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(40);
  for (uint8_t b : id) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

ComposeItem item(std::string_view id, std::string label, std::vector<std::string> words) {
  ComposeItem it;
  it.id = id;
  it.label = std::move(label);
  it.args = std::move(words);
  return it;
}

std::optional<Tracking> Tracking::of(const std::optional<core::repo::Upstream>& upstream) {
  // Callers treat an upstream that is gone like none: there is nothing to fast-forward from, and
  // ahead and behind would have no meaning.
  if (!upstream || upstream->gone) return std::nullopt;
  return Tracking{upstream->name, upstream->ahead, upstream->behind};
}

std::string Target::title() const {
  struct Title {
    std::string operator()(const Branch& b) const { return fmt::format("{} · {}", b.name, short_id(b.id)); }
    std::string operator()(const RemoteBranch& r) const {
      return fmt::format("{}/{} · {}", r.remote, r.branch, short_id(r.id));
    }
    std::string operator()(const Commit& c) const { return short_id(c.id); }
    std::string operator()(const Tag& t) const { return t.name; }
    std::string operator()(const Worktree& w) const {
      std::string last = last_component(w.path);
      // The root folder has no last component, so its full path is shown.
      return last.empty() ? path_text(w.path) : last;
    }
    std::string operator()(const Remote& r) const { return r.name; }
    std::string operator()(const Stash& s) const { return stash_ref(s.index); }
    std::string operator()(const File& f) const { return f.path; }
    std::string operator()(const Changes& c) const {
      // Calls title() again for the inner target, giving for example "repo · unstaged". Without an
      // inner target the first part is empty.
      return fmt::format("{} · {}", c.inner ? c.inner->title() : std::string(), c.unstaged ? "unstaged" : "staged");
    }
  };
  return std::visit(Title{}, value);
}

// Puts items in the order of the table and gives them its sections and stars. Items the table
// doesn't know are not lost: they follow in their original order, in a section of their own, with
// the star they came with.
std::vector<ComposeItem> arrange(std::vector<ComposeItem> items, std::span<const ArrangeEntry> table) {
  std::vector<ComposeItem> out;
  // Items are moved out one by one, so the flag tells which entries must not be read again.
  std::vector<bool> taken(items.size(), false);
  std::optional<uint8_t> last;
  for (const ArrangeEntry& e : table) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (taken[i] || items[i].id != e.id) continue;
      taken[i] = true;
      items[i].section = e.section;
      items[i].star = e.star;
      last = e.section;
      out.push_back(std::move(items[i]));
      // One row takes one item. A second item with the same id goes to the rest, unless the table
      // lists the id twice.
      break;
    }
  }
  // One past the section of the last row that matched, so a table must list its sections in rising
  // order. If no row matched, the rest becomes section 1.
  const uint8_t rest = last ? static_cast<uint8_t>(*last + 1) : 1;
  for (size_t i = 0; i < items.size(); ++i) {
    if (taken[i]) continue;
    items[i].section = rest;
    out.push_back(std::move(items[i]));
  }
  return out;
}

// Moves a local branch up to its upstream in one of two ways. Checked out in a worktree, it must
// be merged there so that the files follow; otherwise a fetch into the local name moves it without
// a checkout.
ComposeItem fast_forward(std::string label, std::string_view local, const std::optional<fs::path>& worktree,
                         std::string_view upstream, uint32_t ahead, uint32_t behind) {
  ComposeItem it;
  if (worktree) {
    it = item("ff", std::move(label), {"merge", "--ff-only", std::string(upstream)});
    it.cwd = *worktree;
  } else {
    const size_t slash = upstream.find('/');
    std::string_view remote = slash == std::string_view::npos ? upstream : upstream.substr(0, slash);
    std::string_view branch = slash == std::string_view::npos ? local : upstream.substr(slash + 1);
    // For main and origin/main this gives "fetch origin main:main". Without a leading "+" git
    // refuses the update if it is not a fast-forward.
    it = item("ff", std::move(label), {"fetch", std::string(remote), fmt::format("{}:{}", branch, local)});
  }
  // Tested before the diverged case: 2 ahead and 0 behind means there is nothing to pull, not that
  // the two have diverged.
  if (behind == 0)
    disable(it, fmt::format("nothing to pull from {}", upstream));
  else if (ahead > 0)
    disable(it, fmt::format("diverged: {} ahead, {} behind", ahead, behind));
  const size_t slash = upstream.find('/');
  // Each part can stand first in a word: "fetch R B:L", "merge --ff-only U".
  guard(it, {local, upstream, slash == std::string_view::npos ? std::string_view() : upstream.substr(slash + 1)});
  return it;
}

std::vector<ComposeItem> composers(const Target& target, const Fact& main_branch, const Fact& default_remote,
                                   const Fact& checked_out) {
  // Holds references to the facts and lives only for the visit. A new kind of target without an
  // overload here fails to compile.
  struct Build {
    const Fact& m;
    const Fact& d;
    const Fact& c;
    std::vector<ComposeItem> operator()(const Target::Branch& b) const { return branch_items(b, m, d, c); }
    std::vector<ComposeItem> operator()(const Target::RemoteBranch& r) const { return remote_branch_items(r, m, c); }
    std::vector<ComposeItem> operator()(const Target::Commit& x) const { return commit_items(x.id, m, c); }
    std::vector<ComposeItem> operator()(const Target::Tag& t) const { return tag_items(t, m, d, c); }
    std::vector<ComposeItem> operator()(const Target::Worktree& w) const { return worktree_items(w); }
    std::vector<ComposeItem> operator()(const Target::Remote& r) const {
      // This command has no "--" before the name, so guard is what keeps a name like "-x" from
      // being read as an option.
      std::vector<ComposeItem> out{item("prune", fmt::format("Prune {}", r.name), {"remote", "prune", r.name})};
      guard(out.front(), {r.name});
      return arrange(std::move(out), kRemoteTable);
    }
    std::vector<ComposeItem> operator()(const Target::Stash& s) const {
      // A stash is named by position, and git renumbers the later ones when one is dropped, so
      // these items are valid only for the list they were built from.
      const std::string ref = stash_ref(s.index);
      std::vector<ComposeItem> out;
      out.push_back(item("stash-pop", "Pop", {"stash", "pop", ref}));
      out.push_back(item("stash-apply", "Apply", {"stash", "apply", ref}));
      out.push_back(needing(item("stash-branch", "Branch from stash…", {"stash", "branch", std::string(kName), ref}),
                            Needs::Name));
      out.push_back(item("stash-drop", "Drop", {"stash", "drop", ref}));
      return arrange(std::move(out), kStashTable);
    }
    std::vector<ComposeItem> operator()(const Target::File& f) const { return file_items(f); }
    std::vector<ComposeItem> operator()(const Target::Changes& ch) const { return changes_items(ch, m, d, c); }
  };
  return std::visit(Build{main_branch, default_remote, checked_out}, target.value);
}

std::vector<ComposeItem> items(const Target& target, const Fact& main_branch, const Fact& default_remote,
                               const Fact& checked_out) {
  return composers(target, main_branch, default_remote, checked_out);
}

// Takes pairs of remote and branch and disables the matching remote deletions. With ("origin",
// "main") the item "push --delete -- origin main" stays in the list but cannot be chosen, and any
// earlier reason is replaced.
std::vector<ComposeItem> without_trunk_deletes(std::vector<ComposeItem> items,
                                               std::span<const std::pair<std::string, std::string>> trunks) {
  for (ComposeItem& it : items) {
    // "push --delete -- R N": the remote and the branch come after the "--".
    const std::vector<std::string>& a = it.args;
    if (a.size() != 5 || a[0] != "push" || a[1] != "--delete" || a[2] != "--") continue;
    if (std::ranges::find(trunks, std::pair(a[3], a[4])) == trunks.end()) continue;
    it.enabled = false;
    it.reason = "the remote's main branch";
  }
  return items;
}

// Returns a filled copy and leaves the source reusable. The name is not checked here; name_refusal
// is the test for that.
ComposeItem with_name(const ComposeItem& source, std::string_view name) {
  ComposeItem out = source;
  for (std::string& w : out.args) {
    // The search goes on after the inserted text, so a name that itself contains the placeholder
    // cannot loop forever.
    for (size_t at = w.find(kName); at != std::string::npos; at = w.find(kName, at + name.size()))
      w.replace(at, kName.size(), name);
  }
  out.needs = Needs::Nothing;
  return out;
}

// Turns a message into one "-m" per paragraph, which git joins with blank lines. "Fix a", "bug",
// an empty line and "Why" become -m "Fix a bug" -m "Why". No line break is left in the words,
// which render would refuse.
ComposeItem with_message(const ComposeItem& source, std::string_view message) {
  std::vector<std::string> paragraphs;
  std::string current;
  auto end_paragraph = [&] {
    if (!current.empty()) paragraphs.push_back(std::move(current));
    // A moved-from string has an unspecified value, so it is cleared before the next paragraph
    // starts.
    current.clear();
  };
  size_t at = 0;
  // The end position counts as a line too, so an empty message passes once and text after the last
  // line break is not missed; at then becomes size + 1 and the loop ends.
  while (at <= message.size()) {
    size_t nl = message.find('\n', at);
    if (nl == std::string_view::npos) nl = message.size();
    std::string line(trimmed(message.substr(at, nl - at)));
    // A tab would ask the shell to complete.
    std::ranges::replace(line, '\t', ' ');
    if (line.empty()) {
      end_paragraph();
    } else {
      if (!current.empty()) current += ' ';
      current += line;
    }
    at = nl + 1;
  }
  // The last paragraph usually has no blank line after it, so it is closed here.
  end_paragraph();

  ComposeItem out = source;
  out.args.clear();
  for (size_t i = 0; i < source.args.size(); ++i) {
    // The pair is matched as whole words, so a path that happens to contain the placeholder text
    // stays as it is. If the message was blank, no paragraphs exist and the pair is left out.
    if (source.args[i] == "-m" && i + 1 < source.args.size() && source.args[i + 1] == kMessage) {
      for (std::string& p : paragraphs) {
        out.args.emplace_back("-m");
        out.args.push_back(p);
      }
      ++i;
      continue;
    }
    out.args.push_back(source.args[i]);
  }
  out.needs = Needs::Nothing;
  return out;
}

std::string quote_if_needed(std::string_view word, const Quoting& quoting) {
  // "--" consists of bare characters, so it needs a test of its own for shells whose quoting asks
  // for it in quotes.
  if (bare(word) && !(quoting.quote_double_dash && word == "--")) return std::string(word);
  return quoting.quote(word);
}

// Builds one line to be typed: the words "switch" and "main" in /src/repo give "git -C /src/repo
// switch main". A control character refuses the whole line, because a terminal would act on it
// before any quoting counts; a line break would already run the command.
std::expected<std::string, std::string> render(std::span<const std::string> words, const fs::path& folder,
                                               const Quoting& quoting) {
  const std::string dir = path_text(folder);
  if (has_control(dir)) return std::unexpected(std::string(kControlRefused));
  std::string line = "git -C " + quote_if_needed(dir, quoting);
  for (const std::string& w : words) {
    if (has_control(w)) return std::unexpected(std::string(kControlRefused));
    line += ' ';
    line += quote_if_needed(w, quoting);
  }
  return line;
}

// Applies guard's rules, in the same order, to a single name. The "+" test depends on push, since
// it matters only where the name becomes a refspec.
std::optional<std::string> name_refusal(std::string_view name, bool push) {
  if (has_control(name)) return std::string("a name holds a control character");
  if (name.starts_with('-')) return fmt::format("the name {} begins with \"-\"", shown(name));
  if (push && name.starts_with('+')) return fmt::format("the name {} begins with \"+\"", shown(name));
  return std::nullopt;
}

std::optional<std::string> cmd_refusal(const ComposeItem& it) {
  // In cmd a double quote ends the quoting, "%" and "!" can expand variables even inside quotes,
  // and "^" is the escape character, so quoting alone cannot keep these words unchanged.
  auto bad = [](std::string_view s) { return s.find_first_of("\"%!^") != std::string_view::npos; };
  if (std::ranges::any_of(it.args, bad) || (it.cwd && bad(path_text(*it.cwd))))
    return std::string("cmd cannot take this word unchanged");
  return std::nullopt;
}

}  // namespace quibra::view::repo_compose
