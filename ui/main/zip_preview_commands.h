// The zip preview's commands: "Start Zip Preview", "Stop Zip Preview" and
// "Goto Zip file" of the task list's popup menu, and the entry list's
// "Download", double click and "Copy file info" (popup PMenuZipPreview).
// User-interface thread only.
#pragma once

namespace kv::ui {

class TSurnakelmain;

void InstallZipPreviewCommands(TSurnakelmain& window);

void PMKStartZipPreviewClick();
void PMKStopZipPreviewClick();
void PMKGotoZipfileClick();
// "Download" (all selected entries) and the double click (the first one).
void DownloadZipEntries(bool doubleClick);
void PMZipPreviewCopyClick();

} // namespace kv::ui
