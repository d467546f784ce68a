// Handing a task's file or the program's documents to other programs: the
// "Open with" items of the task popup, the containing folder, the help file
// and the product's web pages.  Programs are started with an argument
// vector (never through a shell); files and folders go to the shell opener,
// which shows them and never runs them.  User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::ui {

class MainFrame;

enum class OutsideProgram { VirusScanner, Viewer, MmsPlayer, RealPlayer, PictureViewer };

// Starts the program for each task of `tasks` (list order) whose file
// exists: the finished file, or the partial file of an unfinished task (the
// RealMedia player takes the file itself of a live recording).  The virus
// scanner takes only files of its extension list and gets ScanParameters
// after the path.  A program that is not there asks whether to choose it and
// opens the options dialog at its path box.
void OpenWithProgram(OutsideProgram program, const std::vector<int32_t>& tasks);

// The folder of g_SelectedTask's file, or the home folder.
void OpenContainingFolder();
void OpenHelpFile();
// The product's download and support pages (kv.ini [WebPages] DownloadPage
// and SupportPage, with the product's addresses as defaults).
void OpenDownloadPage();
void OpenSupportPage();
// The page where packs of live broadcasts are fetched: [WebPages]
// BroadcastPackPageChinese when the system locale at start-up is simplified
// Chinese, else BroadcastPackPage (the product's pages as defaults).
void OpenBroadcastPackPage();

// The tasks of the selected rows of the Downloads page's list, list order.
std::vector<int32_t> SelectedTasks();

void ConnectOutsidePrograms(MainFrame& window);

} // namespace kv::ui
