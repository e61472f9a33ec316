// Requests of other processes over real sockets, the session ids reported
// for tabs, and the verdicts waiting clients get as tabs and windows go.
#include <thread>
#include <future>

#include "ipc/client.h"
#include "ipc/endpoint.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using core::coordinator::snapshot::LoadProgress;
using core::coordinator::snapshot::SessionSnapshot;
using core::model::PairStatus;
using ipc::protocol::Verdict;
using testing::ShellTest;

namespace pr = ipc::protocol;

// A loaded snapshot with these pair statuses; final unless told otherwise.
SessionSnapshot ids_loaded(std::vector<PairStatus> files, std::vector<PairStatus> folders, bool final = true) {
  auto statuses = std::make_shared<core::align::SessionStatuses>();
  statuses->files = base::ChunkedTable<PairStatus>(std::move(files));
  statuses->folders = base::ChunkedTable<PairStatus>(std::move(folders));
  SessionSnapshot s = SessionSnapshot::initial();
  s.load.value = LoadProgress::Ready{std::make_shared<const core::model::Session>(), std::move(statuses)};
  s.scan_done = final;
  return s;
}

std::optional<Verdict> received(base::Receiver<Verdict>& rx) {
  auto v = rx.try_recv();
  return v ? std::optional(*v) : std::nullopt;
}

TEST(VerdictOf, ComesFromFinalStatusesOnly) {
  SessionSnapshot failed = SessionSnapshot::initial();
  failed.load.value = LoadProgress::Failed{std::make_shared<const std::string>("gone")};
  struct Case {
    const char* name;
    SessionSnapshot snapshot;
    Verdict want;
  } cases[] = {
      {"loading", SessionSnapshot::initial(), Verdict::NoResult},
      {"failed", failed, Verdict::NoResult},
      {"not complete", ids_loaded({PairStatus::Identical}, {PairStatus::Identical}, false), Verdict::NoResult},
      {"complete, all identical", ids_loaded({PairStatus::Identical, PairStatus::Identical}, {PairStatus::Identical}),
       Verdict::NoDifferences},
      {"complete, no pairs", ids_loaded({}, {}), Verdict::NoDifferences},
      {"one folder pair differs", ids_loaded({PairStatus::Identical}, {PairStatus::Identical, PairStatus::RightOnly}),
       Verdict::Differences},
      {"one file pair moved", ids_loaded({PairStatus::Identical, PairStatus::Moved}, {PairStatus::Identical}),
       Verdict::Differences},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verdict_of(c.snapshot), c.want);
  }
}

class SessionIds : public ShellTest {
 protected:
  // A compare tab of this window on two new folders, with its session id.
  std::pair<app::TabId, SessionId> compare_tab(UiRoot& root, const std::string& name) {
    app::QuibraURI link = compare(name + "-l", name + "-r");
    app::TabId tab = root.state.add_tab(link, app::SessionContext::from_uri(link));
    return {tab, root.session_id_for_tab(tab)};
  }
  void close(UiRoot& root, app::TabId tab) {
    root.tab_close_request = tab;
    frame(root);
  }
};

TEST_F(SessionIds, AreGivenOnFirstUseFromOneAndNeverTwice) {
  install();
  auto a = open(), b = open();
  auto [t1, id1] = compare_tab(a.get(), "one");
  auto [t2, id2] = compare_tab(b.get(), "two");
  EXPECT_EQ(id1, 1u);
  EXPECT_EQ(id2, 2u);
  EXPECT_EQ(a->session_id_for_tab(t1), 1u) << "asked again";
  close(a.get(), t1);
  auto [t3, id3] = compare_tab(a.get(), "one");
  EXPECT_EQ(id3, 3u) << "a closed tab's id is not given again";
}

