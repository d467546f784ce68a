#include "core/single_instance.h"

#include "core/outside_messages.h"
#include "core/window_messages.h"

namespace kv {

InstanceStart StartSingleInstance(plat::IpcServer& server, std::string* error,
                                  std::string_view commandLineUrl) {
    const std::string folder = plat::IpcFolder(error);
    if (folder.empty())
        return InstanceStart::Failed;
    switch (server.Listen(folder, error)) {
    case plat::IpcServer::ListenResult::Serving:
        server.Start(OutsideMessageRules(), DeliverOutsideMessage);
        return InstanceStart::First;
    case plat::IpcServer::ListenResult::OtherInstance: {
        // The window comes forward first, so that the add-task dialog the
        // URL opens stands in front of it.
        const std::string socket = plat::IpcSocketPath(folder);
        if (!plat::SendIpcMessage(socket, {WM_ACTIVATE_INSTANCE, {}}, 2000, error))
            return InstanceStart::Failed;
        if (!commandLineUrl.empty() &&
            !plat::SendIpcMessage(socket, {WM_ADD_URL, PackTwoTexts(commandLineUrl, "")}, 2000,
                                  error))
            return InstanceStart::Failed;
        return InstanceStart::OtherActivated;
    }
    case plat::IpcServer::ListenResult::Failed:
        break;
    }
    return InstanceStart::Failed;
}

} // namespace kv
