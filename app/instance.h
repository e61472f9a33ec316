#pragma once
// The instance election: this start becomes the installation's primary, hands
// its request to the running one, or runs without the protocol.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "app/uri.h"
#include "ipc/protocol.h"
#include "ipc/server.h"

namespace quibra::app::instance {

inline constexpr std::chrono::milliseconds kElectionBudget{2500};
inline constexpr std::string_view kJigVar = "QUIBC_JIG";
inline constexpr std::string_view kSingleInstanceVar = "QUIBC_SINGLE_INSTANCE";

// A comparison session as clients see it; 0 means nothing to wait for.
using SessionId = std::uint64_t;

// What the desktop command line asks for.
struct StartupRequest {
  std::optional<QuibraURI> uri;
  std::optional<std::vector<std::filesystem::path>> pick;  // as typed
  bool new_window = false;
};

struct Primary {
  ipc::server::InstanceListener listener;
};
struct Delivered {};
struct Solo {};
struct Guest {};
using Election = std::variant<Primary, Delivered, Solo, Guest>;

// Every path joined onto cwd, so a primary started elsewhere reads them as
// this process meant them.
ipc::protocol::RequestFrame request_for_startup(const StartupRequest& start, const std::filesystem::path& cwd);

// The link a request stands for: none for Ping and Paths; a Repo selection
// is read as UTF-8 with invalid sequences replaced.
std::optional<QuibraURI> uri_for_request(const ipc::protocol::RequestBody& body);

// Whether an environment value is one of "0", "no", "off", "false" once
// trimmed and lowered; unset and invalid text are not.
bool is_false_word(std::optional<std::string_view> value);
// QUIBC_JIG's reading: set, valid text, not blank and not a false word.
bool switch_on(std::optional<std::string_view> value);

// Notes go to err, one line each.
Election elect(const StartupRequest& start, const std::filesystem::path& cwd, std::FILE* err = stderr,
               std::chrono::milliseconds budget = kElectionBudget);

}  // namespace quibra::app::instance
