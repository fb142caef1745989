#pragma once
// The readers of the program's files as the fuzz targets and the corpus replay test drive them:
// each reads the file at a path through the program's own entry point. A CFileException is the
// expected answer to a bad file; anything else escaping (or a crash) is a fault.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SearchEngine.h"
#include "ftp/ListingParser.h"
#include "ftp/StatPipeline.h"
#include "options/FolderList.h"
#include "options/FtpServerList.h"
#include "options/SearchCriteria.h"
#include "results/FileException.h"

namespace fuzz {

// Open Result: the reset, the load, the first level and every row read back.
inline void ReadResultFile(const std::string& strPath) {
    CSearchEngine engine;
    engine.OpenResultFile(strPath);
    for (int i = 0; i < engine.GetResultCount(); ++i)
        engine.GetResult(i);
}

inline void ReadConfigurationFile(const std::string& strPath) {
    CSearchCriteria criteria;
    criteria.SaveLoadFile(false, strPath, int(kFileFormatVersion));
}

inline void ReadServerListFile(const std::string& strPath) {
    CFtpServerList list;
    list.Load(strPath);
}

inline void ReadFolderListFile(const std::string& strPath) {
    CFolderList list;
    list.Load(strPath);
}

inline void ImportServerText(const std::string& strPath) {
    CFtpServerList list;
    list.Import(strPath);
}

// An FTP listing as a server might send it: the whole file parsed in both formats, fed in
// uneven pieces so that lines also break across them.
inline void ParseFtpListing(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (CListingParser::Format format :
         {CListingParser::Format::Mlsd, CListingParser::Format::List}) {
        CListingParser parser(format, 1'700'000'000);
        std::vector<CFtpFindData> entries;
        for (std::size_t at = 0, piece = 1; at < data.size();
             at += piece, piece = piece * 3 % 97 + 1)
            parser.Feed(std::string_view(data).substr(at, piece), entries);
        parser.Finish(entries);
    }
}

// What a server might answer to three STATs and a NOOP sent together: the file's bytes come on
// a socket in pieces, then the server's side closes. The pipeline reads until every reply has
// come or it gives the connection up; the replies are taken in turn.
inline void ReadStatReplies(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return;
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    CFtpLimits limits;
    limits.nMaxListingBytes = 4096;
    limits.nMaxListingEntries = 50;
    CStatPipeline pipeline(fds[0], limits);
    for (const char* szFolder : {"/a", "/b c", "/d"})
        pipeline.SendStat(szFolder);
    pipeline.SendCommand("NOOP");
    for (std::size_t at = 0, piece = 1;
         at < data.size() && pipeline.Failure().empty() && pipeline.InFlight() > 0;
         piece = piece * 3 % 97 + 1) {
        const ssize_t n = write(fds[1], data.data() + at, std::min(piece, data.size() - at));
        at += n > 0 ? std::size_t(n) : 0;
        pipeline.Step();
        while (pipeline.HasReply())
            pipeline.TakeReply();
    }
    shutdown(fds[1], SHUT_WR);
    while (pipeline.Failure().empty() && pipeline.InFlight() > 0) {
        pipeline.Step();
        while (pipeline.HasReply())
            pipeline.TakeReply();
    }
    close(fds[0]);
    close(fds[1]);
}

struct Reader {
    std::string_view name; // also the folder of its corpus, fuzz/corpus/<name>
    void (*read)(const std::string& strPath);
};

inline constexpr Reader kReaders[] = {
    {"result_file", ReadResultFile},          {"configuration_file", ReadConfigurationFile},
    {"server_list_file", ReadServerListFile}, {"folder_list_file", ReadFolderListFile},
    {"text_import", ImportServerText},        {"ftp_listing", ParseFtpListing},
    {"stat_replies", ReadStatReplies},
};

// Runs one reader on one file; false when it rejected the file with a file error.
inline bool Read(void (*read)(const std::string&), const std::string& strPath) {
    try {
        read(strPath);
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

} // namespace fuzz
