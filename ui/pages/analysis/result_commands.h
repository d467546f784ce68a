// The Analysis page's commands on its results: Download, Copy, Delete, the
// selection's effect on the buttons, the double click and the
// download-at-once switch.  User-interface thread only.
#pragma once

namespace kv::ui {

class MainFrame;

// The selected results whose URL has a scheme the add-task dialog takes go
// to the pending list and the dialog's list page; none, no dialog.
void AnalysisButtDownloadClick();
// Each selected result's URL and CR LF, in list order, on the clipboard.
void AnalysisButtCopyClick();
// Marks the selected results removed and takes their rows out.
void AnalysisButtDeleteClick();
// Flips AnalysisDownloadAtOnce, presses or releases the button to match and
// writes the setting when kv.ini exists.
void AnalysisButtDownloadAtonceClick();

// Connects the page's commands and the options dialog's hook; builds the
// sniffer's start and stop (sniffer_control.h).
void InstallAnalysisPage(MainFrame& window);

} // namespace kv::ui
