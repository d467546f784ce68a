// Recordings from the fake servers on 127.0.0.1 for one test: the default
// folder `folder`, quick retries, the MMS local ports picked by the process id
// (`spread` keeps the ports of the test programs apart) and 127.0.0.1 the only
// local address; the retries' unit and the address list are put back at the
// end.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/settings.h"
#include "engine/vusk_thread.h"
#include "streaming/wm/local_ip_list.h"

namespace kv::test {

class LocalRecordings {
public:
    LocalRecordings(const std::string& folder, int32_t spread) {
        DefaultDownToPath = folder + "/";
        RButDefaultDown = 1;
        RetryWaitTime = 1;
        g_RetryWaitUnitMs = 100;
        MmsLocalPortStart = 5000 + static_cast<int32_t>((::getpid() * spread) % 12000);
        SetLocalIpList({"127.0.0.1"});
    }
    ~LocalRecordings() {
        ResetLocalIpList();
        g_RetryWaitUnitMs = 1000;
    }
    LocalRecordings(const LocalRecordings&) = delete;
    LocalRecordings& operator=(const LocalRecordings&) = delete;
};

} // namespace kv::test
