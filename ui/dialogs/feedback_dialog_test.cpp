// The feedback dialog on the headless shell, sending to a loopback HTTPS
// server: what a fresh and a reopened dialog hold, the hints and the Send
// button, and what each outcome leaves in the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/rand.h>

#include "app/test_server/https_test_server.h"
#include "ui/dialogs/dialog_testing.h"

namespace quibra::ui::testing {
namespace {

namespace fb = app::feedback;
using Status = FeedbackDialog;

// Drives the dialog by element id, simulated keys and direct text, while messages travel through
// the real blocking sender to the fixture's server. SetUp puts a service into the shell whose send
// first passes a gate, so a closed gate keeps a message in flight while the window goes on
// working. A test queues server replies before it presses Send, then waits for the form to vanish
// or for its status to become Failed. The key is 32 random bytes written as 64 hex digits, made
// anew for each test.
std::string feedback_test_key() {
  unsigned char raw[32];
  RAND_bytes(raw, sizeof raw);
  std::string key;
  for (unsigned char b : raw) key += fmt::format("{:02x}", b);
  return key;
}

class FeedbackDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    install();
    fb::SenderConfig config{.host = server.host(), .key = feedback_test_key(), .ca_file = server.ca_file()};
    // The send lambda takes this shared pointer and the config by value, so a send still running
    // leans on neither the fixture nor its members.
    auto gate = gate_;
    shell->get().feedback_service = FeedbackService{
        .send = [config, gate](const app::Feedback& f) {
          gate->pass();
          return fb::send_blocking_with(config, fb::endpoint_for(config.host), f);
        },
        .support_email = "help@example.org"};
    shell->get().native_services = services;
    root.emplace(open());
  }
  // The gate opens first, since a test that stopped early may have left a send waiting on it; the
  // window goes before the base class takes down what it runs on.
  void TearDown() override {
    gate_->set(true);
    root.reset();
    DialogTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  void frame() { DialogTest::frame(r()); }
  toolkit::TextInput& message() { return r().feedback_inputs[UiRoot::kFeedbackMessage]; }
  toolkit::TextInput& email() { return r().feedback_inputs[UiRoot::kFeedbackEmail]; }
  // The request is a flag that the next frame picks up. ASSERT_TRUE returns from this helper
  // alone, so the calling test runs on after a failure here.
  void open_dialog() {
    r().feedback_requested = true;
    frame();
    ASSERT_TRUE(r().feedback_form);
  }
  void click_id(const std::string& id) {
    click(r(), path_of(r(), id));
    frame();
  }
  // The fields as the user left them, drawn.
  void fill(const std::string& text, const std::string& address = "") {
    message().set_text(text);
    email().set_text(address);
    frame();
  }
  // The dialog's status; Editing once it is gone, which no wait here wants.
  std::variant<Status::Editing, Status::Sending, Status::Failed> failed_or_gone() {
    // A send that goes through removes the form, so it is tested before its status is read; a test
    // waiting for Failed then times out instead of reading through nothing.
    if (!r().feedback_form) return Status::Editing{};
    return r().feedback_form->status;
  }
  // Reads the form unchecked: call it only while the dialog is open.
  bool sending() const { return std::holds_alternative<Status::Sending>(root->get().feedback_form->status); }
  // The last toast's text, level and stickiness.
  const toolkit::Notification* last_toast() {
    // The pointer returned below points into the window's own list, so use it before another toast
    // comes or goes.
    frame();
    const auto& entries = r().notifications.list().entries();
    return entries.empty() ? nullptr : &entries.back().notification;
  }

  quibra::testing::HttpsTestServer server;
  std::shared_ptr<HeldGate> gate_ = std::make_shared<HeldGate>();
  std::shared_ptr<toolkit::TestNativeServices> services = std::make_shared<toolkit::TestNativeServices>();
  std::optional<toolkit::Entity<UiRoot>> root;
};

TEST_F(FeedbackDialogTest, AFreshDialogIsEmptyAndASecondRequestChangesNothing) {
  open_dialog();
  EXPECT_EQ(message().text(), "");
  EXPECT_EQ(email().text(), "");
  EXPECT_TRUE(painted(r(), "Send Feedback"));
  EXPECT_TRUE(painted(r(), "Only if you would like a reply"));
  EXPECT_TRUE(painted(r(), "What went wrong, what is missing, what you think"));
  EXPECT_TRUE(painted(r(), "Sent with your message: " + app::Feedback::build_line() + ". Nothing else."));
  EXPECT_TRUE(message().focus_handle().is_focused(r().window())) << "the caret starts in the message";
  EXPECT_TRUE(r().dialogs.feedback);

  message().set_text("half written");
  r().feedback_requested = true;
  frame();
  EXPECT_EQ(message().text(), "half written") << "an open dialog is not opened again";
}

TEST_F(FeedbackDialogTest, TheHintAndTheSendButtonFollowTheFields) {
  struct Case {
    const char* name;
    std::string message, email;
    const char* hint;  // none shown: nullptr
    bool sends;
  };
  const Case cases[] = {
      {"empty message", "", "", nullptr, false},
      {"spaces only", "   \n", "a@b.c", nullptr, false},
      {"too long", std::string(10'001, 'x'), "", "The message is too long to send.", false},
      {"bad address", "hello", "not an address", "That does not look like an email address.", false},
      {"address of spaces", "hello", "    ", nullptr, true},
  };
  open_dialog();
  size_t sent = 0;
  // The rows share one window: a row that cannot send leaves its dialog open for the next to
  // overwrite, and one that sends has to open a new one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    message().set_text(c.message);
    email().set_text(c.email);
    frame();
    EXPECT_EQ(shows(r(), "feedback-hint"), c.hint != nullptr);
    if (c.hint) EXPECT_TRUE(painted(r(), c.hint));
    // Clicked for every row, since a disabled button must take the click without starting a send.
    click_id("feedback-send");
    if (!c.sends) {
      EXPECT_FALSE(sending()) << "Send is disabled";
      continue;
    }
    ASSERT_TRUE(wait([&] { return !r().feedback_form; }));
    ++sent;
    // Only the last row sends, so the server has seen exactly one request here; a message slipping
    // out of an earlier row would make it two.
    EXPECT_EQ(server.requests().size(), sent);
    // An address of four spaces counts as none, and the body then leaves the field out.
    EXPECT_EQ(server.requests().back().body.find("email"), std::string::npos);
    open_dialog();
  }
}

TEST_F(FeedbackDialogTest, ClosedTextComesBackUntilASendGoesThrough) {
  open_dialog();
  fill("  the scan stops  ", "me@example.org");
  click_id("feedback-close");
  EXPECT_FALSE(r().feedback_form);
  EXPECT_FALSE(r().dialogs.feedback);
  open_dialog();
  // Kept exactly as typed, outer spaces included; the trimming checked below belongs to the
  // message sent.
  EXPECT_EQ(message().text(), "  the scan stops  ");
  EXPECT_EQ(email().text(), "me@example.org");

  // Held so that the Sending state lasts long enough to be drawn and checked.
  gate_->set(false);
  click_id("feedback-send");
  ASSERT_TRUE(r().feedback_form);
  EXPECT_TRUE(sending());
  EXPECT_TRUE(painted(r(), "Sending\u2026"));
  gate_->set(true);
  ASSERT_TRUE(wait([&] { return !r().feedback_form; }));
  // A success drops the saved text too, which is why the dialog reopened at the end is empty.
  EXPECT_FALSE(r().saved_feedback);
  const toolkit::Notification* toast = last_toast();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->message, "Feedback sent. Thank you.");
  EXPECT_TRUE(toast->autohide);
  const auto body = base::json::parse(server.requests().back().body);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->find("message")->text(), "the scan stops");
  EXPECT_EQ(body->find("email")->text(), "me@example.org");

