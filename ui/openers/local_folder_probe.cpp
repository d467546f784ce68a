/*
 * Shows which local folder UrlToLocalFolder gives for the first line typed into Memo1.
 */
#include "ui/openers/local_folder_probe.h"

#include <QPlainTextEdit>
#include <string>

#include "core/url_helpers.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/frame/main_frame.h"

namespace kv::ui {

void RunLocalFolderProbe(MainFrame& window) {
    const std::string memo = window.Control<QPlainTextEdit>("Memo1")->toPlainText().toStdString();
    // Without a line break the search gives npos, and substr then takes the whole text. A blank
    // line skips the conversion and shows an empty path.
    const std::string firstLine = memo.substr(0, memo.find_first_of("\r\n"));
    const std::string folder =
        plat::Trim(firstLine).empty() ? std::string() : UrlToLocalFolder(firstLine);
    qtp::Dialogs().boxes.Show("Path: " + folder, "", qtp::MsgButtons::Ok,
                              qtp::MsgIcon::Information);
}

} // namespace kv::ui
