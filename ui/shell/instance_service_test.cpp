// Requests of other processes through the instance service: real sockets,
// the real shell on the test platform, the interface thread pumped by the
// test, so a request is carried out only when the test lets it.
#include "ui/shell/instance_service.h"

#include <atomic>
#include <future>
#include <thread>

#include "ipc/client.h"
#include "ipc/endpoint.h"
#include "ui/shell/pick_panel.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
namespace pr = ipc::protocol;
using ipc::client::Accepted;
using ipc::client::HandOff;
using ipc::client::Rejected;
using ipc::protocol::Verdict;
using testing::ShellTest;

// Far beyond any load: a slow interface thread must not run into the
// service's limits or the client's budget unless a test sets them.
constexpr std::chrono::seconds kPatience{60};
const ipc::server::Limits kPatientLimits{.read = kPatience, .answer = kPatience};

// Each test opens its shell with install(), then starts the service with serve() or listen().
// Clients run on threads of their own, while the interface thread runs only inside pump() or where
// a test calls run_until_idle(), so a request stays queued until one of these happens.
class InstanceService_ : public ShellTest {
 protected:
  // Storing an empty global drops the running service and with it the accept thread, before the
  // base fixture takes down the application. The check covers a test that ends without an
  // application.
  void TearDown() override {
    if (application) application->app().set_global(InstanceServiceGlobal{});
    ShellTest::TearDown();
  }
  // The endpoint is stored before the bind because client() connects through this same member. The
  // bind result has two layers, an error outside and an empty result inside; either one fails the
  // expectation and yields no listener.
  std::optional<ipc::server::InstanceListener> listen() {
    auto e = ipc::endpoint::Endpoint::for_scope_in(dir / "run", "test");
    EXPECT_TRUE(e) << e.error().message;
    if (!e) return std::nullopt;
    endpoint = *e;
    auto bound = ipc::server::bind(endpoint);
    EXPECT_TRUE(bound && *bound);
    if (!bound || !*bound) return std::nullopt;
    return std::move(**bound);
  }
  void serve(ipc::server::Limits limits = kPatientLimits) {
    auto listener = listen();
    ASSERT_TRUE(listener);
    serve_instance_requests(shell->get(), std::move(*listener), limits);
  }
  // The sides of the open pick window; none without one.
  std::optional<pick_panel::Sides> picked() {
    // Null until the application holds a pick panel state, and the state alone does not mean an
    // open window, hence both checks.
    auto* state = application->app().global<pick_panel::PickPanelState>();
    if (!state || !state->open) return std::nullopt;
    return state->open->second->sides;
  }
  // The budget is 2 * 60 = 120 s, twice the 60 s answer limit of the service, so the service's own
  // refusal comes in before the client gives up. The frame is copied into the thread, but the
  // endpoint is read through this, so the fixture has to outlive the future.
  std::future<HandOff> client(pr::RequestFrame frame) {
    return std::async(std::launch::async, [this, frame] {
      return ipc::client::hand_off(endpoint, frame, 2 * kPatience);
    });
  }
  // Runs the interface thread until the client's answer is in.
  template <class T>
  T pump(std::future<T> answer) {
    // 3 * 60 = 180 s, beyond the 120 s budget of a hand-off, so a client that merely runs out of
    // budget still delivers its result here.
    auto until = std::chrono::steady_clock::now() + 3 * kPatience;
    // Waiting and pumping take turns: the answer needs the interface thread, which is this one, so
    // a plain get() would block the very work it waits for.
    while (answer.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
      platform.run_until_idle();
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "no answer within " << (3 * kPatience).count() << " s";
        break;
      }
    }
    // Also reached after the deadline; get() then blocks until the client's thread returns.
    return answer.get();
  }
  HandOff send(pr::RequestFrame frame) { return pump(client(std::move(frame))); }
  // A refusal becomes nullopt, which differs from session 0, the number given to requests that
  // open no session.
  static std::optional<uint64_t> accepted(const HandOff& h) {
    auto* a = std::get_if<Accepted>(&h);
    return a ? std::optional(a->session) : std::nullopt;
  }
  // The sides are the folders "<name>-l" and "<name>-r". Using one name twice gives the same
  // comparison, which the test with two waiting clients relies on.
  pr::RequestFrame compare_frame(const std::string& name, bool wait = false, bool new_window = false) {
    return {pr::Compare{folder(name + "-l").string(), folder(name + "-r").string()}, wait, new_window};
  }
  // Dereferences without a check, so the window must still be open.
  UiRoot& root_of(toolkit::WindowId id) { return shell->get().root_of(id)->get(); }

  ipc::endpoint::Endpoint endpoint;
};

