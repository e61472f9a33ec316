#include "ui/app_shell/instance_request.h"

namespace quibra::ui {

void InstanceRequest::accept(app::instance::SessionId session,
                             std::optional<base::Receiver<ipc::protocol::Verdict>> verdict) && {
  // A gone connection thread hands the answer back; it has nobody to go to.
  (void)std::move(reply).send(ipc::server::Accept{session, std::move(verdict)});
}

void InstanceRequest::reject(std::uint8_t reason, std::string message) && {
  (void)std::move(reply).send(ipc::server::Reject{reason, std::move(message)});
}

}  // namespace quibra::ui
