// The main window's language list "SurnakelMain": the fonts of its trees,
// its fixed texts, and the columns of the task list (in the layout of the
// key it shows) and of the recordings list chosen by the column ids of the
// settings.  The list is built anew at every apply, because the column ids
// and widths are settings.
#include "ui/main/main_window_texts.h"

#include <string>
#include <vector>

#include "core/column_layouts.h"
#include "core/startup_values.h"
#include "i18n/qt/form_language.h"
#include "ui/tasks/task_list.h"

namespace kv::ui {

namespace {

using namespace kv::i18nqt;

// The start/stop command's caption follows the sniffer's state, so that a
// language switch during a run keeps "Stop Analysis".
TextId SnifferCaption() {
    // Three assignments use this choice: the caption of AnalysisMenuStart and both the caption and
    // the hint of AnalysisButtStart, so menu and button agree. With g_SnifferRunning at 0 they
    // take ABC027, with any other value ABC013. The flag is read while the list is being built, so
    // a later start or stop does not change a list that already exists.
    return g_SnifferRunning != 0 ? TextId::ABC013 : TextId::ABC027;
}

// The trees whose face and size follow the language, header included.
constexpr const char* kFontTrees[] = {"DorviskTaskVST",    "LiveBroadcaseVST", "FindBroadcastVST",
                                      "LBRecordsVST",      "ZibsLogVST",       "RecordBroadcastVST",
                                      "LBBaseInfoVST",     "TaskBaseInfoVST",  "ZipPreviewVST",
                                      "AnalysisResultVST", "ProxyVST",         "SearchResultVST"};

// Each tree in kFontTrees gives two entries, so the twelve names produce 24 assignments. Getting
// columns in this list does not bring a font with it: FilesSearchLogList and SearchEngineListVST
// have their headings set in AddListColumns but are not named in kFontTrees, so no font entry is
// made for them. A new tree that should follow the language's font has to be added to that array.
void AddFonts(std::vector<Assignment>& list) {
    for (const char* tree : kFontTrees) {
        // Cells and header are separate assignments. With only one of the two, a language switch
        // would change the font of half the tree.
        list.push_back(FontOf(tree));
        list.push_back(HeaderFontOf(tree));
    }
}

// Position p takes the caption of the id at characters 2p+1, 2p+2 of the
// layout's order (an id outside "00" .. "13" leaves it) and the width at
// characters 3p+1 to 3p+3 of its widths (100 when that is not a number).
void AddColumnsById(std::vector<Assignment>& list, const char* tree, const ColumnLayout& layout) {
    // Heading and width are handled independently for each position. A position whose id is
    // unknown still gets its width, so one pass adds at least kLayoutColumns entries and at most
    // twice that number. Position p is the column's index in the tree, while the id read from the
    // layout says which content stands there; moving a column in the settings therefore changes
    // the id found at p, not p itself.
    for (int p = 0; p < kLayoutColumns; ++p) {
        // If the order begins "0307", position 0 reads "03" and position 1 reads "07", and each
        // takes the heading that belongs to its id. ColumnHeadingId returns an empty optional for
        // an id it has no heading for; then no caption entry is added and the column keeps the
        // heading it had, instead of being blanked.
        if (const std::optional<TextId> heading = ColumnHeadingId(LayoutContentId(layout.Order, p)))
            list.push_back(Column(tree, p, Key(*heading)));
        // Each width takes three characters, so position p starts at offset 3p counted from 0.
        // With widths "060120090", position 1 starts at 3 and reads "120", and position 2 starts
        // at 6 and reads "090". The cast gives the offset the unsigned type of size(), with which
        // it is compared below; p is never negative, so the value is unchanged.
        const size_t w = static_cast<size_t>(3 * p);
        // The bounds test guards substr, which throws when the start lies beyond the end. With the
        // nine characters "060120090", position 4 would start at 12 and throw; the test hands over
        // an empty text instead, which becomes the default width. A string that ends inside a
        // field is accepted: with ten characters, position 3 starts at 9 and gets the single
        // character that is left. A widths setting that is too short therefore costs only the
        // columns it does not cover.
        list.push_back(
            ColumnWidth(tree, p, w < layout.Widths.size() ? layout.Widths.substr(w, 3) : ""));
    }
}

// The layout of the key the task list shows, so that its headings name its
// cells; the unfinished one before any key is shown.
ColumnLayout TaskListLayout() {
    // The list may not exist when the texts are built, for example while the window is still being
    // made, so the pointer is tested before the model's key is read. The && below keeps that
    // order.
    const TaskList* tasks = TaskListOf(TaskListKind::Downloads);
    // Three cases lead to two outcomes. No task list and a task list with an empty key both give
    // the Unfinished layout; a list with a key gives the layout of its own LayoutKind. The kind is
    // asked for only once a key is present. Because the choice is made during the build, the
    // headings fit the key shown at that moment, and a list built for one kind of key must not be
    // kept for another.
    return ColumnLayoutOf(tasks != nullptr && !tasks->Model().Key().empty()
                              ? tasks->LayoutKind()
                              : ColumnListKind::Unfinished);
}

// Panels, labels and the search-type list.
void AddPanelsAndLabels(std::vector<Assignment>& list) {
    // Several of these texts are shared with other controls on purpose of meaning, so changing a
    // key here alone makes the two differ. CategoryTreePanel has the key of the menu item
    // MM_TriggerDownTaskWin, and CategoryInfoTitlePanel that of MM_TriggerCategoryInfo. The search
    // labels for memo, URL and country use the same keys as the matching columns of
    // LiveBroadcaseVST and FindBroadcastVST. The SearchType entries are addressed by index, so 0
    // and 1 must stay in step with the code that reads the chosen index.
    list.insert(list.end(), {
                                Caption("CategoryTreePanel", Key(TextId::A1403)),
                                Caption("CategoryInfoTitlePanel", Key(TextId::CGC001)),
                                ItemSetOrAdded("SearchType", 0, Key(TextId::A1CB001)),
                                ItemSetOrAdded("SearchType", 1, Key(TextId::A1CB002)),
                                Caption("LabeTestHost", Key(TextId::QLC604)),
                                Caption("LabeTestPort", Key(TextId::QLC605)),
                                Caption("LabelSearchLiveBroadcastName", Key(TextId::KV40String4)),
                                Caption("LabelSearchMemo", Key(TextId::ZibsLogGrid_9)),
                                Caption("LabelSearchURL", Key(TextId::KV50String6)),
                                Caption("LabelSearchCountry", Key(TextId::KV50String7)),
                            });
}

// Menu bar.
void AddMenuBar(std::vector<Assignment>& list) {
    // Control names are plain strings, which the compiler cannot check, while a wrong TextId fails
    // to compile; a renamed menu item must be renamed here too. Odd spellings such as
    // ExportUtlList are part of the name. Key numbers do not follow the order of the items:
    // SearchMenuUpdate takes ABC024 and SearchMenuDelete ABC023, so pairs cannot be filled in by
    // counting. AnalysisMenuStart is the one entry here whose key depends on program state; the
    // others are fixed.
    list.insert(list.end(), {
                                Caption("TopDown_Edit", Key(TextId::A1100)),
                                Caption("MenuAddTask", Key(TextId::A1101)),
                                Caption("MenuDelTask", Key(TextId::A1102)),
                                Caption("MenuChangeTask", Key(TextId::A1103)),
                                Caption("MenuSearchTask", Key(TextId::A1104)),
                                Caption("MenuRecentFinishUrl", Key(TextId::A1105)),
                                Caption("MenuNewCategory", Key(TextId::APC201)),
                                Caption("MenuRecentDownUrl", Key(TextId::A1106)),
                                Caption("MenuOpenDownLog", Key(TextId::A1107)),
                                Caption("MenuClearDownLog", Key(TextId::A1108)),
                                Caption("ExportUtlList", Key(TextId::A1109)),
                                Caption("ImportUtlList", Key(TextId::A1110)),
                                Caption("MenuNewDatabase", Key(TextId::A1111)),
                                Caption("MenuOpenDataFile", Key(TextId::A1112)),
                                Caption("MenuSaveDataFile", Key(TextId::A1113)),
                                Caption("MenuSaveToDataFile", Key(TextId::A1114)),
                                Caption("TopDown_DownLoad", Key(TextId::A1200)),
                                Caption("MenuStartDown", Key(TextId::A1201)),
                                Caption("MenuRestartDown", Key(TextId::A1202)),
                                Caption("MenuStopDown", Key(TextId::A1203)),
                                Caption("MenuAllDown", Key(TextId::A1204)),
                                Caption("MenuAllStop", Key(TextId::A1205)),
                                Caption("MenuAddPatchTask", Key(TextId::A1206)),
                                Caption("TopDown_Option", Key(TextId::A1300)),
                                Caption("MM_ParamSet", Key(TextId::A1301)),
                                Caption("MM_ClipMonitor", Key(TextId::A1302)),
                                Caption("TopDown_View", Key(TextId::A1400)),
                                Caption("MM_Downloads", Key(TextId::AOL001)),
                                Caption("MM_LiveBroadcast", Key(TextId::KV21String10)),
                                Caption("MM_TriggerToolBar", Key(TextId::A1401)),
                                Caption("MM_TriggerStatusBar", Key(TextId::A1402)),
                                Caption("MM_TriggerDownTaskWin", Key(TextId::A1403)),
                                Caption("MM_TriggerCategoryInfo", Key(TextId::CGC001)),
                                Caption("MM_TriggerLogWin", Key(TextId::A1404)),
                                Caption("MM_Columns", Key(TextId::KV31String18)),
                                Caption("MM_Grid", Key(TextId::KV31String19)),
                                Caption("MM_SearchEngineList", Key(TextId::KV31String22)),
                                Caption("MM_TriggerFloatWin", Key(TextId::A1405)),
                                Caption("MM_NotifyWin", Key(TextId::A1406)),
                                Caption("TopDown_System", Key(TextId::A1500)),
                                Caption("MM_Help", Key(TextId::A1501)),
                                Caption("MM_About", Key(TextId::A1502)),
                                Caption("MM_Exit", Key(TextId::A1505)),
                                Caption("MM_CheckNewVersion", Key(TextId::A1506)),
                                Caption("MM_OnlineSupport", Key(TextId::A1507)),
                                Caption("MM_LanguageSelect", Key(TextId::A1508)),
                                Caption("MM_AutoCheckNewVersion", Key(TextId::QLC905)),
                                Caption("TopDown_Tools", Key(TextId::KV40String17)),
                                Caption("TopDown_Search", Key(TextId::AOL002)),
                                Caption("TopDown_Proxy", Key(TextId::AOL003)),
                                Caption("TopDown_Analysis", Key(TextId::AOL004)),
                                Caption("TopDown_Site", Key(TextId::AOL005)),
                                Caption("SearchMenuDownload", Key(TextId::ABC017)),
                                Caption("SearchMenuVerity", Key(TextId::ABC018)),
                                Caption("SearchMenuVerityAll", Key(TextId::ABC019)),
                                Caption("SearchMenuStopVerity", Key(TextId::ABC020)),
                                Caption("SearchMenuStopVerityAll", Key(TextId::ABC021)),
                                Caption("SearchMenuDispLogWin", Key(TextId::A1BH002)),
                                Caption("SearchMenuDispEngineWin", Key(TextId::A1BH001)),
                                Caption("SearchMenuNew", Key(TextId::ABC022)),
                                Caption("SearchMenuUpdate", Key(TextId::ABC024)),
                                Caption("SearchMenuDelete", Key(TextId::ABC023)),
                                Caption("SearchMenuImport", Key(TextId::ABC025)),
                                Caption("SearchMenuExport", Key(TextId::ABC026)),
                                Caption("AnalysisMenuStart", Key(SnifferCaption())),
                                Caption("AnalysisMenuDownload", Key(TextId::ABC028)),
                                Caption("SiteMenuConnect", Key(TextId::ABC033)),
                                Caption("SiteMenuDisConnect", Key(TextId::ABC034)),
                            });
}

// Tool buttons.
void AddToolButtons(std::vector<Assignment>& list) {
    // A button may have a caption, a hint or both. Five captions are set to Empty(), and each of
    // those buttons has a hint below, which is then its only text here. Buttons with just a hint,
    // such as DownButAddBatchTask, get no caption entry at all. ButtClear, ButtStartSearchLB and
    // ButtStopSearchLB get a caption and no hint. The hint of DownButFind adds "..." to the
    // language's text, so the dots do not belong in the language entry. The Search and Proxy
    // buttons with captions repeat the caption's key as their hint.
    list.insert(list.end(), {
                                Caption("DownButStart", Key(TextId::ABC001)),
                                Caption("DownButStop", Key(TextId::ABC002)),
                                Caption("DownButAddTask", Key(TextId::ABC003)),
                                Caption("DownButDelTask", Key(TextId::ABC004)),
                                Caption("DownButProperties", Key(TextId::ABC024)),
                                Caption("DownButAddPriority", Empty()),
                                Caption("DownButDetractPriority", Empty()),
                                Caption("DownButAutoShutDown", Empty()),
                                Caption("DownButSetOption", Key(TextId::ABC011)),
                                Caption("DownButFind", Empty()),
                                Caption("DownButExit", Key(TextId::ABC016)),
                                Hint("DownButStart", Key(TextId::ABH001)),
                                Hint("DownButStop", Key(TextId::ABH002)),
                                Hint("DownButAddTask", Key(TextId::ABH003)),
                                Hint("DownButAddBatchTask", Key(TextId::UTitle)),
                                Hint("DownButDelTask", Key(TextId::ABH004)),
                                Hint("DownButProperties", Key(TextId::ABC024)),
                                Hint("DownButAddPriority", Key(TextId::ABH007)),
                                Hint("DownButDetractPriority", Key(TextId::ABH008)),
                                Hint("DownButAutoShutDown", Key(TextId::ABH010)),
                                Hint("DownButSetOption", Key(TextId::ABH011)),
                                Hint("DownButLiveBroadcastManager", Key(TextId::KV40String10)),
                                Hint("DownButShoutcastshowcaseWizard", Key(TextId::KV40String18)),
                                Hint("DownButFind", Key(TextId::KV31String9) + "..."),
                                Hint("DownButExit", Key(TextId::ABH016)),
                                Hint("TButAddLiveGroup", Key(TextId::KV40String11)),
                                Hint("TButAddLive", Key(TextId::KV40String12)),
                                Hint("TButLiveUpdate", Key(TextId::ABC024)),
                                Hint("TButDeleteLive", Key(TextId::A1102)),
                                Hint("DownButFindBroadcast", Key(TextId::A1104)),
                                Hint("DownButImportLBData", Key(TextId::KV50String27)),
                                Hint("DownButExportLBData", Key(TextId::KV50String28)),
                                Hint("DownButGetRadioData", Key(TextId::KV53String1)),
                                Hint("TButtStartRecord", Key(TextId::KV40String9)),
                                Hint("TButtStopRecord", Key(TextId::APC103)),
                                Caption("SearchButtDownload", Key(TextId::ABC017)),
                                Caption("ButtFilesSearch", Key(TextId::A1BC001)),
                                Caption("SearchButtVerity", Key(TextId::ABC018)),
                                Caption("SearchButtVerityAll", Key(TextId::ABC019)),
                                Caption("SearchButtStopVerity", Key(TextId::ABC020)),
                                Caption("SearchButtStopVerityAll", Key(TextId::ABC021)),
                                Caption("ProxyButtAdd", Key(TextId::ABC022)),
                                Caption("ProxyButtDelete", Key(TextId::ABC023)),
                                Caption("ProxyButtUpdate", Key(TextId::ABC024)),
                                Caption("ProxyButtImport", Key(TextId::ABC025)),
                                Caption("ProxyButtExport", Key(TextId::ABC026)),
                                Caption("AnalysisButtStart", Key(SnifferCaption())),
                                Caption("AnalysisButtDownload", Key(TextId::ABC028)),
                                Caption("AnalysisButtCopy", Key(TextId::ABC031)),
                                Caption("AnalysisButtDelete", Key(TextId::ABC032)),
                                Caption("AnalysisButtDownloadAtonce", Empty()),
                                Hint("SearchButtDownload", Key(TextId::ABC017)),
                                Hint("SearchButtVerity", Key(TextId::ABC018)),
                                Hint("SearchButtVerityAll", Key(TextId::ABC019)),
                                Hint("SearchButtStopVerity", Key(TextId::ABC020)),
                                Hint("SearchButtStopVerityAll", Key(TextId::ABC021)),
                                Hint("ProxyButtAdd", Key(TextId::ABC022)),
                                Hint("ProxyButtDelete", Key(TextId::ABC023)),
                                Hint("ProxyButtUpdate", Key(TextId::ABC024)),
                                Hint("ProxyButtImport", Key(TextId::ABC025)),
                                Hint("ProxyButtExport", Key(TextId::ABC026)),
                                Hint("ProxyButtStartVerify", Key(TextId::ABC018)),
                                Hint("ProxyButtStopVerify", Key(TextId::ABC020)),
                                Hint("ProxyButtSearch", Key(TextId::A1104)),
                                Hint("AnalysisButtStart", Key(SnifferCaption())),
                                Hint("AnalysisButtDownload", Key(TextId::ABC028)),
                                Hint("AnalysisButtCopy", Key(TextId::ABC031)),
                                Hint("AnalysisButtDelete", Key(TextId::ABC032)),
                                Hint("AnalysisButtDownloadAtonce", Key(TextId::KV31String12)),
                                Hint("TButtLBResume", Key(TextId::KV40String9)),
                                Hint("TButtLBStop", Key(TextId::ABC002)),
                                Hint("TButtDeleteRecordedFile", Key(TextId::A1102)),
                                Hint("TButtUpdateRecordedFileMemo", Key(TextId::A1103)),
                                Hint("ButtFilesSearch", Key(TextId::A1BC001)),
                                Caption("ButtClear", Key(TextId::APC502)),
                                Caption("ButtStartSearchLB", Key(TextId::A1104)),
                                Caption("ButtStopSearchLB", Key(TextId::ABC002)),
                            });
}

// Function-page buttons.
void AddFunctionButtons(std::vector<Assignment>& list) {
    // Each of these five buttons shares its key with an entry of the menu bar: KVFunctionDownload
    // with MM_Downloads, KVFunctionLiveBroadcast with MM_LiveBroadcast, and the other three with
    // TopDown_Search, TopDown_Analysis and TopDown_Proxy. A page therefore has one name in both
    // places, and a new key for one needs the same change in AddMenuBar. TopDown_Site has no
    // button in this group.
    list.insert(list.end(), {
                                Caption("KVFunctionDownload", Key(TextId::AOL001)),
                                Caption("KVFunctionLiveBroadcast", Key(TextId::KV21String10)),
                                Caption("KVFunctionSearch", Key(TextId::AOL002)),
                                Caption("KVFunctionAnalysis", Key(TextId::AOL004)),
                                Caption("KVFunctionProxy", Key(TextId::AOL003)),
                            });
}

// Pop-up menus.
void AddPopupMenus(std::vector<Assignment>& list) {
    // Many commands appear in several menus under one key: KV31String18 names the columns command
    // of three pop-up menus and of the menu bar, so an edited translation changes them all. The
    // three DragdropPurpose items reuse the hints of DownButAddTask, TButAddLive and
    // DownButShoutcastshowcaseWizard. PMCopyToClip2 adds "(2)" to the text of PMCopyToClip, which
    // keeps the two apart in every language: a text "Copy" would give "Copy(2)". PMStartRecordLive
    // and PMStopRecordLive are literals and stay the same in every language.
    list.insert(list.end(), {
                                Caption("PMenuAnalysisDownload", Key(TextId::ABC028)),
                                Caption("PMenuAnalysisCopy", Key(TextId::ABC031)),
                                Caption("PMenuAnalysisDelete", Key(TextId::ABC032)),
                                Caption("PMVerifySelectedProxies", Key(TextId::KV40String34)),
                                Caption("PMVerifyAllProxy", Key(TextId::ABC019)),
                                Caption("PMVerifyAllFailedProxy", Key(TextId::KV50String17)),
                                Caption("PMenuExportselectedproxies", Key(TextId::KV50String18)),
                                Caption("PMenuExportAllProxies", Key(TextId::KV50String19)),
                                Caption("PMenuExportAllUsableProxies", Key(TextId::KV50String20)),
                                Caption("PMStopVerifySelectedProxies", Key(TextId::KV40String35)),
                                Caption("PMStopVerityAllProxy", Key(TextId::ABC021)),
                                Caption("PMLBRecordsVST_Resume", Key(TextId::KV40String9)),
                                Caption("PMLBRecordsVST_Stop", Key(TextId::ABC002)),
                                Caption("PMLBRecordsVST_Delete", Key(TextId::A1102)),
                                Caption("PMLBRecordsVST_Properties", Key(TextId::ABC024)),
                                Caption("PMLBOpenContainingFolder", Key(TextId::KV117String24)),
                                Caption("PMLBRecordsVST_Columns", Key(TextId::KV31String18)),
                                Caption("PMLBColumns", Key(TextId::KV31String18)),
                                Caption("PMZipPreviewCopy", Key(TextId::KV20String24)),
                                Caption("PMZipPreviewDownload", Key(TextId::A1200)),
                                Caption("RkUseprogram", Key(TextId::KV20String25)),
                                Caption("PMKStartZipPreview", Key(TextId::KV20String26)),
                                Caption("PMKStopZipPreview", Key(TextId::KV20String27)),
                                Caption("PMKGotoZipfile", Key(TextId::KV20String28)),
                                Caption("PMKStartDown", Key(TextId::APC101)),
                                Caption("PMKRestartDown", Key(TextId::APC102)),
                                Caption("PMKStopDown", Key(TextId::APC103)),
                                Caption("PMKAllDown", Key(TextId::APC104)),
                                Caption("PMKAllStop", Key(TextId::APC105)),
                                Caption("RkAddTask", Key(TextId::APC106)),
                                Caption("RkDelTask", Key(TextId::APC107)),
                                Caption("RkChanTask", Key(TextId::ABC024)),
                                Caption("RkRestore", Key(TextId::APC109)),
                                Caption("RkBatchupdate", Key(TextId::KV30String10)),
                                Caption("RkSearchTask", Key(TextId::APC110)),
                                Caption("RkOpenContainingFolder", Key(TextId::KV117String24)),
                                Caption("AllSelectTask", Key(TextId::APC111)),
                                Caption("CopyURL", Key(TextId::APC112)),
                                Caption("PMAddtoLiveBroadcastmanager", Key(TextId::KV40String39)),
                                Caption("PMDownloadColumns", Key(TextId::KV31String18)),
                                Caption("RkSiteinfomation", Key(TextId::KV33String2)),
                                Caption("RkGotoParentNode", Key(TextId::KV31String24)),
                                Caption("RkExpend", Key(TextId::KV31String25)),
                                Caption("RkFullExpend", Key(TextId::KV31String26)),
                                Caption("RkNodeExpend", Key(TextId::KV31String27)),
                                Caption("RkFullCollapse", Key(TextId::KV31String28)),
                                Caption("PMDetail", Key(TextId::KV31String23)),
                                Caption("PMCreateCate", Key(TextId::APC201)),
                                Caption("PMDeleCate", Key(TextId::APC202)),
                                Caption("PMCateInfo", Key(TextId::APC203)),
                                Caption("PMStartRecordLive", Literal("Start record")),
                                Caption("PMStopRecordLive", Literal("Stop record")),
                                Caption("PMStartThrd", Key(TextId::APC204)),
                                Caption("PMStopThrd", Key(TextId::APC205)),
                                Caption("PMRestore", Key(TextId::APC206)),
                                Caption("PMClearAll", Key(TextId::APC207)),
                                Caption("PMStopAllOfCategory", Key(TextId::A1205)),
                                Caption("PMSelectAll", Key(TextId::APC301)),
                                Caption("PMCopyToClip", Key(TextId::APC302)),
                                Caption("PMCopyToClip2", Key(TextId::APC302) + "(2)"),
                                Caption("PMSavetofile", Key(TextId::KV117String27)),
                                Caption("PMFloatWin", Key(TextId::APC303)),
                                Caption("PMDropzonedragdrop", Key(TextId::KV40String32)),
                                Caption("DragdropPurpose1", Key(TextId::ABH003)),
                                Caption("DragdropPurpose2", Key(TextId::KV40String12)),
                                Caption("DragdropPurpose3", Key(TextId::KV40String18)),
                                Caption("PMHelp", Key(TextId::APC304)),
                                Caption("PMAbout", Key(TextId::APC305)),
                                Caption("PMExit", Key(TextId::APC306)),
                                Caption("PMOpenHideMainwin", Key(TextId::APC307)),
                                Caption("PMMonitorClipBoard", Key(TextId::A1302)),
                                Caption("PMDisablebrowsermonitoring", Key(TextId::KV31String20)),
                                Caption("PMStartAll", Key(TextId::APC308)),
                                Caption("PMStopAll", Key(TextId::APC309)),
                                Caption("PMAddNewTask", Key(TextId::APC310)),
                                Caption("PMOption", Key(TextId::APC311)),
                                Caption("PMenuInputURLs", Key(TextId::KV30String3)),
                                Caption("PMenuGenerateURLs", Key(TextId::KV30String4)),
                                Caption("PMenuDownload", Key(TextId::APC601)),
                                Caption("PMenuVerity", Key(TextId::APC602)),
                                Caption("PMenuVerityAll", Key(TextId::APC603)),
                                Caption("PMenuStopVerity", Key(TextId::APC604)),
                                Caption("PMenuStopVerityAll", Key(TextId::APC605)),
                                Caption("PMenuDelete", Key(TextId::APC606)),
                                Caption("PMenuCopy", Key(TextId::APC501)),
                                Caption("PMenuSelectAll", Key(TextId::APC607)),
                                Caption("PMenuClearAll", Key(TextId::APC609)),
                                Caption("PMProxyProperties", Key(TextId::ABC024)),
                                Caption("PMProxyAllSelect", Key(TextId::QBC009)),
                                Caption("PMProxyAllNoSelect", Key(TextId::QBC010)),
                                Caption("PMLBProperties", Key(TextId::ABC024)),
                                Caption("PMAddtoFavoriteBroadcasts", Key(TextId::KV50String21)),
                                Caption("PMenuGotoLiveBroadcastNode", Key(TextId::KV50String22)),
                                Caption("PMOpenwithprogram", Key(TextId::KV20String25)),
                                Caption("PMLB_ClearAllLB", Key(TextId::KV50String23)),
                            });
}

// List and tree columns.
void AddListColumns(std::vector<Assignment>& list) {
    // Numbers are column indexes in the tree, not places in this list, so gaps matter:
    // LiveBroadcaseVST has no entry for column 1, and SearchResultVST starts at 1.
    // FindBroadcastVST repeats seven headings of LiveBroadcaseVST, but from column 3 on they sit
    // two places lower: KV50String6 is column 5 there and column 3 here. Inserting a column means
    // renumbering those after it. Literal headings stay untranslated. Only headings are set, no
    // widths; DorviskTaskVST and LBRecordsVST are absent because AddColumnsById builds theirs.
    list.insert(list.end(), {
                                Column("ZipPreviewVST", 0, Key(TextId::ZibsLogGrid_0)),
                                Column("ZipPreviewVST", 1, Key(TextId::QLVC001)),
                                Column("ZipPreviewVST", 2, Key(TextId::KV20String20)),
                                Column("ZipPreviewVST", 3, Key(TextId::ZibsLogGrid_6)),
                                Column("ZipPreviewVST", 4, Key(TextId::ALC003)),
                                Column("ZipPreviewVST", 5, Key(TextId::KV20String21)),
                                Column("ZibsLogVST", 0, Key(TextId::ALC100)),
                                Column("ZibsLogVST", 1, Key(TextId::ALC101)),
                                Column("RecordBroadcastVST", 0, Key(TextId::ALC100)),
                                Column("RecordBroadcastVST", 1, Key(TextId::ALC101)),
                                Column("TaskBaseInfoVST", 0, Key(TextId::ZibsLogGrid_0)),
                                Column("TaskBaseInfoVST", 1, Key(TextId::ZibsLogGrid_1)),
                                Column("LBBaseInfoVST", 0, Key(TextId::ZibsLogGrid_0)),
                                Column("LBBaseInfoVST", 1, Key(TextId::ZibsLogGrid_1)),
                                Column("SearchResultVST", 1, Key(TextId::A1LC100)),
                                Column("SearchResultVST", 2, Key(TextId::A1LC101)),
                                Column("SearchResultVST", 3, Key(TextId::A1LC102)),
                                Column("SearchResultVST", 4, Key(TextId::A1LC103)),
                                Column("SearchResultVST", 5, Key(TextId::A1LC104)),
                                Column("SearchResultVST", 6, Empty()),
                                Column("SearchResultVST", 7, Key(TextId::A1LC105)),
                                Column("SearchResultVST", 8, Key(TextId::A1LC105)),
                                Column("SearchResultVST", 9, Key(TextId::A1LC106)),
                                Column("FilesSearchLogList", 0, Key(TextId::A1LC200)),
                                Column("FilesSearchLogList", 1, Key(TextId::A1LC201)),
                                Column("SearchEngineListVST", 0, Key(TextId::A1LC300)),
                                Column("SearchEngineListVST", 1, Key(TextId::A1LC302)),
                                Column("SearchEngineListVST", 2, Key(TextId::A1LC301)),
                                Column("ProxyVST", 0, Empty()),
                                Column("ProxyVST", 1, Key(TextId::QLVC001)),
                                Column("ProxyVST", 2, Key(TextId::QLVC000)),
                                Column("ProxyVST", 3, Key(TextId::QLVC002)),
                                Column("ProxyVST", 4, Key(TextId::QLVC003)),
                                Column("ProxyVST", 5, Key(TextId::QLC601)),
                                Column("ProxyVST", 6, Key(TextId::QLC602)),
                                Column("ProxyVST", 7, Key(TextId::QLC603)),
                                Column("ProxyVST", 8, Key(TextId::QLC606)),
                                Column("ProxyVST", 9, Key(TextId::QLVC008)),
                                Column("ProxyVST", 10, Literal("Actived")),
                                Column("ProxyVST", 11, Key(TextId::KV50String14)),
                                Column("ProxyVST", 12, Literal("Last Status")),
                                Column("ProxyVST", 13, Key(TextId::QLVC004)),
                                Column("ProxyVST", 14, Key(TextId::QLVC005)),
                                Column("ProxyVST", 15, Key(TextId::QLVC006)),
                                Column("ProxyVST", 16, Key(TextId::QLVC007)),
                                Column("AnalysisResultVST", 0, Literal("URL")),
                                Column("AnalysisResultVST", 1, Key(TextId::A3LC101)),
                                Column("AnalysisResultVST", 2, Key(TextId::A3LC102)),
                                Column("AnalysisResultVST", 3, Key(TextId::A3LC103)),
                                Column("LiveBroadcaseVST", 0, Key(TextId::KV50String4)),
                                Column("LiveBroadcaseVST", 2, Literal("Scheduler")),
                                Column("LiveBroadcaseVST", 3, Key(TextId::KV50String5)),
                                Column("LiveBroadcaseVST", 4, Key(TextId::ZibsLogGrid_9)),
                                Column("LiveBroadcaseVST", 5, Key(TextId::KV50String6)),
                                Column("LiveBroadcaseVST", 6, Key(TextId::KV50String7)),
                                Column("LiveBroadcaseVST", 7, Key(TextId::KV50String8)),
                                Column("LiveBroadcaseVST", 8, Key(TextId::KV50String9)),
                                Column("FindBroadcastVST", 0, Key(TextId::KV50String4)),
                                Column("FindBroadcastVST", 1, Key(TextId::KV50String5)),
                                Column("FindBroadcastVST", 2, Key(TextId::ZibsLogGrid_9)),
                                Column("FindBroadcastVST", 3, Key(TextId::KV50String6)),
                                Column("FindBroadcastVST", 4, Key(TextId::KV50String7)),
                                Column("FindBroadcastVST", 5, Key(TextId::KV50String8)),
                                Column("FindBroadcastVST", 6, Key(TextId::KV50String9)),
                            });
}
} // namespace

// Builds the whole list from scratch and changes no control itself; applying it is left to the
// language code that asks for it. The result depends on the sniffer flag, on the key the task list
// shows and on the column settings, so two calls can give different lists. Nothing is cached
// between calls. The task list is read directly, without OnUiThread, so the call belongs on the
// user-interface thread.
std::vector<i18nqt::Assignment> SurnakelMainTexts() {
    // The helpers below only append to this one vector and none reads what another has added. A
    // new group of controls therefore needs just its own helper and a call here; a helper that is
    // not called leaves its controls without texts from this list.
    std::vector<Assignment> list;
    AddFonts(list);
    AddPanelsAndLabels(list);
    AddMenuBar(list);
    AddToolButtons(list);
    // These two trees have columns the user's settings can arrange, so their headings come from a
    // layout instead of the fixed table in AddListColumns. The task list's layout can change with
    // the key it shows and is worked out at this point of each build.
    AddColumnsById(list, "DorviskTaskVST", TaskListLayout());
    // The recordings list has a single layout kind, so it needs no look at the list's current
    // state. It goes through the same loop as the task list, which means that both layouts are
    // read with the same field sizes and the same number of positions, kLayoutColumns.
    AddColumnsById(list, "LBRecordsVST", ColumnLayoutOf(ColumnListKind::Recordings));
    AddFunctionButtons(list);
    AddPopupMenus(list);
    // Adds the trees whose column positions are fixed in code. No tree named there is also passed
    // to AddColumnsById, so no heading is assigned twice.
    AddListColumns(list);
    return list;
}

// Ties the list to the form name "SurnakelMain". It has to run before the texts of that form are
// first applied, and it needs neither the window nor the task list to exist, because nothing is
// built at this point.
void RegisterSurnakelMainTexts() {
    // The function itself is handed over, without call parentheses. Registering the result of a
    // call instead would freeze the sniffer caption, the task list's layout and the column widths
    // as they were at registration, and later language switches would bring those old values back.
    // The explicit std::function states that a builder is meant, one that returns a new vector at
    // each call.
    i18nqt::RegisterFormAssignments("SurnakelMain",
                                    std::function<std::vector<Assignment>()>(SurnakelMainTexts));
}

} // namespace kv::ui
