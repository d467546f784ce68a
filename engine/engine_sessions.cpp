#include "engine/engine_sessions.h"

#include "engine/ftp_session.h"
#include "engine/http_session.h"
#include "engine/task_completion.h"

namespace kv {

void EngineSessions::RunHttpSession(TVuskThread& thread) {
    kv::RunHttpSession(thread);
}

// The FTP session leaves its task, and closes it when it is the last, itself.
void EngineSessions::RunFtpSession(TVuskThread& thread) {
    kv::RunFtpSession(thread);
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
