#pragma once
// Talking to the running desktop instance of the installation quibc found.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

#include "cli/args.h"
#include "cli/launch.h"
#include "ipc/client.h"
#include "ipc/endpoint.h"
#include "ipc/protocol.h"

namespace quibra::cli::instance {

inline constexpr std::chrono::milliseconds kHandOffBudget{1500};
inline constexpr std::chrono::milliseconds kAttachLimit{10'000};
inline constexpr std::string_view kSingleInstanceVar = "QUIBC_SINGLE_INSTANCE";

struct HandedOff {};
struct HandedOffWaiting {
  ipc::client::SessionWait wait;
};
struct NotHandedOff {};
using HandOffResult = std::variant<HandedOff, HandedOffWaiting, NotHandedOff>;

ipc::protocol::RequestFrame request_for(const GuiTarget& target, bool wait);
std::optional<ipc::endpoint::Endpoint> endpoint_for(const std::filesystem::path& desktop_exe);
HandOffResult try_hand_off(const ipc::endpoint::Endpoint& endpoint, const GuiTarget& target, bool wait,
                           bool new_window);

// Polls for a primary, then sends the request again with the wait flag. When
// `child` ends first, the poll stops at once and its status is given instead.
std::variant<std::monostate, ipc::client::SessionWait, int> attach_after_spawn(
    const ipc::endpoint::Endpoint& endpoint, const GuiTarget& target,
    std::optional<launch::ChildProcess> child = std::nullopt);

// Reads QUIBC_SINGLE_INSTANCE; a value that turns it off warns on err.
bool env_asks_new_window(std::string_view program, std::FILE* err = stderr);
bool single_instance_allowed(std::optional<std::string_view> value);

}  // namespace quibra::cli::instance
