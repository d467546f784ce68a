// Commands for one connection of the task the detail area shows (the
// detail list's pop-up menu PMDetailVST: start the connection on its block,
// or stop it as the connection watchdog ends a stalled one) and the task
// list's two site commands.  User-interface thread only; the commands only
// write states, set an event or wake a thread's component, and never wait
// for a thread.
#pragma once

namespace kv::ui {

class MainFrame;

// Makes PMDetailVST, attaches it to AllDetailInfoVST and connects the
// commands (the task list's menu gets its "Add to FTP Site" item).
void InstallConnectionCommands(MainFrame& window);

void PMDetailVSTPopup();
void PMStartAThreadClick();
void PMStopAThreadClick();
void RkSiteinfomationClick();
void PMAddtoFTPSiteClick();

} // namespace kv::ui
