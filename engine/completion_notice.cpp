#include "engine/completion_notice.h"

#include "core/task_table.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"

namespace kv {

void AddCompletionNotice(const std::string& url, const std::string& zipEntryName,
                         const std::string& category) {
    TRkNotify notice;
    notice.Time = plat::FormatDateTime("hh:nn:ss", plat::CurrentClock().Now());
    notice.Message = Text(TextId::g_String1_70);
    notice.Url = url;
    notice.ZipEntryName = zipEntryName;
    notice.Category = category;
    notice.ImageIndex = 1;
    int32_t position = 0;
    {
        CoreLockGuard lock(g_TaskLock);
        g_NotifyInfo.push_back(notice);
        position = static_cast<int32_t>(g_NotifyInfo.size());
        g_NotifyQuan = position;
    }
    WindowServices& windows = GetWindowServices();
    if (windows.NotifyWindowShowing())
        windows.AddNotifyRow(position);
    else
        windows.PostMainMessage(WM_SHOW_NOTIFY, 0, 0);
}

} // namespace kv
