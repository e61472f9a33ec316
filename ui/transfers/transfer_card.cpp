// The transfer dialog's card: what the planned jobs will do and every choice
// they need before they start. It keeps nothing of its own; each frame
// rebuilds it from the dialog, and each control writes one field.
#include <fmt/format.h>

#include "core/transfer/keep_both.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/modal_card.h"
#include "ui/frame/ui_root.h"
#include "ui/transfers/texts.h"
#include "ui/transfers/transfer_dialog.h"

namespace quibra::ui {

using namespace toolkit;
using core::coordinator::plan::JobPlan;
using core::coordinator::plan::PlanCounts;
using core::transfer::Existing;
using transfer_dialog::plural;
using transfer_dialog::side_word_lower;
namespace fs = std::filesystem;

namespace {

// One radio button. The policy is both the value a click reports and what the current value is
// matched against; bool_radios uses it as a mere index.
struct Choice {
  Existing policy;
  ElementId id;
  std::string label;
};

// A column of radios, each with its own id; the first whose value matches
// is selected, else the first.
Div radios(const Theme& t, ElementId group, const std::vector<Choice>& choices, Existing current, bool disabled,
           std::function<void(Existing)> choose) {
  // A disabled group is drawn at half opacity with its selection still visible, and its rows get
  // no listener.
  Div col = div().id(std::move(group)).flex_col().gap(px(6));
  if (disabled) col.opacity(0.5f);
  // Falling back to the first row affects only the drawing. Nothing is reported through choose
  // until a row is clicked.
  size_t selected = 0;
  for (size_t i = 0; i < choices.size(); ++i)
    if (choices[i].policy == current) {
      selected = i;
      break;
    }
  // All rows call the same function. Each listener holds a shared pointer to it, so it lives as
  // long as the last row's listener, well after this call has returned.
  auto shared = std::make_shared<std::function<void(Existing)>>(std::move(choose));
  for (size_t i = 0; i < choices.size(); ++i) {
    const bool on = i == selected;
    Div dot = div().flex().items_center().justify_center().flex_none().size(px(16)).rounded(8).border(1)
                  .border_color(on ? t.colors.primary_background : t.colors.input_border).bg(t.colors.background);
    if (on) dot.child(div().size(px(8)).rounded(4).bg(t.colors.primary_background));
    Div row = div().id(choices[i].id).flex().items_center().gap(px(8)).child(std::move(dot)).child(text(choices[i].label));
    if (!disabled)
      row.cursor_pointer().on_click([shared, policy = choices[i].policy](const ClickEvent&, Window& w) {
        (*shared)(policy);
        // The click only wrote a value. The refresh asks for the frame that draws the dot in its
        // new place.
        w.refresh();
      });
    col.child(std::move(row));
  }
  return col;
}

// Two radios over a bool: index 1 sets it.
Div bool_radios(const Theme& t, ElementId group, ElementId first_id, std::string first, ElementId second_id,
                std::string second, bool value, std::function<void(bool)> choose) {
  // Existing's first two values stand in for the two indices.
  return radios(t, std::move(group),
                {{Existing::ReplaceAll, std::move(first_id), std::move(first)},
                 {Existing::ReplaceOlder, std::move(second_id), std::move(second)}},
                value ? Existing::ReplaceOlder : Existing::ReplaceAll, false,
                [choose = std::move(choose)](Existing e) { choose(e == Existing::ReplaceOlder); });
}

// A small button showing one of the program's icons, with its tooltip.
Div icon_action(const Theme& t, ElementId id, std::string asset, std::string tip, std::function<void()> act) {
  return div()
      .id(std::move(id))
      .flex()
      .items_center()
      .justify_center()
      .flex_none()
      .size(px(22))
      .rounded(t.radius)
      .cursor_pointer()
      .hover([c = t.colors.secondary_hover](StyleBuilder& b) { b.bg(c); })
      .tooltip([tip = std::move(tip)](Window& w) { return into_any(tooltip_content(w, tip)); })
      .on_click([act = std::move(act)](const ClickEvent&, Window& w) {
        // The action runs before the refresh, so the next frame shows what it changed.
        act();
        w.refresh();
      })
      .child(svg_asset(std::move(asset)).size(px(14)).flex_none());
}

Div line(Rgba colour, std::string s) { return div().text_color(colour).child(std::move(s)); }

// The separator goes in only once there is text before it, so one part stands alone and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : std::string(between)) + p;
  return out;
}

// The start of a sentence, without a verb or a full stop: callers add endings such as " will be
// copied as last saved."
std::string unsaved_words(size_t n) {
  return n == 1 ? std::string("1 file with unsaved changes")
                : fmt::format("{} files with unsaved changes", transfers::grouped(n));
}

// An empty root holds nothing, so it answers false before any path is compared. With a root given,
// an empty list of paths counts as being under it.
bool all_under(const std::vector<fs::path>& paths, const fs::path& root) {
  return !root.empty() &&
         std::ranges::all_of(paths, [&](const fs::path& p) { return core::coordinator::plan::at_or_below(p, root); });
}

}  // namespace

