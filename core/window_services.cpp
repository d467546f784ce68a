/*
 * Keeps the installed window services in an atomic pointer, with a do-nothing object standing in
 * for nullptr.
 */
#include "core/window_services.h"

#include <atomic>

namespace kv {

namespace {

WindowServices g_SilentWindowServices;
std::atomic<WindowServices*> g_InstalledWindowServices{nullptr};

} // namespace

WindowServices& GetWindowServices() {
    WindowServices* installed = g_InstalledWindowServices.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : g_SilentWindowServices;
}

// Deletes nothing: the caller keeps ownership, and another thread may still be using the previous
// object.
WindowServices* SetWindowServices(WindowServices* services) {
    return g_InstalledWindowServices.exchange(services, std::memory_order_acq_rel);
}

} // namespace kv
