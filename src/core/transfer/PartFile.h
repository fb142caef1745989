#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/UniqueFd.h"

// What to do where the file being downloaded is already there (and differs). Ask: the download
// asks its owner (CDownloadProgress::Answer) and the file waits for the answer.
enum class EExisting { Skip, Overwrite, Rename, Ask };

// What the listing said of a remote file.
struct CRemoteFileFacts {
    std::optional<uint64_t> nSize;
    std::optional<int64_t> nModified; // seconds since 1970, UTC
};

// One file being downloaded into an open local folder: written to "NAME.part" and renamed to
// NAME once whole, so that a download that fails never leaves a half-written file under the
// file's own name. A ".part" found there is resumed from its end (unless it is longer than the
// remote file). Neither name is ever followed as a symbolic link: the ".part" is opened with
// O_NOFOLLOW, and the rename replaces a link at NAME instead of writing through it. The ".part"
// is locked (flock) from its opening to its rename, so that two transfers of one name (in this
// process or another) never write it at once. One thread.
class CPartFile {
public:
    enum class Plan {
        Fetch,  // fetch from Offset()
        Skip,   // NAME is there with the remote size and time, or differs and EExisting::Skip
        Busy,   // another transfer writes this ".part" now: try again later
        Ask,    // NAME is there and differs, and EExisting::Ask
        Failed, // the local side cannot take it (Why())
    };

    CPartFile(CUniqueFd folder, std::string strName, CRemoteFileFacts remote);
    ~CPartFile();
    CPartFile(const CPartFile&) = delete;
    CPartFile& operator=(const CPartFile&) = delete;

    Plan Prepare(EExisting existing);
    // Where the transfer begins: the bytes the ".part" holds.
    uint64_t Offset() const { return m_nWritten; }
    uint64_t Written() const { return m_nWritten; }
    // Appends bytes; false (Why()) past the remote size or when the disk refuses them.
    bool Write(std::string_view data);
    // The transfer ended: the size is checked, the time set, and the ".part" renamed (to NAME, or
    // with EExisting::Rename or Ask to the first free "NAME (n).ext": a file that came after the
    // question is never replaced unasked). False (Why()) leaves the ".part".
    bool Complete();
    // The transfer failed: the ".part" stays for a later resume (unless it is empty).
    void Abandon();

    const std::string& Why() const { return m_strWhy; }
    // The name the file got (NAME, or "NAME (n).ext").
    const std::string& FinalName() const { return m_strFinal; }

private:
    bool Fail(const std::string& strWhy);
    bool SameAsRemote(int64_t nSize, int64_t nModified) const;
    bool RenameToFree();

    CUniqueFd m_folder;
    const std::string m_strName;
    const std::string m_strPart;
    const CRemoteFileFacts m_remote;
    EExisting m_existing = EExisting::Rename;
    CUniqueFd m_file;
    uint64_t m_nWritten = 0;
    uint64_t m_nWrittenBack = 0; // bytes handed to the disk early (sync_file_range)
    std::string m_strFinal;
    std::string m_strWhy;
};

// "NAME (n).ext" for "NAME.ext" (a leading dot is no extension: ".profile (1)").
std::string NumberedName(const std::string& strName, int n);
