#include "app/single_instance.h"

#include "ui/main/main_window.h"

namespace kv::app {

struct SingleInstance::State {
    ui::TSurnakelmain* Window = nullptr;
};

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
SingleInstance::~SingleInstance() = default;

std::unique_ptr<SingleInstance> SingleInstance::Claim() {
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::make_unique<State>()));
}

void SingleInstance::Serve(ui::TSurnakelmain* window) { state_->Window = window; }

} // namespace kv::app
