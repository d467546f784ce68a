/*
 * Ties the message server's life to an object: Claim() starts the server inside a State and passes
 * that to the object it returns, whose destructor stops it.
 */
#include "app/single_instance.h"

#include <cstdio>

#include "core/single_instance.h"
#include "platform/local_ipc.h"

namespace kv::app {

struct SingleInstance::State {
    plat::IpcServer Server;
};

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}

SingleInstance::~SingleInstance() {
    state_->Server.Stop();
}

std::unique_ptr<SingleInstance> SingleInstance::Claim(std::string_view commandLineUrl) {
    // On the heap from the start, so the server keeps its address when ownership moves.
    auto state = std::make_unique<State>();
    std::string error;
    switch (StartSingleInstance(state->Server, &error, commandLineUrl)) {
    case InstanceStart::OtherActivated:
        return nullptr;
    case InstanceStart::Failed:
        // Without the socket the program still runs, only alone by chance.
        std::fprintf(stderr, "Kestrovane: no single-instance socket: %s\n", error.c_str());
        break;
    case InstanceStart::First:
        break;
    }
    // First and Failed both come here, so nullptr means only that another instance was activated.
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(state)));
}

} // namespace kv::app