// The two refusals come from different depths: the pick is turned down in
// carry_out_instance_request before any window is looked up, the explorer request only after
// dispatch_instance_request has routed it to a window.
TEST_F(InstanceService_, RefusalsAreReasonTwoWithTheirTextAndOpenNothing) {
  install();
  auto root = open();
  serve();
  struct Case {
    const char* name;
    pr::RequestFrame frame;
    const char* text;
  } cases[] = {
      {"pick with wait", {pr::Paths{{"/a", "/b"}}, true, false}, kPickWaitRefused},
      {"explorer with wait", {pr::Explore{folder("e").string(), std::nullopt}, true, false}, kExplorerWaitRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOff h = send(c.frame);
    auto* rejected = std::get_if<Rejected>(&h);
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->reason, pr::reason::kCannot);
    EXPECT_EQ(rejected->message, c.text);
  }
  EXPECT_FALSE(picked()) << "no pick window for a refused pick";
  // The window still has the single tab it opened with, and no second window came up.
  EXPECT_EQ(root->state.tabs().tabs().size(), 1u);
  EXPECT_EQ(shell->get().windows.size(), 1u);
}

TEST_F(InstanceService_, APickIsAnsweredAndItsPathsReachThePickWindowAsSent) {
  install();
  open();
  serve();
  // The first pick skips the socket. The test holds the receiving end of the reply itself and can
  // look at the Accept as the service wrote it.
  auto [reply, from_ui] = base::reply_channel<ipc::server::Dispatch>();
  // The byte 0xff cannot occur in UTF-8, so any conversion to text on the way would change the
  // path; the space would show a split.
  const std::string odd = "/srv/b\xff/c d";
  carry_out_instance_request(InstanceRequest{{pr::Paths{{odd}}, false, false}, std::move(reply)}, *application);
  EXPECT_EQ(picked(), (pick_panel::Sides{odd, std::nullopt})) << "the bytes are a path, unchanged";
  auto got = from_ui.try_recv();
  ASSERT_TRUE(got);
  auto* a = std::get_if<ipc::server::Accept>(&*got);
  ASSERT_TRUE(a);
  // A pick has no tab to follow, so it is accepted with session 0, and without a wait there is no
  // verdict channel.
  EXPECT_EQ(a->session, 0u);
  EXPECT_FALSE(a->verdict);
  // Over the socket too: the next path fills the right side.
  EXPECT_EQ(accepted(send({pr::Paths{{"rel/x"}}, false, false})), 0u);
  // The left side from the first pick is kept, and the relative path is not resolved against any
  // folder.
  EXPECT_EQ(picked(), (pick_panel::Sides{odd, "rel/x"}));
}

TEST_F(InstanceService_, AComparisonGoesToTheLastActiveWindowUnlessANewOneIsAsked) {
  install();
  auto first = open();
  auto second = open();
  serve();
  // The user went back to the first window.
  platform_window(first.get()).simulate_active(false);
  // Going inactive and active again makes the first window the last active one, although the
  // second was opened later; the shell has noted it once the platform is idle.
  platform_window(first.get()).simulate_active(true);
  platform.run_until_idle();
  ASSERT_EQ(shell->get().active_window, first->window_id());

  // The comparison fills the empty tab of the first window instead of adding one, as the tab count
  // at the end confirms.
  EXPECT_EQ(accepted(send(compare_frame("one"))), 1u);
  EXPECT_EQ(first->state.tabs().active_tab().link, compare("one-l", "one-r"));
  EXPECT_TRUE(second->state.tabs().active_tab().is_empty());

  // new_window makes dispatch_instance_request pass over the active window. The session number
  // still counts on from 1 to 2, so it is not counted per window.
  EXPECT_EQ(accepted(send(compare_frame("two", false, true))), 2u);
  ASSERT_EQ(shell->get().windows.size(), 3u) << "a new window while two are open";
  UiRoot& third = root_of(shell->get().windows.back().window);
  EXPECT_EQ(third.state.tabs().active_tab().link, compare("two-l", "two-r"));
  EXPECT_EQ(first->state.tabs().tabs().size(), 1u);
}

