// libFuzzer target: any bytes, cut anywhere, given to the RealMedia reply
// handler in any stage before the data must end in a decision, never in a
// crash, a read past the data or a carry beyond its storage.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/task_records.h"
#include "streaming/rm/real_replies.h"

namespace {

const char* const kStages[] = {kv::STAGE_REAL_OPTIONS, kv::STAGE_REAL_DESCRIBE,
                               kv::STAGE_REAL_SETUP,   kv::STAGE_REAL_SUBSCRIBE,
                               kv::STAGE_REAL_PLAY,    kv::STAGE_REAL_REPLY};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    kv::RealSessionState state;
    kv::DownTaskInfo task;
    task.AuthName = "user";
    task.AuthPassword = "password";
    kv::RealReplyContext context;
    context.Stage = kStages[data[0] % 6];
    context.Task = &task;
    context.Log = [](int32_t, const std::string&) {};
    context.Stopped = [] { return false; };
    // The second byte sets the size of each read (1 to 256 times 160 bytes).
    const size_t cut = (static_cast<size_t>(data[1]) + 1) * 160;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    for (size_t at = 0; at < bytes.size(); at += cut) {
        const kv::RealReplyDecision d =
            kv::HandleRealReplyBytes(state, context, bytes.substr(at, cut));
        if (state.Carry.size() > kv::kRealCarryCapacity)
            std::abort();
        if (d.Description && static_cast<int64_t>(d.Description->size()) !=
                                 std::max<int64_t>(0, state.ContentLength))
            std::abort();
        if (state.AuthNonce.size() > kv::kRealAuthNonceLength ||
            state.AuthParamText.size() > kv::kRealAuthTextMax ||
            state.RealChallenge.size() > kv::kRealChallengeMax)
            std::abort();
        if (d.EndStep)
            break;
    }
    return 0;
}
