// The feedback dialog: a message and an optional address sent in the
// background, the outcome shown inline or as a notice, and the texts kept
// in the window until a send goes through.
#include <fstream>
#include <utility>

#include <fmt/format.h>

#include "app/settings_text.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/text_input.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/dialogs/feedback_dialog.h"
#include "ui/dialogs/dialog_utils.h"
#include "ui/frame/modal_card.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using namespace toolkit;
using app::FeedbackReadiness;

namespace {

constexpr std::string_view kFeedbackEmailPlaceholder = "Only if you would like a reply";
constexpr std::string_view kFeedbackMessagePlaceholder = "What went wrong, what is missing, what you think";

// Trims the message and puts the build line under a "-- " line, the usual mark of a mail
// signature, whose trailing space belongs to it. "  Hi " becomes "Hi", a blank line, "-- " and the
// build line.
std::string feedback_clipboard_text(std::string_view message) {
  return fmt::format("{}\n\n-- \n{}\n", app::settings::trim_white_space(message), app::Feedback::build_line());
}

}  // namespace

namespace feedback_dialog {

// Expects the host, the key and the CA file on the first three lines, in that order. If the file
// does not open or has fewer lines, the service is returned without a sender set here. The sender
// holds its own copy of the configuration and works out the endpoint at each call.
FeedbackService service_from_test_file(const std::string& path) {
  FeedbackService service;
  std::ifstream in(path);
  app::feedback::SenderConfig config;
  if (!std::getline(in, config.host) || !std::getline(in, config.key) || !std::getline(in, config.ca_file))
    return service;
  service.send = [config](const app::Feedback& f) {
    return app::feedback::send_blocking_with(config, app::feedback::endpoint_for(config.host), f);
  };
  return service;
}

}  // namespace feedback_dialog

// Does nothing when the form is already open, so that a second request cannot replace what is
// being typed with older saved texts. The fields start from the saved texts, or empty when there
// are none.
void UiRoot::open_feedback_dialog() {
  if (feedback_form) return;
  const SavedFeedback prefill = saved_feedback.value_or(SavedFeedback{});
  TextInput message({.multiline = true, .min_lines = 6, .max_lines = 14,
                     .placeholder = std::string(kFeedbackMessagePlaceholder)});
  message.set_text(prefill.message);
  TextInput email({.placeholder = std::string(kFeedbackEmailPlaceholder)});
  email.set_text(prefill.email);
  feedback_inputs[kFeedbackMessage] = message;
  feedback_inputs[kFeedbackEmail] = email;
  feedback_form.emplace();
  dialogs.feedback = true;
  Window& w = window();
  feedback_inputs[kFeedbackMessage].focus(w);
  refresh();
}

void UiRoot::close_feedback_dialog() {
  // The texts are saved only while a form is open. A call with no form, as after a successful
  // send, would otherwise bring back texts that had been dropped.
  if (feedback_form) {
    saved_feedback = SavedFeedback{feedback_inputs[kFeedbackEmail].text(), feedback_inputs[kFeedbackMessage].text()};
    // The fields let go of the keys with their dialog.
    for (const TextInput& input : feedback_inputs)
      if (input.focus_handle().is_focused(window())) window().blur();
  }
  feedback_form.reset();
  dialogs.feedback = false;
  refresh();
}

// Sends the current texts if the form is open, idle or failed, and ready. The outcome comes back
// through finish_feedback_send(), by which time the dialog may have been closed.
void UiRoot::submit_feedback() {
  if (!feedback_form || std::holds_alternative<FeedbackDialog::Sending>(feedback_form->status)) return;
  const std::string message = feedback_inputs[kFeedbackMessage].text();
  const std::string email = feedback_inputs[kFeedbackEmail].text();
  // The Send button is disabled on the same test, but as of the last frame drawn; this one judges
  // the texts as they are now.
  if (app::feedback::readiness(message, email) != FeedbackReadiness::Ready) return;
  // Set before the task starts, so that a second press is turned away by the first check above.
  feedback_form->status = FeedbackDialog::Sending{};
  refresh();
  app::Feedback record = app::Feedback::compose(message, email);
  // The background part works on its own copies of the sender and the record and touches no window
  // state. The completion holds only a weak reference, so if the window goes during the send, the
  // outcome is dropped.
  app_->executor()
      .background<std::expected<void, app::SendError>>(
          [send = shell.get().feedback_service.send, record = std::move(record)](const base::CancellationToken&) {
            return send(record);
          },
          [self = weak_self](std::expected<void, app::SendError> outcome) {
            if (auto root = self.upgrade()) root->get().finish_feedback_send(std::move(outcome));
          })
      .detach();
}

// A success closes the form if it is open and says thanks. A failure is shown inside an open form,
// where the texts stay for another try; with the form closed it becomes a notice that stays, since
// nothing else would show it.
void UiRoot::finish_feedback_send(std::expected<void, app::SendError> outcome) {
  const auto notice = [](std::string message, NoticeLevel level, bool sticky) {
    return Notice{.kind = NoticeKind::FeedbackForm, .message = std::move(message), .sticky = sticky, .level = level};
  };
  if (outcome) {
    if (feedback_form) {
      for (const TextInput& input : feedback_inputs)
        if (input.focus_handle().is_focused(window())) window().blur();
      feedback_form.reset();
      dialogs.feedback = false;
    }
    // Needed also when the dialog was closed during the send, because closing saved the texts.
    // Left there, they would fill the next form with a message already sent.
    saved_feedback.reset();
    notify_user(notice("Feedback sent. Thank you.", NoticeLevel::Done, false));
  } else if (feedback_form) {
    feedback_form->status = FeedbackDialog::Failed{outcome.error()};
  } else {
    notify_user(notice(fmt::format("{} Your message is still in the feedback form.", outcome.error().text()),
                       NoticeLevel::Error, true));
  }
  refresh();
}