  open_dialog();
  EXPECT_EQ(message().text(), "");
  EXPECT_EQ(email().text(), "");
}

TEST_F(FeedbackDialogTest, AFailureKeepsTheTextAndOffersTheOtherWays) {
  // One scripted reply: the first Send meets the 500 and the second, at the end, is accepted.
  server.script({{500, ""}});
  open_dialog();
  fill("\n  it crashed \n", "me@example.org");
  click_id("feedback-send");
  ASSERT_TRUE(wait([&] { return std::holds_alternative<Status::Failed>(failed_or_gone()); }));
  frame();
  EXPECT_TRUE(painted(r(), "The feedback service refused the message (500). Your message is still here."));
  EXPECT_EQ(message().text(), "\n  it crashed \n");
  EXPECT_EQ(email().text(), "me@example.org");
  EXPECT_TRUE(painted(r(), "and email"));

  click_id("feedback-copy");
  ASSERT_TRUE(platform.clipboard());
  // The copy holds the trimmed message, whereas the field keeps its line breaks and spaces.
  EXPECT_EQ(platform.clipboard()->text, "it crashed\n\n-- \n" + app::Feedback::build_line() + "\n");
  click_id("feedback-mail");
  EXPECT_THAT(services->opened_urls, ::testing::ElementsAre("mailto:help@example.org"));

  // The next Send drops the failure; this one goes through.
  click_id("feedback-send");
  EXPECT_FALSE(shows(r(), "feedback-error"));
  ASSERT_TRUE(wait([&] { return !r().feedback_form; }));
}

