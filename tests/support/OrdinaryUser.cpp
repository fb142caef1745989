/*
 * Lets tests run as root and still meet permission checks. Work is done directly when not root;
 * otherwise a forked child drops to kOrdinaryUser and its exit status carries the result back.
 * Helpers check a path for search (x) permission for others and give a tree to that user.
 */
#include "OrdinaryUser.h"

#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int AsOrdinaryUser(const std::function<int()>& action) {
    if (geteuid() != 0)
        return action();
    const pid_t pid = fork();
    if (pid == 0) {
        // Supplementary groups and the group must be dropped first, because after setuid the
        // process may no longer change them.
        if (setgroups(0, nullptr) != 0 || setgid(kOrdinaryUser) != 0 || setuid(kOrdinaryUser) != 0)
            _exit(99);
        // _exit ends the child without running the parent's atexit handlers; only the low 8 bits
        // of the action's result reach the parent.
        _exit(action());
    }
    int nStatus = 0;
    if (pid < 0 || waitpid(pid, &nStatus, 0) != pid)
        return 98;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 98;
}

std::string WhyOthersCannotReach(const std::filesystem::path& path) {
    std::filesystem::path step;
    // Every prefix is checked from the root down; /tmp/x/t checks /, /tmp, /tmp/x and then
    // /tmp/x/t.
    for (const std::filesystem::path& part : std::filesystem::absolute(path)) {
        step /= part;
        struct stat st {};
        if (::stat(step.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return step.string() + " is closed to other users";
    }
    return {};
}

bool GiveToOrdinaryUser(const std::string& strPath) {
    if (geteuid() != 0)
        return true;
    // lchown changes a symbolic link itself, not the file it points to.
    if (lchown(strPath.c_str(), kOrdinaryUser, kOrdinaryUser) != 0)
        return false;
    std::error_code error;
    // symlink_status keeps a link to a folder from being followed into that folder.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(strPath, error)))
        return true;
    for (auto it = std::filesystem::recursive_directory_iterator(strPath, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (lchown(it->path().c_str(), kOrdinaryUser, kOrdinaryUser) != 0)
            return false;
    }
    // An error while walking the tree ends the loop, and the function then returns false.
    return !error;
}
