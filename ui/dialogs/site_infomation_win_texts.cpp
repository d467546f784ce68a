// The language list of the site dialog: what each language text relabels,
// in order.
#include "ui/dialogs/site_infomation_win_texts.h"

namespace kv::dialogs {

// Builds a new list on each call. The quoted names are the object names set in the dialog's
// constructor, so renaming a control there requires the same change here.
std::vector<i18nqt::Assignment> SiteInfomationWinTexts() {
    using namespace i18nqt;
    // The three protocol groups share the keys for login, user and password and differ just in
    // their limit caption. TitlePanel needs no line because SiteTreeChange copies the current
    // node's text into it.
    std::vector<Assignment> list = {
        WindowCaption(Key(TextId::APC203)),
        Caption("LabelSiteHost", Key(TextId::A1LC101)),
        Caption("LabelSiteMemo", Key(TextId::ZibsLogGrid_9)),
        Caption("CBoxLimitedConnections", Key(TextId::KV33String3)),
        Caption("SiteLogin", Key(TextId::BCC001)),
        Caption("labelUserName", Key(TextId::BLC008)),
        Caption("LabelPassword", Key(TextId::BLC009)),
        Caption("CBoxLimitedFTPConnections", Key(TextId::KV33String4)),
        Caption("SiteFTPLogin", Key(TextId::BCC001)),
        Caption("labelFTPUserName", Key(TextId::BLC008)),
        Caption("labelFTPPassword", Key(TextId::BLC009)),
        Caption("CBoxLimitedMMSConnections", Key(TextId::KV33String5)),
        Caption("SiteMMSLogin", Key(TextId::BCC001)),
        Caption("labelMMSUserName", Key(TextId::BLC008)),
        Caption("labelMMSPassword", Key(TextId::BLC009)),
        Caption("AllSiteMemo", Key(TextId::KV33String9)),
        Caption("ButtOK", Key(TextId::VBC001)),
        Caption("ButtCancel", Key(TextId::VBC002)),
        Node("SiteTree", 0, Key(TextId::KV33String2)),
        Node("SiteTree", 1, Key(TextId::QTC001)),
    };
    // The HTTP, FTP and MMS/RTSP nodes are not in the list, so they keep their built-in texts.
    return list;
}

} // namespace kv::dialogs
