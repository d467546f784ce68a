/*
 * Decides whether the file of a deleted task may go, and removes it. RemoveTaskFile copies what it
 * needs under g_TaskLock and does all disk work after releasing it. The checks run from the path's
 * text to the disk and then to the other tasks, and the first that fails ends the call with the
 * file left in place.
 */
#include "core/task_file_removal.h"

#include <filesystem>
#include <system_error>

#include "core/task_creation.h"
#include "core/task_table.h"

namespace kv {

namespace {

namespace fs = std::filesystem;

bool HasDotComponent(const std::string& path) {
    size_t start = 0;
    // With start equal to the size the loop runs once more on an empty part, which matches neither
    // name.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "." || part == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// Whether `inner` is `outer` or lies below it, component by component.
bool IsInside(const fs::path& inner, const fs::path& outer) {
    // Whole components are compared, not characters: /data/dl2/a is not inside /data/dl, although
    // its text begins the same.
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue; // the trailing separator of a folder
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

TaskFileRemovalResult Keep(std::string path, std::string reason) {
    return {FileRemoval::Kept, std::move(path), std::move(reason)};
}

} // namespace

TaskFileRemovalResult RemoveTaskFile(int32_t task) {
    std::string localFile;
    std::string downToPath;
    bool finished = false;
    {
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo* t = g_DownTaskInfo.Find(task);
        if (t == nullptr)
            return {};
        localFile = t->LocalFile;
        downToPath = t->DownToPath;
        finished = t->FinishRate == 100;
    }
    if (localFile.empty())
        return Keep(localFile, "no file name");
    const fs::path local(localFile);
    if (!local.is_absolute())
        return Keep(localFile, "not an absolute path");
    if (HasDotComponent(localFile))
        return Keep(localFile, "the path holds a \".\" or \"..\" component");
    if (localFile.back() == '/' || localFile.back() == '\\' || !local.has_filename())
        return Keep(localFile, "no file name");
    // An unfinished /dl/a.zip is looked for as /dl/a.zip.@@@; a finished one under its own name.
    const std::string path = finished ? localFile : localFile + ".@@@";
    const fs::path file(path);

    std::error_code ec;
    // symlink_status does not follow a link, so a link whose target is gone still counts as
    // present and can be removed.
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec || !fs::exists(status))
        return {FileRemoval::Absent, path, {}};
    if (!fs::is_regular_file(status) && !fs::is_symlink(status))
        return Keep(path, "not a plain file");

    // Only the folder is resolved, not the file: resolving the file would follow a link to its
    // target and judge that place instead of the link's own. A relative DownToPath is refused
    // because it would depend on the current directory.
    const fs::path folder = fs::weakly_canonical(file.parent_path(), ec);
    if (ec || downToPath.empty() || !fs::path(downToPath).is_absolute())
        return Keep(path, "outside the download folder");
    const fs::path top = fs::weakly_canonical(fs::path(downToPath), ec);
    if (ec || !IsInside(folder, top))
        return Keep(path, "outside the download folder");
    if (FindTaskWithSameLocalFile(task) != 0)
        return Keep(path, "another task uses the file");

    // remove() on a link removes the link, never what it points to.
    if (!fs::remove(file, ec) || ec)
        return {FileRemoval::Failed, path, ec ? ec.message() : "the file could not be deleted"};
    return {FileRemoval::Removed, path, {}};
}

} // namespace kv