TEST_F(SessionIds, TheVerdictWaitsForTheLastTabOfAnyWindowThatShowsTheSession) {
  install();
  auto a = open(), b = open();
  auto [folder_tab, id] = compare_tab(a.get(), "shared");
  // A pair opened in its own tab, and the same session in a second window.
  auto [pair_tab, _] = compare_tab(a.get(), "pair");
  a->session_ids[pair_tab] = id;
  auto [other_tab, __] = compare_tab(b.get(), "moved-in");
  b->session_ids[other_tab] = id;
  a->compare_tabs.insert_or_assign(folder_tab,
                                   compare_state(ids_loaded({PairStatus::Different}, {PairStatus::Identical})));
  auto first = waiter(id), second = waiter(id);
  auto gone = waiter(id);
  { auto drop = std::move(gone); }  // a client that went away

  close(a.get(), folder_tab);
  EXPECT_FALSE(received(first)) << "the pair tab still shows the session";
  close(a.get(), pair_tab);
  EXPECT_FALSE(received(first)) << "the other window still shows it";
  EXPECT_TRUE(shell->get().waiters.contains(id));
  // The second window has drawn its tab by now, with a session of its own that
  // may still be scanning: the tab's state is replaced, not added beside it.
  frame(b.get());
  ASSERT_TRUE(b->compare_tabs.contains(other_tab));
  b->compare_tabs.insert_or_assign(other_tab,
                                   compare_state(ids_loaded({PairStatus::Identical}, {PairStatus::Identical})));
  close(b.get(), other_tab);
  EXPECT_EQ(received(first), Verdict::NoDifferences);
  EXPECT_EQ(received(second), Verdict::NoDifferences);
  EXPECT_FALSE(shell->get().waiters.contains(id));
}

TEST_F(SessionIds, AClosedTabWithoutACompareStateSendsNoResult) {
  install();
  auto root = open();
  auto [tab, id] = compare_tab(root.get(), "never-drawn");
  auto rx = waiter(id);
  close(root.get(), tab);
  EXPECT_EQ(received(rx), Verdict::NoResult);
}

TEST_F(SessionIds, AWindowThatClosesEndsTheClaimsOfItsTabs) {
  install();
  auto a = open(), b = open();
  auto [finished, id1] = compare_tab(a.get(), "finished");
  auto [scanning, id2] = compare_tab(a.get(), "scanning");
  a->compare_tabs.insert_or_assign(finished,
                                   compare_state(ids_loaded({PairStatus::LeftOnly}, {PairStatus::Identical})));
  a->compare_tabs.insert_or_assign(scanning, compare_state(SessionSnapshot::initial()));
  auto rx1 = waiter(id1), rx2 = waiter(id2);
  ASSERT_TRUE(platform_window(a.get()).simulate_close_request());
  EXPECT_EQ(received(rx1), Verdict::Differences);
  EXPECT_EQ(received(rx2), Verdict::NoResult);
}

TEST_F(SessionIds, AMovedTabKeepsItsSessionAndIsNotRecordedAsClosed) {
  install();
  auto a = open(), b = open();
  auto [tab, id] = compare_tab(a.get(), "moving");
  a->compare_tabs.insert_or_assign(tab, compare_state(ids_loaded({PairStatus::Different}, {PairStatus::Identical})));
  auto rx = waiter(id);
  frame(a.get());
  const app::Tab copy = *std::find_if(a->state.tabs().tabs().begin(), a->state.tabs().tabs().end(),
                                      [&](const app::Tab& t) { return t.id == tab; });

  // The move, in one update: out of one window, into the other.
  TabSession moving = a->take_tab_session(tab);
  ASSERT_TRUE(a->state.take_tab(tab));
  app::TabId arrived = b->state.add_tab(copy.link, copy.context);
  b->adopt_tab_session(arrived, std::move(moving));
  frame(a.get());
  frame(b.get());
  EXPECT_FALSE(received(rx));
  EXPECT_TRUE(shell->get().closed_groups.empty()) << "a moved tab is not a closed one";
  EXPECT_EQ(b->session_id_for_tab(arrived), id);

  close(b.get(), arrived);
  EXPECT_EQ(received(rx), Verdict::Differences);
}

// --- requests over real sockets, served as the instance service will ---

class InstanceRequests : public SessionIds {
 protected:
  void SetUp() override {
    SessionIds::SetUp();
    auto e = ipc::endpoint::Endpoint::for_scope_in(dir / "run", "test");
    ASSERT_TRUE(e) << e.error().message;
    endpoint = *e;
    auto bound = ipc::server::bind(endpoint);
    ASSERT_TRUE(bound && *bound);
    // The connection thread hands each request to the interface thread,
    // where the active window carries it out.
    server.emplace(ipc::server::serve(std::move(**bound), [this](pr::RequestFrame frame, base::ReplySender<ipc::server::Dispatch> reply) {
      auto request = std::make_shared<InstanceRequest>(InstanceRequest{std::move(frame), std::move(reply)});
      platform.post([this, request] {
        if (!shell || !shell->get().active_window) return;
        if (auto root = shell->get().root_of(*shell->get().active_window))
          root->get().handle_instance_request(std::move(*request), root->get().window());
      });
      return true;
    }));
  }
  void TearDown() override {
    server.reset();
    SessionIds::TearDown();
  }
  // Runs the interface thread until the other thread's answer is in.
  template <class T>
  T pump(std::future<T> answer) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answer.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
      platform.run_until_idle();
      if (std::chrono::steady_clock::now() > until) ADD_FAILURE() << "no answer within 60 s";
    }
    return answer.get();
  }
  ipc::client::HandOff send(pr::RequestFrame frame) {
    return pump(std::async(std::launch::async, [this, frame] {
      return ipc::client::hand_off(endpoint, frame, std::chrono::seconds(60));
    }));
  }
  pr::RequestFrame compare_request(const std::string& left, const std::string& right, bool wait = false) {
    return {pr::Compare{left, right}, wait, false};
  }

  ipc::endpoint::Endpoint endpoint;
  std::optional<ipc::server::ServerHandle> server;
};

