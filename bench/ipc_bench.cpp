// The instance protocol's costs: decoding a request frame, and one whole
// hand-off (connect, request, reply) to a primary in the same process, the
// way a second desktop start or the command-line tool pays it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ipc/client.h"
#include "ipc/server.h"

namespace {

namespace ipc = quibra::ipc;
namespace pr = quibra::ipc::protocol;
using namespace std::chrono_literals;

void BM_ReadCompareRequest(benchmark::State& state) {
  std::string path(static_cast<std::size_t>(state.range(0)), 'p');
  // Two paths of the given length, so Arg(64) sends a left path of 70 bytes and a right path of
  // 71. The frame is encoded once, outside the timed loop.
  auto frame = *pr::encode_request({pr::Compare{"/left/" + path, "/right/" + path}, true});
  for (auto _ : state) {
    // A new source for each round, so that every read starts at the frame's first byte.
    ipc::MemorySource source(frame);
    auto got = pr::read_request(source);
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ReadCompareRequest)->Arg(64)->Arg(4096);

// Serves an endpoint in a temporary directory of its own, so that runs side by side do not meet on
// one endpoint.
class Primary {
 public:
  Primary() {
    std::string templ = (std::filesystem::temp_directory_path() / "qipcb-XXXXXX").string();
    dir_ = ::mkdtemp(templ.data());
    endpoint_ = *ipc::endpoint::Endpoint::for_scope_in(dir_, "bench");
    auto bound = ipc::server::bind(endpoint_);
    // The handler accepts each request at once and does no other work, which leaves the protocol
    // and the transport as what is timed.
    handle_.emplace(ipc::server::serve(std::move(**bound),
                                       [](pr::RequestFrame, quibra::base::ReplySender<ipc::server::Dispatch> tx) {
                                         (void)std::move(tx).send(ipc::server::Accept{1, std::nullopt});
                                         return true;
                                       }));
  }
  ~Primary() {
    // The server goes first, while the directory its endpoint was made in still exists.
    handle_.reset();
    std::filesystem::remove_all(dir_);
  }
  const ipc::endpoint::Endpoint& endpoint() const { return endpoint_; }

 private:
  std::filesystem::path dir_;
  ipc::endpoint::Endpoint endpoint_;
  std::optional<ipc::server::ServerHandle> handle_;
};

void BM_HandOffBlocking(benchmark::State& state) {
  Primary primary;
  pr::RequestFrame frame{pr::Compare{"/home/user/left", "/home/user/right"}};
  for (auto _ : state) {
    auto h = ipc::client::hand_off_blocking(primary.endpoint(), frame, 1500ms);
    // Any other outcome marks the run as failed, so that a quick refusal is not reported as a
    // hand-off time.
    if (!std::holds_alternative<ipc::client::Accepted>(h)) state.SkipWithError("hand-off failed");
  }
}
// Real time, because part of the hand-off is spent waiting for the serving side, which this
// thread's CPU time would leave out.
BENCHMARK(BM_HandOffBlocking)->UseRealTime();

// With the worker thread that bounds the whole hand-off by the budget.
void BM_HandOffWithBudget(benchmark::State& state) {
  Primary primary;
  pr::RequestFrame frame{pr::Compare{"/home/user/left", "/home/user/right"}};
  for (auto _ : state) {
    auto h = ipc::client::hand_off(primary.endpoint(), frame, 1500ms);
    if (!std::holds_alternative<ipc::client::Accepted>(h)) state.SkipWithError("hand-off failed");
  }
}
BENCHMARK(BM_HandOffWithBudget)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