// Returns an empty element when no dialog is open. That is what lets the card dereference
// transfer_dialog without a check of its own.
AnyElement UiRoot::transfer_dialog_overlay(Window& window) {
  // The keys closed the dialog: its state goes with it.
  if (transfer_dialog && !dialogs.transfer_confirmation) transfer_dialog.reset();
  if (!transfer_dialog) return {};
  return transfer_dialog_card(window);
}

// First settles what this frame knows (the typed re-plan, the counts, the kind of tab), then adds
// the sections from top to bottom and the footer last. Controls do not touch the card: their
// listeners write to the dialog, and the next frame reads it again. Call it only with a dialog
// open.
AnyElement UiRoot::transfer_dialog_card(Window& w) {
  const Theme& theme = theme::global(w.app()).active;
  const Rgba muted = theme.colors.muted_foreground;
  const Rgba warning = theme.colors.warning;
  const float zoom = effective_zoom();

  // Taken once for the whole frame, so the destination line, the counts and the confirming button
  // all speak of the same answer.
  const TypedAnswer typed = transfer_typed_plan();
  TransferDialog& d = *transfer_dialog;
  // Three cases follow from this. Null means there is no typed result: nothing has settled yet, or
  // the text is still the seed. A result holding an error means the destination cannot be used. A
  // result holding a value is a new plan, and only then is replanned true.
  const auto* result = typed.result();
  const bool replanned = result && *result;
  // An explorer job takes the new plan's counts once there is one. Otherwise the dialog's own
  // plans are added up, so a comparison's counts stay as they were while a destination is typed.
  const PlanCounts counts =
      d.explorer_job && replanned ? (*result)->plan.counts : transfer_dialog::added_up(d.plans);
  const bool compare = compare_tabs.contains(d.tab);
  const bool moves = d.explorer_job && d.explorer_job->moves;
  // The order matters: replanned is only true when there is an outcome, so names_free is read
  // through a valid pointer.
  const bool free_names = d.explorer_job && !compare && replanned && typed.outcome->names_free;
  const auto [sources, destinations] = d.paths();
  // These are the unsaved files the plans themselves carry, told in section 12. The list fetched
  // next is a separate one, for the sources in section 11.
  size_t protected_count = 0;
  for (const JobPlan& p : d.plans) protected_count += p.unsaved.size();
  const std::vector<EditorFocus> unsaved = transfer_unsaved(typed);
  const transfer_dialog::Title title = transfer_dialog::title_of(d);
  // While a destination is being typed, the free space, the counts and the list of differing files
  // are left out, since they are held back by this flag. A typed version of the policy choice
  // takes their place.
  const bool field = d.destination_field.has_value();

  // Every listener finds the dialog first: a frame can outlive it.
  const WeakEntity<UiRoot> self = weak_self;

  Div body = div().flex_col().gap(rems(0.75f));

  // A labelled row with its copy-path button.
  const auto row = [&](std::string label, std::string value, std::string key, std::vector<fs::path> paths) {
    // The key goes into the ids of both the row and its button, so each row on the card needs its
    // own: "from" gives transfer-dialog-row-from and transfer-dialog-copy-from.
    Div r = div().id(ElementId(fmt::format("transfer-dialog-row-{}", key))).flex().items_center().gap(px(6));
    r.child(div().w(px(40 * zoom)).flex_none().text_color(muted).child(std::move(label)));
    // A minimum width of zero lets a long value shrink and be truncated; without it the text could
    // push the copy button out of the row.
    r.child(div().flex_1().min_w(px(0)).truncate().child(std::move(value)));
    r.child(icon_action(theme, ElementId(fmt::format("transfer-dialog-copy-{}", key)), "icons/copy.svg", "Copy Path",
                        [self, paths = std::move(paths)] {
                          auto root = self.upgrade();
                          if (!root || !root->get().transfer_dialog) return;
                          std::string text;
                          // The full paths are copied, one per line with no newline at the end,
                          // while the row shows only their description. The listener owns its copy
                          // of the list because the frame's local lists are gone by the time of a
                          // click.
                          for (const fs::path& p : paths) text += (text.empty() ? "" : "\n") + p.string();
                          root->get().app_->platform().write_to_clipboard(ClipboardItem{text, {}});
                        }));
    return r;
  };

  // 2. From.
  body.child(row("From", transfer_dialog::describe(sources), "from", sources));

  // 3. To.
  if (field) {
    Div to = div().flex().items_center().gap(px(6));
    to.child(div().w(px(40 * zoom)).flex_none().text_color(muted).child("To"));
    to.child(div().flex_1().min_w(px(0)).child(d.destination_field->input.render(w, ElementId("transfer-dialog-to-field"))));
    body.child(std::move(to));
    // The indent is the label's width of 40 plus the gap of 6, so at zoom 1 the sentence starts
    // right under the field.
    Div said = div().id("transfer-dialog-to-says").pl(px(46 * zoom));
    if (!result) {
      // Before the first outcome there is no sentence to show, and the line stays empty.
      const std::string untouched = typed.outcome ? typed.outcome->untouched : std::string();
      said.text_color(muted).child(transfer_dialog::in_the_jobs_words(untouched, moves));
    } else if (!*result) {
      said.text_color(warning).child(transfer_dialog::in_the_jobs_words(result->error(), moves));
    } else {
      std::string s = transfer_dialog::in_the_jobs_words((*result)->reading.description, moves);
      // For a comparison, a destination outside both compared folders gets an extra note. One root
      // that holds every target is enough to leave the note out.
      if (compare) {
        std::vector<fs::path> targets;
        for (const auto& [from, to] : (*result)->reading.pairs) targets.push_back(to);
        // The find cannot miss: compare was read from the same map earlier in this frame. The
        // handle and its snapshot can both be missing, though, and then no note is added.
        auto it = compare_tabs.find(d.tab);
        const auto snap = it->second.handle ? it->second.handle->snapshot() : nullptr;
        if (snap && !all_under(targets, snap->places[0].root) && !all_under(targets, snap->places[1].root))
          s += ". It will not appear in this comparison";
      }
      // The full stop comes last, so that the note can continue the sentence.
      said.text_color(muted).child(s + ".");
    }
    body.child(std::move(said));
  } else if (!destinations.empty()) {
    Div to = row("To", transfer_dialog::describe(destinations), "to", destinations);
    // A sync gets no pencil: its destination cannot be changed from this row.
    if (d.kind != TransferKind::Syncing)
      to.child(icon_action(theme, "transfer-dialog-edit-to", "icons/pencil.svg", "Copy somewhere else…", [self] {
        if (auto r = self.upgrade(); r && r->get().transfer_dialog) r->get().transfer_edit_to();
      }));
    body.child(std::move(to));
  }

  // 4. Summary.
  {
    // An explorer job names only what it has, and gives a size only when no folders are among its
    // items: 2 files and 1 folder read "2 files · 1 folder". Other jobs name the files even at 0
    // and end with the size.
    std::vector<std::string> parts;
    if (counts.files != 0 || !d.explorer_job) parts.push_back(plural(counts.files, "file", "files"));
    if (counts.folders != 0) parts.push_back(plural(counts.folders, "folder", "folders"));
    if (!d.explorer_job || counts.folders == 0) parts.push_back(transfers::size_text(counts.bytes));
    // With neither files nor folders, the size would be left standing alone as "0 bytes", so it is
    // dropped as well.
    if (d.explorer_job && counts.files == 0 && counts.folders == 0) parts.clear();
    std::string s = joined(parts, " · ");
    if (!counts.complete) s += " so far — the folders are still being listed";
    if (!parts.empty() || !counts.complete) body.child(line(muted, s).id("transfer-dialog-summary"));
  }

  // 5. Free space.
  if (!field && d.room) {
    body.child(line(muted, fmt::format("{} free on the destination{}", transfers::size_text(d.room->free),
                                       d.room->same_volume ? " · the same volume" : ""))
                   .id("transfer-dialog-room"));
    // Bytes equal to the free space still count as fitting. On the same volume no warning is
    // given, whatever the numbers.
    if (d.room->free < counts.bytes && !d.room->same_volume)
      body.child(line(warning, fmt::format("This may not fit: {} to copy, {} free.", transfers::size_text(counts.bytes),
                                           transfers::size_text(d.room->free)))
                     .id("transfer-dialog-fit"));
  }

  // 6. Counts.
  if (!field && counts.files > 1 && d.kind != TransferKind::Deleting) {
    std::vector<std::string> parts;
    if (counts.new_) parts.push_back(fmt::format("{} new", transfers::grouped(counts.new_)));
    if (counts.replaced) parts.push_back(fmt::format("{} differ", transfers::grouped(counts.replaced)));
    if (counts.same) parts.push_back(fmt::format("{} already the same, not copied", transfers::grouped(counts.same)));
    if (!parts.empty()) body.child(line(muted, joined(parts, " · ")).id("transfer-dialog-counts"));
  }

  // Shared by both policy lists, the planned one and the typed one. It only writes the field; the
  // refresh comes from the radio's own listener.
  const auto set_existing = [self](Existing e) {
    auto r = self.upgrade();
    if (r && r->get().transfer_dialog) r->get().transfer_dialog->existing = e;
  };

  // 7. What differs at the destination.
  const std::string to_word(side_word_lower(d.destination_side));
  // A mirror replaces what differs without asking, so this is a statement and not a choice. With
  // nothing to replace it says nothing.
  if (!field && d.kind == TransferKind::Syncing && d.mirror) {
    if (counts.replaced == 1)
      body.child(line(theme.colors.foreground, "1 file differs at the destination and will be replaced."));
    else if (counts.replaced > 1)
      body.child(line(theme.colors.foreground, fmt::format("{} files differ at the destination and will be replaced.",
                                                           transfers::grouped(counts.replaced))));
  } else if (!field && (d.kind == TransferKind::Copying || d.kind == TransferKind::Syncing) && counts.replaced != 0) {
    std::string heading;
    std::vector<Choice> choices;
    // With one file in all, that file is the one that differs. "Replace the older ones" would then
    // only repeat one of the other two answers, so two choices are enough, and the heading says
    // when the file at the destination is the newer one.
    if (counts.files == 1) {
      heading = counts.newer ? fmt::format("The file on the {} differs, and is the newer one.", to_word)
                             : fmt::format("The file on the {} differs.", to_word);
      choices = {{Existing::ReplaceAll, ElementId("transfer-dialog-existing-choice", 0), "Replace it"},
                 {Existing::KeepExisting, ElementId("transfer-dialog-existing-choice", 1), "Keep it"}};
    } else {
      heading = counts.replaced == 1 ? std::string("1 file differs at the destination:")
                                     : fmt::format("{} files differ at the destination:", transfers::grouped(counts.replaced));
      // The ids are numbered by position: KeepExisting is 1 in the short list above and 2 here.
      // The middle label gives the number of newer files only when there are some.
      choices = {{Existing::ReplaceAll, ElementId("transfer-dialog-existing-choice", 0), "Replace all"},
                 {Existing::ReplaceOlder, ElementId("transfer-dialog-existing-choice", 1),
                  counts.newer ? fmt::format("Replace the older ones, keep the newer ({} newer on the {})",
                                             transfers::grouped(counts.newer), to_word)
                               : std::string("Replace the older ones, keep the newer")},
                 {Existing::KeepExisting, ElementId("transfer-dialog-existing-choice", 2),
                  "Keep them all, copy only what is missing"}};
    }
    body.child(div().id("transfer-dialog-existing-heading").child(heading));
    body.child(radios(theme, "transfer-dialog-existing", choices, d.existing, false, set_existing));
  } else if (field) {
    // When the new plan finds none of the names taken, the radios below are shown disabled. The
    // chosen policy stays in the dialog and can be changed again once another destination is
    // typed.
    body.child(line(muted, free_names ? "Nothing there has these names: nothing will be replaced."
                                      : "If files are already there and differ:")
                   .id("transfer-dialog-existing-heading"));
    std::vector<Choice> choices;
    if (!compare) {
      // The example name is made by the naming code itself, so the label follows if the pattern is
      // changed there.
      const core::transfer::CopyNaming naming{core::transfer::CopyNaming::ParenCopy};
      choices.push_back({Existing::KeepBoth, "transfer-dialog-typed-keep-both",
                         fmt::format("Keep both, the new ones named like “{}”", naming.name("report.txt", 1, false))});
    }
    // These ids are named after the choice and not its position, because "Keep both" is missing in
    // a comparison and the positions shift by one.
    choices.push_back({Existing::ReplaceAll, "transfer-dialog-typed-replace", "Replace them"});
    choices.push_back({Existing::ReplaceOlder, "transfer-dialog-typed-older", "Replace the older ones, keep the newer"});
    choices.push_back({Existing::KeepExisting, "transfer-dialog-typed-keep", "Keep them, copy only what is missing"});
    body.child(radios(theme, "transfer-dialog-existing-typed", choices, d.existing, free_names, set_existing));
  }

  // Serves both the mirror's choice and the delete's, which write the same field.
  const auto set_permanently = [self](bool on) {
    auto r = self.upgrade();
    if (r && r->get().transfer_dialog) r->get().transfer_dialog->permanently = on;
  };

  // 8. What a mirror removes.
  if (d.kind == TransferKind::Syncing && d.mirror) {
    // Counts what exists only on the destination side. The warning is shown even at 0, so the user
    // can read that the mirror will remove nothing.
    const uint64_t n = counts.extras;
    body.child(line(warning, n == 0   ? fmt::format("Nothing exists only on the {}: nothing will be removed.", to_word)
                             : n == 1 ? fmt::format("1 item exists only on the {} and will be removed.", to_word)
                                      : fmt::format("{} items exist only on the {} and will be removed.",
                                                    transfers::grouped(n), to_word))
                   .id("transfer-dialog-removes"));
    if (n != 0) {
      // Without a Trash there is nothing to choose: the card says so and leaves the permanently
      // field alone.
      if (d.destination_has_trash)
        body.child(bool_radios(theme, "transfer-dialog-mirror-fate", "transfer-dialog-mirror-trash", "Move them to the Trash",
                               "transfer-dialog-mirror-permanently", "Delete them permanently (cannot be undone)",
                               d.permanently, set_permanently));
      else
        body.child(line(warning, "There is no Trash there: this cannot be undone.").id("transfer-dialog-no-trash"));
    }
  }

  // 9. Delete fate.
  if (d.kind == TransferKind::Deleting) {
    // The choice is offered only when trash_everywhere is set. False is the first radio, so an
    // untouched dialog shows "Move to the Trash" as chosen.
    if (d.trash_everywhere)
      body.child(bool_radios(theme, "transfer-dialog-fate", "transfer-dialog-trash", "Move to the Trash",
                             "transfer-dialog-permanently", "Delete permanently (cannot be undone)", d.permanently,
                             set_permanently));
    else
      body.child(line(warning, "There is no Trash here: this cannot be undone.").id("transfer-dialog-no-trash"));
  }

  // 10. Verify.
  if (d.kind != TransferKind::Deleting)
    body.child(div()
                   .tooltip([](Window& w) {
                     return into_any(tooltip_content(
                         w, "Reads each copied file back from the destination and compares it with its source. Slower; a "
                            "file that does not match is not kept."));
                   })
                   .child(checkbox(w, "transfer-dialog-verify", d.verify, "Verify after copy",
                                   [self](bool on, Window& w) {
                                     // The checkbox's listener has to refresh the window itself;
                                     // for radios that is done inside radios().
                                     auto r = self.upgrade();
                                     if (!r || !r->get().transfer_dialog) return;
                                     r->get().transfer_dialog->verify = on;
                                     w.refresh();
                                   })));

  // 11. Unsaved sources.
  if (!unsaved.empty()) {
    // Only a plain copy lets the user save first. For other kinds the card just says that the last
    // saved version is what gets copied.
    if (d.kind != TransferKind::Copying) {
      body.child(line(warning, fmt::format("{} will be copied as last saved.", unsaved_words(unsaved.size())))
                     .id("transfer-dialog-unsaved"));
    } else {
      body.child(line(warning, unsaved.size() == 1
                                   ? std::string("1 file has unsaved changes:")
                                   : fmt::format("{} files have unsaved changes:", transfers::grouped(unsaved.size())))
                     .id("transfer-dialog-unsaved"));
      // The bool is turned round on its way in and out: bool_radios selects the second radio for
      // true, but save_first belongs to the first. With save_first true the value passed is false,
      // and "Save and copy" is selected.
      body.child(bool_radios(theme, "transfer-dialog-unsaved-choice", "transfer-dialog-save-and-copy", "Save and copy",
                             "transfer-dialog-copy-saved", "Copy the saved version", !d.save_first,
                             [self](bool saved_version) {
                               auto r = self.upgrade();
                               if (r && r->get().transfer_dialog) r->get().transfer_dialog->save_first = !saved_version;
                             }));
    }
  }

  // 12. Unsaved files at the destination.
  const bool nothing_deleted = !d.plans.empty() && std::ranges::all_of(d.plans, [](const JobPlan& p) {
    return p.deletes_nothing();
  });
  if (protected_count != 0) {
    if (d.kind == TransferKind::Deleting) {
      std::string s;
      // When the job still deletes something, the sentence follows the checkbox below it. When the
      // unsaved files are all there is, it only states that they have changes, and the footer
      // holds the button until they are discarded.
      if (!nothing_deleted)
        s = unsaved_words(protected_count) + (d.discard_unsaved ? " will be deleted too." : " will not be deleted.");
      else
        s = protected_count == 1 ? std::string("The file has unsaved changes.")
                                 : fmt::format("The {} files have unsaved changes.", transfers::grouped(protected_count));
      body.child(line(warning, s).id("transfer-dialog-protected"));
      body.child(checkbox(w, "transfer-dialog-discard", d.discard_unsaved,
                          protected_count == 1 ? "Discard its unsaved changes" : "Discard their unsaved changes",
                          [self](bool on, Window& w) {
                            auto r = self.upgrade();
                            if (!r || !r->get().transfer_dialog) return;
                            r->get().transfer_dialog->discard_unsaved = on;
                            w.refresh();
                          }));
    } else {
      // Outside a delete there is no way to discard: the files are left alone, and a mirror says
      // that it will not remove them either.
      body.child(line(warning, fmt::format("{} will not be {}.", unsaved_words(protected_count),
                                           d.kind == TransferKind::Syncing && d.mirror ? "replaced or removed" : "replaced"))
                     .id("transfer-dialog-protected"));
    }
  }

  // 13. Footer. A re-plan still being made holds the confirmation back.
  const bool blocked = (d.kind == TransferKind::Deleting && !d.discard_unsaved && nothing_deleted) || typed.pending;
  std::vector<AnyElement> buttons;
  buttons.push_back(modal_card::button(w, "transfer-dialog-cancel", "Cancel", ButtonVariant::Secondary,
                                       [self] {
                                         if (auto r = self.upgrade(); r && r->get().transfer_dialog)
                                           r->get().transfer_dialog_cancel();
                                       }));
  // Only this button takes the blocked flag, so the dialog can still be cancelled while a re-plan
  // is being made.
  buttons.push_back(modal_card::button(w, "transfer-dialog-confirm", title.confirm,
                                       title.destructive ? ButtonVariant::Danger : ButtonVariant::Primary,
                                       [self] {
                                         if (auto r = self.upgrade(); r && r->get().transfer_dialog)
                                           r->get().transfer_dialog_confirm();
                                       },
                                       blocked));
  body.child(modal_card::button_row("transfer-dialog-buttons", std::move(buttons), rems(0.5f)));

  // The frame's own close action takes the same path as the Cancel button, so both ways out leave
  // the same state behind.
  return modal_card::frame(theme, {"transfer-dialog-card", 520 * zoom, rems(1), rems(0.75f)}, title.title,
                           std::move(body), [self] {
                             if (auto r = self.upgrade(); r && r->get().transfer_dialog) r->get().transfer_dialog_cancel();
                           });
}

}  // namespace quibra::ui