// Rebuilt from the form's state on each frame; an empty element stands for a closed dialog. The
// readiness worked out here decides both the hint and whether Send is enabled.
AnyElement UiRoot::feedback_dialog(Window& w) {
  if (!feedback_form) return {};
  const Theme& theme = theme::global(w.app()).active;
  const ThemeColors& c = theme.colors;
  const float z = effective_zoom();
  const FeedbackDialog& form = *feedback_form;
  const bool sending = std::holds_alternative<FeedbackDialog::Sending>(form.status);
  TextInput& message = feedback_inputs[kFeedbackMessage];
  TextInput& email = feedback_inputs[kFeedbackEmail];
  const FeedbackReadiness ready = app::feedback::readiness(message.text(), email.text());

  const auto label = [&](ElementId id, std::string_view text) {
    return div().id(std::move(id)).text_size(rems(0.875f)).font_weight(500).child(std::string(text));
  };
  Div body = div().id("feedback-body").flex_col().gap(rems(0.5f));
  body.child(label("feedback-email-label", "Your email (optional)"));
  body.child(email.render(w, "feedback-email"));
  body.child(label("feedback-message-label", "Message"));
  body.child(message.render(w, "feedback-message"));
  body.child(div().id("feedback-sent-with").text_size(rems(0.8125f)).text_color(c.muted_foreground)
                 .child(fmt::format("Sent with your message: {}. Nothing else.", app::Feedback::build_line())));
  // Only these two results explain themselves. Any other unready one just leaves Send disabled, so
  // a form that has merely not been filled in gets no warning.
  const char* hint = ready == FeedbackReadiness::MessageTooLong ? "The message is too long to send."
                     : ready == FeedbackReadiness::BadEmail     ? "That does not look like an email address."
                                                                : nullptr;
  if (hint) body.child(div().id("feedback-hint").text_size(rems(0.8125f)).text_color(c.warning).child(hint));
  if (const auto* failed = std::get_if<FeedbackDialog::Failed>(&form.status)) {
    body.child(div().id("feedback-error").text_color(c.danger_background)
                   .child(fmt::format("{} Your message is still here.", failed->error.text())));
    Div row = div().id("feedback-fallback").flex_row().items_center().gap(rems(0.5f));
    // Reads the field at the moment of the press, so edits made after the failure are copied too.
    row.child(modal_card::button(w, "feedback-copy", "Copy Message", ButtonVariant::Secondary, [this] {
      app_->platform().write_to_clipboard(
          ClipboardItem{feedback_clipboard_text(feedback_inputs[kFeedbackMessage].text()), {}});
    }));
    const std::string& address = shell.get().feedback_service.support_email;
    if (!address.empty()) {
      row.child(div().child("and email"));
      // The capture copies the address, which is otherwise a reference into the shell's service,
      // so a later click does not depend on that string. The window's own native services are
      // preferred to the shell's.
      row.child(link(w, "feedback-mail", address, [this, address](Window&) {
        std::shared_ptr<NativeServices> services = native_services ? native_services : shell.get().native_services;
        if (services) (void)services->open_url("mailto:" + address);
      }));
    }
    body.child(std::move(row));
  }

  std::vector<AnyElement> buttons;
  buttons.push_back(modal_card::button(w, "feedback-close", "Close", ButtonVariant::Secondary,
                                       [this] { close_feedback_dialog(); }));
  buttons.push_back(modal_card::button(w, "feedback-send", sending ? "Sending\u2026" : "Send", ButtonVariant::Primary,
                                       [this] { submit_feedback(); }, sending || ready != FeedbackReadiness::Ready));
  Div panel = div().id("feedback-panel").flex_col().gap(rems(0.75f));
  panel.child(std::move(body));
  panel.child(modal_card::button_row("feedback-buttons", std::move(buttons), rems(0.5f)));
  // Enter outside the message area goes to it; inside, it breaks the line.
  panel.on_key_down([this](const KeyDownEvent& e, Window& w) {
    if (e.keystroke.key != "enter" || e.keystroke.modifiers.any()) return;
    // With the message focused the key passes on untouched, which leaves the line break to the
    // field.
    if (feedback_inputs[kFeedbackMessage].focus_handle().is_focused(w)) return;
    w.stop_propagation();
    feedback_inputs[kFeedbackMessage].focus(w);
    w.refresh();
  });

  // The buttons are part of the panel, so no footer is given. A press beside the card, Escape and
  // the Close button all end in close_feedback_dialog(), which keeps the texts. The width follows
  // the zoom: 480 becomes 720 at 1.5.
  return dialog_utils::dialog_frame(theme, {.id = "feedback-dialog",
                                            .width = 480 * z,
                                            .title = "Send Feedback",
                                            .body = into_any(std::move(panel)),
                                            .root = weak_self,
                                            .dismiss = [](UiRoot& r) { r.close_feedback_dialog(); },
                                            .focus = dialog_focus,
                                            .cancel = [self = weak_self](Window&) {
                                              if (auto r = self.upgrade()) r->get().close_feedback_dialog();
                                            }});
}

}  // namespace quibra::ui