// No open() here: the first ping finds no active window and has dispatch_instance_request open
// one.
TEST_F(InstanceService_, APingOpensNoLinkButAWindowWhenNoneIsLeft) {
  install();
  serve();
  ASSERT_TRUE(shell->get().windows.empty());
  EXPECT_EQ(accepted(send({pr::Ping{}, true, false})), 0u) << "nothing to wait for, even when asked";
  ASSERT_EQ(shell->get().windows.size(), 1u);
  UiRoot& root = root_of(shell->get().windows.front().window);
  ASSERT_EQ(root.state.tabs().tabs().size(), 1u);
  EXPECT_TRUE(root.state.tabs().active_tab().is_empty());
  // The second ping finds the window the first one opened, so the count stays at one.
  EXPECT_EQ(accepted(send({pr::Ping{}, false, false})), 0u);
  EXPECT_EQ(shell->get().windows.size(), 1u) << "the window is there now";
  EXPECT_TRUE(shell->get().waiters.empty());
}

TEST_F(InstanceService_, ARepositorySelectionThatIsNotUtf8OpensWithReplacementCharacters) {
  install();
  auto root = open();
  serve();
  fs::path repo = folder("repo");
  // Only the acceptance matters, so the optional is tested for a value and not for a session
  // number.
  EXPECT_TRUE(accepted(send({pr::Repo{repo.string(), "ma\xffin"}, false, false})));
  const app::QuibraURI& link = root->state.tabs().active_tab().link;
  auto* r = link.get<app::QuibraURI::Repo>();
  ASSERT_TRUE(r) << link.to_uri_string();
  EXPECT_EQ(r->path, repo);
  // The link names the work tree alone; the selection waits for the tab.
  EXPECT_FALSE(r->select);
  const app::TabId tab = root->state.tabs().active_tab().id;
  // The selection sits in one of two places, depending on whether the tab already has its
  // repository state: in that state, or among the bits kept for restoring it.
  const std::optional<std::string> queued = root->repository_tabs.contains(tab)
                                                ? root->repository_tabs.at(tab).pending_select
                                                : root->repository_restore_bits[tab].select;
  // The one invalid byte turns into one U+FFFD, and the letters around it stay.
  EXPECT_EQ(queued, "ma\uFFFDin");
}

