#pragma once
// The readers of the program's files as the fuzz targets and the corpus replay test drive them:
// each reads the file at a path through the program's own entry point. A CFileException is the
// expected answer to a bad file; anything else escaping (or a crash) is a fault.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SearchEngine.h"
#include "ftp/FtpReplyReader.h"
#include "ftp/ListingParser.h"
#include "ftp/StatReply.h"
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

// What a server might answer to commands sent together: the file's bytes in uneven pieces, read
// by the reply reader (each reply bounded), every reply's lines read as STAT's reply is.
inline void ReadFtpReplies(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Sink : CFtpReplyReader::ISink {
        CRemoteLimits limits;
        std::unique_ptr<CStatReply> pStat;
        void OnReplyLine(const CFtpReplyReader::Line& line) override {
            if (line.bFirst)
                pStat = std::make_unique<CStatReply>(limits, 1'700'000'000);
            pStat->OnLine(line);
            if (line.bLast)
                pStat->TakeEntries();
        }
    } sink;
    sink.limits.nMaxListingEntries = 50;
    CFtpReplyReader reader;
    reader.SetReplyBound(4096);
    for (std::size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 % 97 + 1)
        if (!reader.Feed(std::string_view(data).substr(at, piece), sink))
            return;
}

struct Reader {
    std::string_view name; // also the folder of its corpus, fuzz/corpus/<name>
    void (*read)(const std::string& strPath);
};

inline constexpr Reader kReaders[] = {
    {"result_file", ReadResultFile},          {"configuration_file", ReadConfigurationFile},
    {"server_list_file", ReadServerListFile}, {"folder_list_file", ReadFolderListFile},
    {"text_import", ImportServerText},        {"ftp_listing", ParseFtpListing},
    {"ftp_replies", ReadFtpReplies},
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