TEST_F(InstanceRequests, PingsAndComparisonsAreAcceptedWithTheirSessionIds) {
  install();
  auto root = open();
  auto accepted = [](const ipc::client::HandOff& h) -> std::optional<uint64_t> {
    auto* a = std::get_if<ipc::client::Accepted>(&h);
    return a ? std::optional(a->session) : std::nullopt;
  };
  EXPECT_EQ(accepted(send({pr::Ping{}, false, false})), 0u);
  ASSERT_EQ(root->state.tabs().tabs().size(), 1u);
  EXPECT_TRUE(root->state.tabs().active_tab().is_empty()) << "a ping opens nothing";

  std::string l = folder("l").string(), r = folder("r").string();
  EXPECT_EQ(accepted(send(compare_request(l, r))), 1u);
  EXPECT_EQ(root->state.tabs().active_tab().link, compare("l", "r"));
  EXPECT_EQ(accepted(send(compare_request(l + "/", r + "/"))), 1u) << "the same pair";
  EXPECT_EQ(accepted(send(compare_request(folder("l2").string(), folder("r2").string()))), 2u);
  EXPECT_EQ(root->state.tabs().tabs().size(), 2u);
  // The comparisons' own lines may follow it.
  const std::string handed = "Handed over by another launch: quibc://compare?left=" + (dir / "l2").string() +
                             "&right=" + (dir / "r2").string();
  EXPECT_TRUE(std::ranges::any_of(shell->get().log.entries(), [&](const AppLogEntry& e) { return *e.text == handed; }))
      << handed;
}

TEST_F(InstanceRequests, RefusalsCarryReasonTwoAndTheirText) {
  install();
  auto root = open();
  app::QuibraURI missing{app::QuibraURI::Compare{folder("l"), dir / "missing"}};
  struct Case {
    const char* name;
    pr::RequestFrame frame;
    std::string text;
  } cases[] = {
      {"explore with wait", {pr::Explore{folder("l").string(), std::nullopt}, true, false}, kExplorerWaitRefused},
      {"missing folder", compare_request(folder("l").string(), (dir / "missing").string()),
       app::SessionResolver::resolve(missing).error().message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = send(c.frame);
    auto* rejected = std::get_if<ipc::client::Rejected>(&h);
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->reason, pr::reason::kCannot);
    EXPECT_EQ(rejected->message, c.text);
  }
  EXPECT_EQ(root->state.tabs().tabs().size(), 1u);
}

TEST_F(InstanceRequests, AWaitingClientHearsWhenTheWindowCloses) {
  install();
  auto root = open();
  auto h = send(compare_request(folder("l").string(), folder("r").string(), true));
  auto* accepted = std::get_if<ipc::client::Accepted>(&h);
  ASSERT_TRUE(accepted && accepted->wait);
  EXPECT_EQ(accepted->session, 1u);
  auto verdict = std::async(std::launch::async, [wait = std::move(*accepted->wait)]() mutable {
    return std::move(wait).wait_for_close();
  });
  // The window draws the tab and runs its comparison; closed once that has
  // its result, the window hands the result on.
  for (int i = 0; i < 20000; ++i) {
    platform.run_until_idle();
    const app::Tab& tab = root->state.tabs().active_tab();
    auto it = root->compare_tabs.find(tab.id);
    if (it != root->compare_tabs.end() && it->second.handle && it->second.handle->snapshot()->statuses_final()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The client waits for the close itself, not for the comparison's end.
  ASSERT_NE(verdict.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  ASSERT_TRUE(platform_window(root.get()).simulate_close_request());
  EXPECT_EQ(pump(std::move(verdict)), Verdict::NoDifferences) << "two empty folders";
}

}  // namespace
}  // namespace quibra::ui
