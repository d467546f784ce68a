// The capture adapters the adapter dialogs offer: libpcap's device list,
// at most five of them, and the adapter the user chose.  User-interface
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/packet_capture.h"

namespace kv {

struct AdapterInfo {
    std::string Name;        // libpcap's device name
    std::string Description; // its readable name
};

inline constexpr int32_t kAdapterListMax = 5;

// Entries 1..g_AdapterQuan are filled by the last GetAdapterList; element 0
// is never used.
extern std::array<AdapterInfo, kAdapterListMax + 1> g_AdapterList;
extern int32_t g_AdapterQuan;
// The description of g_SelectedAdapterName; empty until one is chosen.
extern std::string g_SelectedAdapterDesc;

// Reads libpcap's devices, or a test's list.
using AdapterLister = std::function<bool(std::vector<plat::CaptureDevice>&, std::string&)>;
// Installs `lister` (empty: libpcap's list again).
void SetAdapterLister(AdapterLister lister);

// Reads the device list into g_AdapterList, names and descriptions trimmed;
// entries past the fifth are left out.  A list that cannot be read leaves
// the list empty; the answer is true all the same.
bool GetAdapterList();

// The chosen adapter and the adapter list as at start-up (tests).
void ResetAdapters();

} // namespace kv
