#include "engine/engine_sessions.h"

#include "engine/http_session.h"
#include "engine/task_completion.h"

namespace kv {

void EngineSessions::RunHttpSession(TVuskThread& thread) {
    kv::RunHttpSession(thread);
}

void EngineSessions::CompleteHttpTask(TVuskThread& thread) {
    HttpCompletionInput input;
    input.TaskNo = thread.TaskIndex;
    input.ZibNo = thread.ConnIndex;
    input.TaskUrl = thread.TaskUrl;
    input.ZipEntryName = thread.ZipEntryName;
    input.IcyResponse = LastHttpIcyResponse();
    input.TaskLock = thread.TaskLock.get();
    CompleteHttpDownload(input);
}

} // namespace kv
