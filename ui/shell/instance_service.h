#pragma once
// Requests of other processes in the primary: the instance server's handler
// only queues them on its connection thread; a task on the interface thread
// carries them out one at a time, in the order they arrived.
#include <functional>
#include <memory>
#include <optional>

#include "base/channel.h"
#include "ipc/server.h"
#include "toolkit/application.h"
#include "ui/shell/instance_request.h"

namespace quibra::ui {

class AppShell;

inline constexpr const char* kPickWaitRefused = "a pick has no session to wait for";
inline constexpr const char* kNoWindowToOpenIn = "no window to open in";
inline constexpr const char* kTargetWindowGone = "the target window is gone";
inline constexpr const char* kAcceptThreadFailed = "spawn the IPC accept thread";

// The queue's sending end as the connection threads hold it: each request
// sent wakes the interface task once.
struct RequestSender {
  base::Sender<InstanceRequest> queue;
  std::function<void()> wake;
  // False once the interface task is gone; the request then comes back.
  bool send(InstanceRequest request);
};

// The running instance server as the shell keeps it; dropping it stops
// the accept thread.
struct InstanceService {
  ipc::server::ServerHandle server;

  static InstanceService start(ipc::server::InstanceListener listener, RequestSender sender,
                               ipc::server::Limits limits = {});
};

// The running service, as an application global: storing a new one drops
// the one before, which stops its accept thread.
struct InstanceServiceGlobal {
  std::shared_ptr<InstanceService> service;
};

// Starts the instance server over the listener the election won and the
// interface task that carries its requests out. The limits are the
// protocol's unless a test shortens them.
void serve_instance_requests(AppShell& shell, ipc::server::InstanceListener listener,
                             ipc::server::Limits limits = {});

// Routes a request other than a pick to a window: the last active one, or
// a new one when asked or when none is left. Always answers, unless the
// window closes before it runs.
void dispatch_instance_request(InstanceRequest request, toolkit::Application& app);

// Carries out one request taken from the queue.
void carry_out_instance_request(InstanceRequest request, toolkit::Application& app);

}  // namespace quibra::ui
