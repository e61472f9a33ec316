#include "ui/shell/instance_service.h"

#include <cstdio>
#include <cstdlib>

#include "toolkit/window.h"
#include "ui/shell/open_workbench_placed.h"
#include "ui/shell/pick_panel.h"
#include "ui/shell/shell.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace pr = ipc::protocol;

bool RequestSender::send(InstanceRequest request) {
  // Connection threads send through this one sender at once: a send only
  // takes the channel's lock.
  if (!queue.send(std::move(request))) return false;
  if (wake) wake();
  return true;
}

InstanceService InstanceService::start(ipc::server::InstanceListener listener, RequestSender sender,
                                       ipc::server::Limits limits) {
  auto shared = std::make_shared<RequestSender>(std::move(sender));
  // Runs on connection threads: no window, tab or shell is touched here.
  ipc::server::Handler handler = [shared](pr::RequestFrame frame, base::ReplySender<ipc::server::Dispatch> reply) {
    return shared->send(InstanceRequest{std::move(frame), std::move(reply)});
  };
  return InstanceService{ipc::server::serve(std::move(listener), std::move(handler), limits)};
}

void carry_out_instance_request(InstanceRequest request, toolkit::Application& app) {
  if (auto* paths = std::get_if<pr::Paths>(&request.frame.body)) {
    if (request.frame.wait) return std::move(request).reject(pr::reason::kCannot, kPickWaitRefused);
    // The bytes are paths as given, in their order.
    std::vector<std::filesystem::path> files(paths->paths.begin(), paths->paths.end());
    std::move(request).accept(0);
    return pick_panel::open(std::move(files), app);
  }
  dispatch_instance_request(std::move(request), app);
}

void dispatch_instance_request(InstanceRequest request, toolkit::Application& app) {
  auto shell = AppShell::of(app.app());
  if (!shell) return std::move(request).reject(pr::reason::kCannot, kNoWindowToOpenIn);
  AppShell& s = shell->get();

  std::optional<toolkit::WindowId> target;
  if (!request.frame.new_window && s.active_window && s.root_of(*s.active_window)) target = s.active_window;
  if (!target) {
    // A window opened only because none was left is placed like a first one.
    bool none_left = !request.frame.new_window;
    auto root = app_shell::open_workbench(app, *shell, WindowLaunch{}, none_left);
    if (!root) return std::move(request).reject(pr::reason::kCannot, kNoWindowToOpenIn);
    target = root->get().window_id();
  }
  auto root = s.root_of(*target);
  if (!root) return std::move(request).reject(pr::reason::kCannot, kTargetWindowGone);
  toolkit::Window* window = app.window(*target);
  // Closed before it could run: the client hears reason 1 when its wait ends.
  if (!window) return;
  root->get().handle_instance_request(std::move(request), *window);
}

void serve_instance_requests(AppShell& shell, ipc::server::InstanceListener listener, ipc::server::Limits limits) {
  auto [tx, rx] = base::unbounded<InstanceRequest>();
  // The interface task: it owns the receiving end and takes one request per
  // wake-up, so requests run one at a time and in arrival order.
  struct Task {
    base::Receiver<InstanceRequest> queue;
  };
  auto task = std::make_shared<Task>(Task{std::move(rx)});
  std::shared_ptr<WakeHub> hub = shell.wake_hub;
  RequestSender sender{std::move(tx), [hub, task] {
                         hub->post([task](toolkit::Application& app) {
                           auto next = task->queue.try_recv();
                           if (next) carry_out_instance_request(std::move(*next), app);
                         });
                       }};
  toolkit::App& app = shell.application().app();
  app.set_global(InstanceServiceGlobal{});
  app.set_global(InstanceServiceGlobal{
      std::make_shared<InstanceService>(InstanceService::start(std::move(listener), std::move(sender), limits))});
}

}  // namespace quibra::ui
