/*
 * Fills a fixed, 1-based list with the first capture devices reported, either by an installed
 * lister or by the platform's own, and can reset that list and the chosen adapter.
 */
#include "tools/net/capture_adapters.h"

#include <utility>

#include "platform/text.h"
#include "tools/net/capture_thread.h"

namespace kv {

std::array<AdapterInfo, kAdapterListMax + 1> g_AdapterList;
int32_t g_AdapterQuan = 0;
std::string g_SelectedAdapterDesc;

namespace {

AdapterLister& Lister() {
    static AdapterLister lister;
    return lister;
}

} // namespace

void SetAdapterLister(AdapterLister lister) {
    Lister() = std::move(lister);
}

bool GetAdapterList() {
    // Cleared first, so a failed read leaves the list empty; old texts may stay in the array
    // beyond the count.
    g_AdapterQuan = 0;
    std::vector<plat::CaptureDevice> devices;
    std::string error;
    const bool read =
        Lister() ? Lister()(devices, error) : plat::ListCaptureDevices(devices, error);
    if (!read)
        return true;
    for (const plat::CaptureDevice& device : devices) {
        if (g_AdapterQuan >= kAdapterListMax)
            break;
        // The count is raised before use, so entries start at 1; the test above keeps the index at
        // 5 or less.
        AdapterInfo& entry = g_AdapterList[++g_AdapterQuan];
        entry.Name = plat::Trim(device.Name);
        entry.Description = plat::Trim(device.Description);
    }
    return true;
}

void ResetAdapters() {
    g_AdapterList = {};
    g_AdapterQuan = 0;
    g_SelectedAdapterName.clear();
    g_SelectedAdapterDesc.clear();
}

} // namespace kv