TEST_F(InstanceService_, TwoClientsWaitingOnOneSessionBothHearItsEnd) {
  install();
  auto root = open();
  serve();
  HandOff a = send(compare_frame("same", true));
  HandOff b = send(compare_frame("same", true));
  auto* first = std::get_if<Accepted>(&a);
  auto* second = std::get_if<Accepted>(&b);
  ASSERT_TRUE(first && first->wait && second && second->wait);
  EXPECT_EQ(first->session, second->session) << "the same comparison, the same tab";
  EXPECT_EQ(root->state.tabs().tabs().size(), 1u);
  // wait_for_close blocks, so each wait gets its own thread and leaves this one free to run the
  // interface.
  auto wait = [](ipc::client::SessionWait w) {
    return std::async(std::launch::async, [w = std::move(w)]() mutable { return std::move(w).wait_for_close(); });
  };
  auto va = wait(std::move(*first->wait));
  auto vb = wait(std::move(*second->wait));
  // The tab runs its comparison; once that has its result, the tab closes.
  auto until = std::chrono::steady_clock::now() + kPatience;
  // The tab must have its final statuses before it closes, because the verdict expected below is
  // that of a finished comparison.
  for (;;) {
    platform.run_until_idle();
    auto it = root->compare_tabs.find(root->state.tabs().active_tab().id);
    if (it != root->compare_tabs.end() && it->second.handle && it->second.handle->snapshot()->statuses_final()) break;
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the comparison never finished";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A zero wait only looks at the future: timeout means the verdict has not been sent.
  EXPECT_EQ(va.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the tab is still open";
  ASSERT_TRUE(platform_window(root.get()).simulate_close_request());
  EXPECT_EQ(pump(std::move(va)), Verdict::NoDifferences) << "two folders with the same file";
  EXPECT_EQ(pump(std::move(vb)), Verdict::NoDifferences);
  EXPECT_TRUE(shell->get().waiters.empty());
}

TEST_F(InstanceService_, AnAnswerAfterTheClientGaveUpIsDroppedWithItsVerdictChannel) {
  install();
  auto root = open();
  // 200 ms is far below the client's 120 s, so it is the service that ends the wait, with
  // kNoAnswer.
  serve({.read = kPatience, .answer = std::chrono::milliseconds(200)});
  // The interface is busy: nothing runs it until the client has its answer.
  HandOff h = client(compare_frame("late", true)).get();
  auto* rejected = std::get_if<Rejected>(&h);
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->reason, pr::reason::kNoAnswer);
  // The request is still carried out when the interface gets to it.
  platform.run_until_idle();
  EXPECT_EQ(root->state.tabs().active_tab().link, compare("late-l", "late-r"));
  // The waiter was registered although its client had left; only its channel shows that nobody
  // listens.
  ASSERT_EQ(shell->get().waiters.size(), 1u);
  ASSERT_EQ(shell->get().waiters.begin()->second.size(), 1u);
  EXPECT_FALSE(shell->get().waiters.begin()->second.front().is_connected())
      << "the verdict receiver went with the dropped answer";
  ASSERT_TRUE(platform_window(root.get()).simulate_close_request());
  platform.run_until_idle();
  EXPECT_TRUE(shell->get().waiters.empty()) << "the skipped waiter is gone with its session";
}

// The names are queued as c, a, b, so an order by name would give a different result from the
// order of arrival.
TEST_F(InstanceService_, RequestsAreCarriedOutOneAtATimeInArrivalOrder) {
  install();
  auto root = open();
  // The service over a queue the test drains itself, so that every request
  // waits in it until all three have arrived.
  auto listener = listen();
  ASSERT_TRUE(listener);
  auto [tx, rx] = base::unbounded<InstanceRequest>();
  // RequestSender::send calls wake only after the request is in the queue, so a count of n means n
  // requests can be taken out.
  std::atomic<size_t> queued{0};
  auto service =
      InstanceService::start(std::move(*listener), RequestSender{std::move(tx), [&] { ++queued; }}, kPatientLimits);
  std::vector<std::future<HandOff>> clients;
  for (const char* name : {"c", "a", "b"}) {
    clients.push_back(client(compare_frame(name)));
    // The next client connects only once this one's request is queued.
    for (auto until = std::chrono::steady_clock::now() + kPatience; queued < clients.size();) {
      ASSERT_LT(std::chrono::steady_clock::now(), until);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  while (auto next = rx.try_recv()) carry_out_instance_request(std::move(*next), *application);
  std::vector<uint64_t> sessions;
  // A refusal becomes 0, which matches none of the expected sessions.
  for (auto& c : clients) sessions.push_back(accepted(pump(std::move(c))).value_or(0));
  EXPECT_EQ(sessions, (std::vector<uint64_t>{1, 2, 3}));
  std::vector<app::QuibraURI> links;
  for (const app::Tab& t : root->state.tabs().tabs()) links.push_back(t.link);
  // The first comparison takes the empty tab and the other two add theirs behind it, so the tab
  // order repeats the order of arrival.
  EXPECT_EQ(links, (std::vector<app::QuibraURI>{compare("c-l", "c-r"), compare("a-l", "a-r"), compare("b-l", "b-r")}));
}

}  // namespace
}  // namespace quibra::ui
