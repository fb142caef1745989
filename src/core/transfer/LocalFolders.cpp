/*
 * Opens folders as descriptors for the download: the target by path, made first with its parents,
 * and each subfolder under it one name at a time with openat. Both give an invalid descriptor and
 * set strError on failure.
 */
#include "transfer/LocalFolders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

CUniqueFd OpenTargetFolder(const std::string& strPath, std::string& strError) {
    std::error_code error;
    // The error here is ignored: the open below reports any failure.
    std::filesystem::create_directories(strPath, error);
    CUniqueFd folder(::open(strPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen())
        strError = strPath + ": " + std::strerror(errno);
    return folder;
}

CUniqueFd OpenLocalFolder(int parent, const std::vector<std::string>& arrNames,
                          std::string& strError) {
    // Starts from a duplicate of parent, which each step replaces with the folder one level down.
    CUniqueFd folder(::fcntl(parent, F_DUPFD_CLOEXEC, 0));
    std::string strShown;
    for (const std::string& strName : arrNames) {
        strShown += (strShown.empty() ? "" : "/") + strName;
        // EEXIST is accepted: an existing name is checked by the openat below, which refuses a
        // link or a non-folder.
        if (::mkdirat(folder.Get(), strName.c_str(), 0777) != 0 && errno != EEXIST) {
            strError = strShown + ": " + std::strerror(errno);
            return {};
        }
        const int fd = ::openat(folder.Get(), strName.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            strError = strShown + (errno == ELOOP || errno == ENOTDIR
                                       ? ": a symbolic link or no folder; not followed"
                                       : ": " + std::string(std::strerror(errno)));
            return {};
        }
        folder.Reset(fd);
    }
    return folder;
}
