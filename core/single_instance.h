// The start of the one instance per user: the program either serves the
// local socket (platform/local_ipc.h) with the outside messages, or finds
// an instance running, asks it to come forward and ends.
#pragma once

#include <string>
#include <string_view>

#include "platform/local_ipc.h"

namespace kv {

enum class InstanceStart {
    First,          // this process serves the socket: go on starting
    OtherActivated, // another instance runs and was sent WM_ACTIVATE_INSTANCE: end (exit 0)
    Failed,         // no private folder or socket: the reason in *error
};

// In IpcFolder(): takes the socket for `server` and starts serving it with
// OutsideMessageRules() and DeliverOutsideMessage, or activates the running
// instance, handing it `commandLineUrl` afterwards (WM_ADD_URL) when there is
// one.
InstanceStart StartSingleInstance(plat::IpcServer& server, std::string* error = nullptr,
                                  std::string_view commandLineUrl = {});

} // namespace kv
