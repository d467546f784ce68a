/*
 * Pairs controls with entries of the text table for three forms, one function per form. Each call
 * builds its list afresh and returns it by value, and nothing here reads or changes a widget.
 * Controls are given as strings, so the compiler does not notice a name that matches no control.
 */
#include "ui/dialogs/add_task_win_texts.h"

namespace kv::dialogs {

using namespace i18nqt;
using T = TextId;

// Several controls may share one key: BLC003 serves LabelCategoryTree, LabelMultiCategoryTree and
// LabeMultiCategoryTree, so a change to that text reaches all three. The Label and Labe spellings
// are separate strings, so neither entry can stand in for the other.
std::vector<Assignment> AddDownTaskWinTexts() {
    std::vector<Assignment> list = {
        WindowCaption(Key(T::BTitle)),
        Caption("LabelDownReferer", Key(T::BLC002)),
        Caption("LabelCategoryTree", Key(T::BLC003)),
        Caption("LabelMultiCategoryTree", Key(T::BLC003)),
        Caption("LabelDownToPath", Key(T::BLC004)),
        Caption("LabelSaveAsName", Key(T::BLC005)),
        Caption("LabelDownMemo", Key(T::BLC006)),
        Caption("LabelZibsQuan", Key(T::BLC007)),
        Caption("LabelAuthName", Key(T::BLC008)),
        Caption("LabelAuthPassword", Key(T::BLC009)),
        Caption("MultiUrlDownloadSheet", Key(T::QTC001)),
        Caption("ButtSelectAll", Key(T::SBC002)),
        Caption("ButtUnselectAll", Key(T::SBC003)),
        Caption("ButtFilter", Key(T::SBC001)),
        Caption("LabeMultiCategoryTree", Key(T::BLC003)),
        Caption("LabeMultiDownToPath", Key(T::BLC004)),
        Caption("LabeMultiZibsQuan", Key(T::BLC007)),
        Hint("ButtSiteProperties", Key(T::KV33String2)),
        Hint("ButtMultiCreateCate", Key(T::BSH001)),
        Caption("ButtOK", Key(T::BBC001)),
        Caption("ButtCancel", Key(T::BBC002)),
        Hint("SaveToDefault", Key(T::BBC003)),
        Hint("ButtCreateCate", Key(T::BSH001)),
        Hint("ButtSelectFolder", Key(T::KV31String21)),
        Hint("MultiButtSelectFolderList", Key(T::KV31String21)),
        Hint("DefaultDir", Key(T::BSH003)),
        Hint("DownToday", Key(T::BSH004)),
        Hint("DownNowTime", Key(T::BSH005)),
        Caption("authentication", Key(T::BCC001)),
        Caption("CheckAtOnceDownload", Key(T::BRC002)),
        Caption("CheckDownloadScheduler", Key(T::BRC003)),
        Caption("AddCommonParamWin", Key(T::QTC001)),
        Caption("AdvanceSheet", Key(T::KV117String47)),
        Caption("GBoxZipPreview", Key(T::KV20String1)),
        Caption("zippreviewpassword", Key(T::g_String19_6)),
        Caption("AutoDownloadUrls", Key(T::KV31String42)),
        Caption("OnlyDownloadRtspLinks", Key(T::KV50String13)),
        Caption("MmsHttpStream", Key(T::KV31String41)),
        Caption("MmsRTSPStream", Key(T::KV40String8)),
    };
    // Columns takes the three header keys in one call. The loop binds by reference so that each
    // entry is moved into the list, not copied.
    for (Assignment& a :
         Columns("MultiUrlList", 1, {Key(T::BLC401), Key(T::BLC402), Key(T::BLC403)}))
        list.push_back(std::move(a));
    // The elements of a braced list are const, so this loop takes each entry by value and moves
    // that copy; a plain reference as in the loop above would not compile.
    for (Assignment a : {
             Caption("ProxySheet", Key(T::AOL003)),
             Caption("RButNoProxy", Key(T::KV40String37)),
             Caption("RButUseProxy", Key(T::KV40String38)),
             Caption("CheckUseProxyServer", Key(T::KV40String38)),
             Caption("CheckUseMultiProxyServer", Key(T::KV50String11)),
         })
        list.push_back(std::move(a));
    // The order of the keys is the order of the headers, here four of them.
    for (Assignment& a :
         Columns("SelectProxyVST", 1,
                 {Key(T::QLVC000), Key(T::QLVC007), Key(T::g_String13_3), Key(T::g_String13_4)}))
        list.push_back(std::move(a));
    return list;
}

std::vector<Assignment> AddMultiURLsWinTexts() {
    return {
        WindowCaption(Key(T::KV30String3)),
        Caption("ButtOK", Key(T::VBC001)),
        Caption("ButtClose", Key(T::KV117String37)),
    };
}

// ButtCancel takes KV117String37 here, the key of ButtClose in the multiple-URL list, while the
// add-task dialog's ButtCancel takes BBC002. The same control name can thus carry different texts
// on different forms.
std::vector<Assignment> AddPatchTasksWinTexts() {
    return {
        WindowCaption(Key(T::UTitle)),
        Caption("GBoxUrl", Key(T::UG001)),
        Caption("RButtNumber", Key(T::UR001)),
        Caption("RButtChar", Key(T::UR002)),
        Caption("LabeStartNumber", Key(T::UL001)),
        Caption("LabeEndNumber", Key(T::UL002)),
        Caption("LabeNumberLong", Key(T::UL003)),
        Caption("LabeStartChar", Key(T::UL004)),
        Caption("LabeEndChar", Key(T::UL005)),
        Caption("ButtGeneUrl", Key(T::UB001)),
        Caption("ButtStopGene", Key(T::ABC002)),
        Caption("ButtDeleteUrl", Key(T::UB002)),
        Caption("ButtAddTasks", Key(T::UB003)),
        Caption("ButtCancel", Key(T::KV117String37)),
        Column("BatchUrlList", 0, Key(T::ULC100)),
    };
}

} // namespace kv::dialogs
