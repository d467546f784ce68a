/*
 * Builds one notice for a finished download, adds it to the shared list, and uses the position it
 * gets back to show the row.
 */
#include "engine/completion_notice.h"

#include <utility>

#include "core/task_table.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"

namespace kv {

void AddCompletionNotice(const std::string& url, const std::string& zipEntryName,
                         const std::string& category) {
    TRkNotify notice;
    // The pattern writes minutes as nn, giving a time such as 09:05:30.
    notice.Time = plat::FormatDateTime("hh:nn:ss", plat::CurrentClock().Now());
    notice.Message = Text(TextId::g_String1_70);
    notice.Url = url;
    notice.ZipEntryName = zipEntryName;
    notice.Category = category;
    notice.ImageIndex = 1;
    // The record is moved into the list, so notice must not be read after this call.
    const int32_t position = AddNotify(std::move(notice));
    WindowServices& windows = GetWindowServices();
    if (windows.NotifyWindowShowing())
        windows.AddNotifyRow(position);
    else
        windows.PostMainMessage(WM_SHOW_NOTIFY, 0, 0);
}

} // namespace kv
