// Paths: the system's own data keeps Windows-style paths ("c:\kestrovane\",
// folders ending in "\"); this layer maps them to the POSIX file system.
//
// - "\" and "/" are both separators.
// - A drive letter ("c:") maps to a folder: by default "c:" is the user's home
//   folder and "z:" the root; other letters are unmapped until set.
// - A path beginning with a separator is a POSIX absolute path and is kept.
// - Any other path is relative to the installation folder.
// - "." and ".." are resolved by name; ".." never climbs above a drive's
//   mapped folder or above "/".
// - Names are exact: a file that differs only in case is another file, and
//   checking a name costs no folder read.  This holds for a task's local,
//   partial and segment files wherever they lie, the installation folder
//   included.
// - Only the program's own files ("kv.ini", the task data file, the language
//   files, the download log), which a user may have copied from Windows
//   under another case, are found without regard to case, through
//   ResolveProgramFile: a path
//   that does not exist exactly has each missing component looked up in its
//   folder (one match only), so "Language\KVENG.INI" finds
//   "language/kveng.ini".
#pragma once

#include <string>
#include <string_view>

namespace kv::plat {

// Sets the folder a drive letter stands for (either case of letter); an empty
// folder unmaps the letter.  ResetDriveMappings restores the defaults.
void SetDriveFolder(char letter, std::string folder);
std::string DriveFolder(char letter); // empty when unmapped
void ResetDriveMappings();

// The folder relative names resolve against (a POSIX or Windows-style path).
// Defaults to the folder of the running program.
void SetInstallFolder(std::string folder);
std::string InstallFolder(); // POSIX, no trailing "/"

// The POSIX path of a system path, by name only (no file-system look-up):
// the path every file operation of the platform layer opens.  Empty when the
// path names an unmapped drive or is empty.
std::string ToPosixPath(std::string_view path);
// ToPosixPath, then the case-insensitive look-up of missing components,
// wherever the path lies: for the program's own files only.
std::string ResolveProgramFile(std::string_view path);

// Whether a path carries a drive letter ("c:..." ).
bool HasDriveLetter(std::string_view path);

// Windows-style path parts, splitting at the last "\", "/" or ":":
// ExtractFilePath keeps the separator ("c:\a\" of "c:\a\b.zip"),
// ExtractFileDir drops it ("c:\a"), ExtractFileName is "b.zip",
// ExtractFileExt is ".zip" (empty when the name has no dot).
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileDir(std::string_view path);
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);
// Replaces the extension (or appends it when there is none).
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// "c:" of "c:\a\b"; empty when the path has no drive letter.
std::string ExtractFileDrive(std::string_view path);
// Appends "\" unless the path already ends in "\" or "/".
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

// The user's home folder ($HOME, else the password database).
std::string HomeFolder();
// The per-user configuration folder of the program: $XDG_CONFIG_HOME or
// ~/.config, then "/kestrovane".
std::string UserConfigFolder();
// The folder of the running program (from /proc/self/exe).
std::string ProgramFolder();

} // namespace kv::plat
