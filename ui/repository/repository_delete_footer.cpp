// The clean-up dialog below its row list: the lost-work statement with its
// acknowledgement, the preview of every line as it will be typed, the
// options, the never-deleted note and the button row; and the header's
// fetch age.
#include "ui/repository/repository_delete_footer.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_fetch.h"

namespace quibra::ui {

namespace repository_delete_footer {

namespace rd = view::repository_delete;

namespace {

// The noun phrases can carry the verb too: counted(2, "stash is", "stashes are") gives "2 stashes
// are", which keeps number and verb in agreement. Zero takes the plural.
std::string counted(std::uint64_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

// Collects whole sentences and joins them with single spaces, so each block below stands alone and
// may be absent. With nothing to report the result is an empty string, which the dialog takes as
// the sign to leave the warning box out. The count is optional because the commit figure may not
// be known for the current ticks; the sentence then simply omits it.
std::string lost_work_text(const rd::DeleteSummary& s, std::optional<LostCount> count, bool stash_first,
                           bool click_runs) {
  std::vector<std::string> sentences;
  // With 3 ticked branches, 1 of them unmerged, and a count of 4 with more set, this reads "1 of
  // the 3 ticked branches is unmerged: 4 commits or more that the main branch does not have." The
  // verb follows the unmerged number, the noun the ticked number.
  if (const std::uint64_t u = s.unmerged; u > 0) {
    std::string c;
    if (count)
      c = fmt::format(": {}{} that the main branch does not have", counted(count->commits, "commit", "commits"),
                      count->more ? " or more" : "");
    std::string b;
    // The subject names a number only when some of the unmerged branches were checked: 2 of 3
    // gives "2 of them were", 3 of 3 gives "They were". The text begins with its own space because
    // the format string below puts nothing between the full stop and this part, so an empty one
    // leaves no double space.
    if (const std::uint64_t k = s.unmerged_past_budget; k > 0) {
      const std::string subject = k == u ? std::string(k == 1 ? "It was" : "They were")
                                         : fmt::format("{} of them {}", k, k == 1 ? "was" : "were");
      b = fmt::format(" {} not checked for copies there: the history between is past the budget.", subject);
    }
    sentences.push_back(fmt::format(
        "{} of the {} {} unmerged{}.{} Their tips are in the terminal's output and the app log: git branch <name> "
        "<hash> brings one back.",
        u, counted(s.branches, "ticked branch", "ticked branches"), u == 1 ? "is" : "are", c, b));
  }
  // The stash_first choice decides whether this is a reassurance or a warning of permanent loss,
  // so the wording must stay in step with the option row that sets it.
  if (s.dirty_worktrees > 0)
    sentences.push_back(fmt::format(
        "{} uncommitted work: {}. {}", counted(s.dirty_worktrees, "ticked worktree has", "ticked worktrees have"),
        counted(s.changes, "change", "changes"),
        stash_first ? "It is stashed before the folder goes." : "It is deleted with the folder and nothing brings it back."));
  if (s.stashes > 0)
    sentences.push_back(fmt::format(
        "{} dropped first. Nothing in the repository refers to a dropped stash: what it holds that the main branch "
        "does not goes with it.",
        counted(s.stashes, "stash is", "stashes are")));
  if (!s.terminals.empty())
    sentences.push_back(
        fmt::format("Terminal {} sits in a ticked worktree and is closed first.", fmt::join(s.terminals, ", ")));
  // The ending follows the same click_runs setting as the RemotePushDelete note in plan_note: the
  // last line is either run after the dialog closes or left at the prompt. Change the two texts
  // together.
  if (s.remote_branches > 0)
    sentences.push_back(fmt::format("{} deleted on {} by the last line, {}.",
                                    counted(s.remote_branches, "remote branch is", "remote branches are"),
                                    s.origin.value_or("the remote"),
                                    click_runs ? "typed once this dialog has closed"
                                               : "which waits at the prompt for your Enter"));
  // Joining an empty list yields an empty string, which is what callers test for.
  return fmt::format("{}", fmt::join(sentences, " "));
}

// Explains one planned line by its kind alone. The switch has no default, so a compiler that warns
// about unhandled enumerators can point out a new kind; the empty return at the end covers a value
// outside the listed ones.
const char* plan_note(rd::PlanKind kind, bool click_runs) {
  switch (kind) {
    // Order matters for stashes because git renumbers them after a drop: dropping stash@{1} turns
    // stash@{2} into stash@{1}. Working from the highest position down leaves the lower positions
    // valid.
    case rd::PlanKind::StashDrop:
      return "the highest position first; git prints the hash, and git stash store <hash> brings it back until git's "
             "next clean-up";
    case rd::PlanKind::WorktreeRemove: return "no --force: git refuses if anything changed; ignored files go with the folder";
    case rd::PlanKind::WorktreePrune: return "forgets worktrees git can no longer find; a folder left at the path is not touched";
    case rd::PlanKind::StashPush: return "uncommitted changes, untracked files included; git stash pop brings them back";
    case rd::PlanKind::WorktreeForceRemove:
      return "forced: the uncommitted changes go with the folder and nothing brings them back";
    case rd::PlanKind::BranchDelete: return "git's own check stays on";
    // Force is needed here although nothing is lost: git branch -d looks at the upstream or HEAD,
    // so it can refuse a branch whose work reached the main branch only as copied commits.
    case rd::PlanKind::BranchForceHeld:
      return "held by the main branch, merged or as copies; forced because git tests the tip against the upstream or "
             "HEAD";
    case rd::PlanKind::BranchForceUnmerged: return "unmerged: forced, only because they are ticked above";
    case rd::PlanKind::RemotePushDelete:
      return click_runs ? "typed last, once this dialog has closed; ⌘-click Delete to leave it at the prompt"
                        : "typed last and left at the prompt for your Enter; ⌘-click Delete to run it";
  }
  return "";
}

// Picks the lines drawn in the warning colour. Being forced is not enough: BranchForceHeld stays
// in the normal colour because the main branch holds its work, while a stash drop is coloured
// although it uses no force.
bool plan_line_warns(rd::PlanKind kind) {
  return kind == rd::PlanKind::StashDrop || kind == rd::PlanKind::WorktreeForceRemove ||
         kind == rd::PlanKind::BranchForceUnmerged;
}

// For two branches on a remote called origin this gives "Also delete on origin: 2 of the ticked
// have a branch there". The dialog asks for the label only when on_origin is above zero.
std::string origin_label(const rd::DeleteSummary& s) {
  return fmt::format("Also delete on {}: {} of the ticked {} a branch there", s.origin.value_or("origin"), s.on_origin,
                     s.on_origin == 1 ? "has" : "have");
}

// Returns an empty string when no upstream is kept, and the dialog then draws no note. The verb is
// used twice in the sentence, so one lookup serves both places.
std::string kept_note(const rd::DeleteSummary& s) {
  if (s.kept_upstreams.empty()) return {};
  const char* verb = s.kept_upstreams.size() == 1 ? "is" : "are";
  return fmt::format("{} {} tracked by a ticked branch and {} a remote's main branch: never deleted from here.",
                     fmt::join(s.kept_upstreams, ", "), verb, verb);
}

// Despite the name, this text stands beside the buttons; the button itself is labelled "Delete".
// When all four totals are zero it returns early, so the unmerged and dirty suffixes can only
// follow a real summary, as in " · 2 unmerged · 1 dirty".
std::string button_label(const rd::DeleteSummary& s) {
  if (s.branches + s.worktrees + s.remote_branches + s.stashes == 0) return "Nothing ticked";
  std::string text = rd::what(s);
  if (s.unmerged > 0) text += fmt::format(" · {} unmerged", s.unmerged);
  if (s.dirty_worktrees > 0) text += fmt::format(" · {} dirty", s.dirty_worktrees);
  return text;
}

// The thresholds mirror those that choose the Delete button's style: 2 and above is the danger
// look, 1 the warning tone, 0 the primary one. The word is published with the button's facts, so
// it must move with the style.
const char* risk_name(std::uint8_t level) {
  return level >= 2 ? "final" : level == 1 ? "careful" : "plain";
}

// Builds the line from plain values, without touching the window. The state pointer may be null,
// which counts as not running and no failure. An error from record_error replaces a failed fetch's
// message and is shown even while a fetch runs.
FetchAgeLine fetch_age_line(std::optional<std::uint64_t> age, const RepoFetchState* state,
                            const std::optional<std::string>& record_error,
                            const app::settings::RepositorySettings& settings) {
  FetchAgeLine out;
  out.running = state && state->running;
  out.text = out.running ? std::string("fetching…") : fetched_text(age);
  // Only the front log entry is examined, and not during a running fetch, so an earlier failure
  // disappears once a new attempt starts. An entry with no exit code compares unequal to 0 and
  // therefore counts as failed. Without an error line to quote, the text is just "failed".
  if (!out.running && state && !state->log.empty() && state->log.front().code != std::optional<std::int32_t>(0)) {
    const auto first = state->log.front().first_error_line();
    // git's words may carry a URL's credentials: shown as the fetch log shows them.
    out.error = first ? fmt::format("fetch failed: {}", fetch_shown_line(*first)) : std::string("failed");
  }
  if (record_error) out.error = record_error;
  // An unknown age counts as stale. The test for a missing age must come first, since it keeps the
  // dereference on the right from running on an empty optional.
  out.stale = !age || settings.fetch_is_stale(*age);
  return out;
}

}  // namespace repository_delete_footer

namespace {

namespace rd = view::repository_delete;
namespace rf = repository_delete_footer;
using namespace toolkit;

}  // namespace

// Appends the sections to the card in screen order, from the summary and plan its caller computed.
// The dialog and its model are dereferenced unchecked, so this must only be called while the
// dialog is open. Clicks do not alter the values used here; their handlers go back through UiRoot.
void UiRoot::repository_delete_footer(Div& card, const rd::DeleteSummary& summary, const std::vector<rd::PlanLine>& plan) {
  RepoDeleteDialog& d = *repository_delete_dialog;
  const rd::DeleteDialog& model = *d.dialog;
  Window& w = window();
  const float s = effective_zoom();
  const Theme theme = theme_of(w);
  const ThemeColors& c = theme.colors;
  const bool click_runs = settings.snapshot().repository.click_runs;

  // 1. What will be lost.
  std::optional<rf::LostCount> count;
  // The commit count belongs to one revision of the ticks. After a change the stored revision no
  // longer matches, and the text drops the figure instead of showing one for another selection.
  if (d.lost && d.lost->revision == model.revision) count = rf::LostCount{d.lost->commits, d.lost->more};
  if (std::string lost = rf::lost_work_text(summary, count, model.stash_first, click_runs); !lost.empty()) {
    Div box = div().id("repo-delete-lost").flex().flex_col().gap(rems(0.5f)).p(rems(0.5f)).border(1).rounded(6)
                  .border_color(summary.level >= 2 ? c.danger_background : c.warning);
    box.child(div().flex().flex_row().gap(rems(0.5f)).items_start()
                  .child(svg_asset("icons/triangle-alert.svg").size(px(12 * s)).color(c.warning).flex_none().mt(px(2 * s)))
                  .child(div().grow(1).shrink(1).min_w(px(0)).text_size(px(12.5f * s)).text_color(c.warning)
                             .child(std::move(lost))));
    // The acknowledgement row lives inside the warning box, so it appears only when there is
    // lost-work text as well. The handler sets the opposite of the value drawn, not of the current
    // one, so two clicks on the same drawn row both set the same state.
    if (summary.acknowledgement) {
      const bool ticked = summary.acknowledged;
      Div ack = div().id("repo-delete-ack").flex().flex_row().gap(rems(0.5f)).items_center().cursor_pointer()
                    .child(repository_delete_tick(ticked ? rd::TickState::Ticked : rd::TickState::Unticked, true))
                    .child(div().text_size(px(12.5f * s)).child(*summary.acknowledgement))
                    .on_mouse_down(MouseButton::Left, [self = weak_self, ticked](const MouseDownEvent&, Window&) {
                      if (auto root = self.upgrade())
                        root->get().repository_delete_edit([ticked](rd::DeleteDialog& m) { m.acknowledged = !ticked; });
                    });
      base::json::Value facts = base::json::Value::object();
      facts.add("ticked", ticked);
      box.child(jig_button_probe(into_any(std::move(ack)), "repo/delete/ack", *summary.acknowledgement, facts));
    }
    card.child(std::move(box));
  }

  // 2. Every line exactly as it will be typed.
  const terminal::ShellKind kind = repository_delete_shell_kind();
  // The preview quotes by the rules of the shell that repository_delete_shell_kind reports, since
  // the same word can need different quoting in another shell. The double dash is flagged for
  // quoting only under PowerShell.
  const view::repo_compose::Quoting quoting{.quote = [kind](std::string_view word) { return kind.quote(word); },
                                            .quote_double_dash = kind == terminal::ShellKind::PowerShell};
  // When the content can scroll, the right padding grows from 8 to 18 so the text stays clear of
  // the scroll chrome laid over the frame.
  const bool overflow = d.preview_scroll.max_offset().y > 0;
  Div preview = div().id("repo-delete-preview").flex().flex_col().gap(px(4 * s)).max_h(px(150 * s)).overflow_y_scroll()
                    .track_scroll(d.preview_scroll).p(px(6 * s)).pr(px((overflow ? 18 : 8) * s));
  preview.child(div().flex().flex_row().justify_between().gap(rems(0.5f)).text_size(px(11 * s))
                    .text_color(c.muted_foreground)
                    .child(div().child("Will be typed into the terminal, one line at a time"))
                    .child(div().child("a line that fails stops the rest")));
  if (plan.empty()) preview.child(div().text_size(px(12 * s)).child("Nothing ticked."));
  const std::string face = content_monospace_face();
  for (size_t i = 0; i < plan.size(); ++i) {
    const rd::PlanLine& line = plan[i];
    // A line that cannot be composed shows its error text in the command's place, so the entry and
    // its note still appear.
    auto typed = rd::preview_line(line, d.path, quoting);
    const std::string shown = typed ? *typed : typed.error();
    Div entry = div().id(ElementId("repo-delete-preview-line", i)).flex().flex_col()
                    .child(div().font_family(face).text_size(px(12 * s))
                               .text_color(rf::plan_line_warns(line.kind) ? c.warning : c.foreground).child(shown))
                    .child(div().text_size(px(11 * s)).text_color(c.muted_foreground)
                               .child(rf::plan_note(line.kind, click_runs)));
    preview.child(jig_button_probe(into_any(std::move(entry)), "repo/delete/preview", shown, base::json::Value::object()));
  }
  // The scroll chrome is a sibling of the scrolling list inside a relative frame. As a child of
  // the list it would move with the content.
  card.child(div().id("repo-delete-preview-frame").relative().flex().flex_col().flex_none().border(1)
                 .border_color(c.border).rounded(6)
                 .child(std::move(preview))
                 .child(scroll_chrome_with(ScrollAreaId{"repo-delete-preview"}, d.preview_scroll, {})));

  // 3. The options.
  if (summary.dirty_worktrees > 0)
    card.child(option_row("Stash uncommitted changes before removing a worktree", model.stash_first,
                          &rd::DeleteDialog::set_stash_first, "repo-delete-stash", "repo/delete/stash"));
  // An option is offered only when the ticks give it something to act on; the stash row above
  // follows the same rule with dirty worktrees.
  if (summary.on_origin > 0)
    card.child(option_row(rf::origin_label(summary), model.also_origin, &rd::DeleteDialog::set_also_origin,
                          "repo-delete-origin", "repo/delete/origin"));

  // 4. Upstreams that stay.
  if (std::string kept = rf::kept_note(summary); !kept.empty())
    card.child(div().id("repo-delete-kept").text_size(px(12 * s)).text_color(c.muted_foreground).child(std::move(kept)));

  // 5. The button row: the summary, Cancel and Delete.
  ButtonOptions apply{.variant = summary.level >= 2   ? ButtonVariant::Danger
                                 : summary.level == 1 ? ButtonVariant::Secondary
                                                      : ButtonVariant::Primary,
                      .disabled = !summary.ready};
  // The click handler receives the modifiers because ⌘ reverses the click_runs setting, as the
  // note on the remote line tells the user.
  Div del = button(w, "repo-delete-apply", "Delete", [self = weak_self](Window& win) {
    // The modifiers as the click arrives, not as the button was drawn.
    if (auto root = self.upgrade()) root->get().repository_delete_click(win.modifiers());
  }, apply);
  // The careful level has no button style of its own: the warning tone.
  if (summary.level == 1) del.bg(c.warning).text_color(c.background).border_color(c.warning);
  base::json::Value facts = base::json::Value::object();
  facts.add("enabled", summary.ready);
  facts.add("risk", rf::risk_name(summary.level));
  // The summary text takes the spare width and, with a minimum width of zero, can shrink, so a
  // long one does not push Cancel and Delete out of the row.
  card.child(div().id("repo-delete-buttons").flex().flex_row().items_center().gap(rems(0.5f))
                 .child(div().id("repo-delete-what").grow(1).shrink(1).min_w(px(0)).text_size(px(12 * s))
                            .child(rf::button_label(summary)))
                 .child(button(w, "repo-delete-cancel", "Cancel", [self = weak_self](Window&) {
                   if (auto root = self.upgrade()) root->get().repository_delete_cancel();
                 }))
                 .child(jig_button_probe(into_any(std::move(del)), "repo/delete/apply", "Delete", facts)));
}

// Returns nothing when there is no dialog, when refs are not loaded or list no remotes, or when
// the dialog's tab is no longer in the table. In those cases there is no fetch age to speak of.
std::optional<AnyElement> UiRoot::repository_delete_fetch_age() {
  if (!repository_delete_dialog) return std::nullopt;
  const RepoDeleteDialog& d = *repository_delete_dialog;
  auto tab = repository_tabs.find(d.tab);
  if (!d.refs || d.refs->remotes.empty() || tab == repository_tabs.end()) return std::nullopt;
  const float s = effective_zoom();
  const ThemeColors c = theme_of(window()).colors;

  // The age stays empty when no fetch time is recorded or when that time is not earlier than now,
  // for instance after the clock was set back. Subtracting anyway could give a negative number
  // that turns into a huge unsigned one. Otherwise it is rounded down: 90.7 seconds becomes 90.
  std::optional<std::uint64_t> age;
  if (tab->second.last_fetch) {
    const auto written = std::chrono::file_clock::to_sys(*tab->second.last_fetch);
    const auto now = wall_clock();
    if (written < now)
      age = static_cast<std::uint64_t>(std::chrono::floor<std::chrono::seconds>(now - written).count());
  }
  rf::FetchAgeLine line =
      rf::fetch_age_line(age, repository_fetch_state(d.tab), d.fetch_error, settings.snapshot().repository);
  Div row = div().id("repo-delete-fetch-age").flex().flex_row().items_end().gap(rems(0.5f)).text_size(px(12 * s));
  row.child(div().text_color(line.offer_fetch() ? c.warning : c.muted_foreground).child(line.text));
  if (line.error) row.child(div().text_color(c.danger_background).child(*line.error));
  // The same offer_fetch answer drives the warning colour of the text and the presence of the
  // link, so the two cannot disagree.
  if (line.offer_fetch()) {
    Div link = div().id("repo-delete-fetch").text_color(c.primary_background).cursor_pointer().child("Fetch")
                   .on_mouse_down(MouseButton::Left, [self = weak_self](const MouseDownEvent&, Window&) {
                     if (auto root = self.upgrade()) root->get().repository_delete_fetch();
                   });
    row.child(jig_button_probe(into_any(std::move(link)), "repo/delete/fetch", "Fetch", base::json::Value::object()));
  }
  return into_any(std::move(row));
}

}  // namespace quibra::ui