TEST_F(FeedbackDialogTest, WithoutASupportAddressThereIsNoMailLink) {
  shell->get().feedback_service.support_email.clear();
  server.script({{429, ""}});
  open_dialog();
  fill("hello");
  click_id("feedback-send");
  ASSERT_TRUE(wait([&] { return std::holds_alternative<Status::Failed>(failed_or_gone()); }));
  frame();
  EXPECT_TRUE(painted(r(), "The feedback service is not taking more messages today. Your message is still here."));
  EXPECT_TRUE(shows(r(), "feedback-copy"));
  EXPECT_FALSE(shows(r(), "feedback-mail"));
}

TEST_F(FeedbackDialogTest, ClosingDuringASendThatFailsLeavesAStickyNoticeAndTheText) {
  server.script({{413, ""}});
  gate_->set(false);
  open_dialog();
  fill("too big");
  click_id("feedback-send");
  // Waits until the send has reached the gate, so the close below surely happens during a send.
  ASSERT_TRUE(wait([&] { return gate_->count() == 1; }));
  click_id("feedback-close");
  EXPECT_EQ(r().saved_feedback, (SavedFeedback{"", "too big"}));
  gate_->set(true);
  ASSERT_TRUE(wait([&] {
    const toolkit::Notification* t = last_toast();
    return t && t->message.find("feedback form") != std::string::npos;
  }));
  // Looked up again, because the pointer seen inside the wait may be out of date.
  const toolkit::Notification* toast = last_toast();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->message, "The feedback service refused the message (413). Your message is still in the feedback form.");
  EXPECT_FALSE(toast->autohide) << "it stays until dismissed";
  EXPECT_FALSE(r().feedback_form) << "the failure opens nothing";
  open_dialog();
  EXPECT_EQ(message().text(), "too big");
}

TEST_F(FeedbackDialogTest, EnterMovesToTheMessageAndEscapeClosesKeepingBoth) {
  open_dialog();
  email().focus(r().window());
  frame();
  platform_window(r()).simulate_ime_commit("me@x.o");
  platform_window(r()).simulate_keystroke("enter");
  frame();
  EXPECT_EQ(email().text(), "me@x.o");
  EXPECT_TRUE(message().focus_handle().is_focused(r().window()));
  platform_window(r()).simulate_ime_commit("hi");
  // Enter acts by field: in the address it moves the focus, here it adds a line break to the text.
  platform_window(r()).simulate_keystroke("enter");
  platform_window(r()).simulate_ime_commit("yo");
  frame();
  EXPECT_EQ(message().text(), "hi\nyo") << "Enter inside the message breaks the line";
  platform_window(r()).simulate_keystroke("escape");
  frame();
  EXPECT_FALSE(r().feedback_form);
  EXPECT_EQ(r().saved_feedback, (SavedFeedback{"me@x.o", "hi\nyo"}));
}

}  // namespace
}  // namespace quibra::ui::testing
