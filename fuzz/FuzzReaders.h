#pragma once
// The readers of the program's files as the fuzz targets and the corpus replay test drive them:
// each reads the file at a path through the program's own entry point. A CFileException is the
// expected answer to a bad file; anything else escaping (or a crash) is a fault.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SearchEngine.h"
#include "ftp/FtpReplyReader.h"
#include "ftp/FtpSession.h"
#include "ftp/ListingParser.h"
#include "ftp/StatReply.h"
#include "options/FolderList.h"
#include "options/FtpServerList.h"
#include "options/SearchCriteria.h"
#include "results/FileException.h"
#include "sftp/SftpMessages.h"
#include "sftp/SftpPacketReader.h"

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

// What an SFTP server might send on its channel: the file's bytes in uneven pieces, cut into
// messages by the packet reader (each bounded), every message read as a reply.
inline void ReadSftpReplies(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CSftpPacketReader reader(4096);
    for (std::size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 % 97 + 1) {
        reader.Feed(std::string_view(data).substr(at, piece));
        std::string_view message;
        while (reader.Next(message)) {
            sftp::CReply reply;
            std::string strError;
            sftp::ParseReply(message, reply, strError);
        }
        if (!reader.Error().empty())
            return;
    }
}

// A whole FTP connection against a server that answers with the file's bytes, whatever was
// sent: the login, the tests of what the server does and the listings of three folders take
// the replies as they come; then the server closes. Every wait is bounded: the connection ends
// when the bytes do.
inline void RunFtpConnection(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    asio::error_code error;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(1, error);
    if (error)
        return; // no port to be had: nothing to read
    CFtpServerContext server("fuzz: 127.0.0.1");
    server.strHost = "127.0.0.1";
    server.nPort = acceptor.local_endpoint().port();
    server.limits.nIdleTimeoutSeconds = 1;
    server.limits.nConnectTimeoutSeconds = 2;
    server.limits.nMaxListingBytes = 1 << 16;
    server.limits.nMaxListingEntries = 100;
    server.limits.nMaxGreetingBytes = 1 << 16;
    server.limits.nMaxReplyBytes = 1 << 12;
    struct Events : IListingEvents {
        CFtpSession* pSession = nullptr;
        bool bEnded = false;
        void OnReady(CListingConnection&) override {
            for (const char* szPath : {"/a", "/b c", "/d*"}) {
                CFolderRequest request;
                request.strPath = szPath;
                request.bStart = szPath[1] == 'a';
                if (pSession->CanTake(request))
                    pSession->List(request);
            }
        }
        void OnListed(CListingConnection&, const CFolderRequest&, CFolderListing) override {}
        void OnClosed(CListingConnection&, const std::string&) override { bEnded = true; }
    } events;
    CFtpSession session(io, server, events, 1);
    events.pSession = &session;
    asio::ip::tcp::socket peer(io);
    acceptor.async_accept(peer, [&](const asio::error_code& e) {
        acceptor.close();
        if (e)
            return;
        // All the bytes at once (fuzz inputs fit a socket's buffer), then the server's side
        // closes: the connection reads them in whatever pieces they come.
        asio::error_code ignored;
        asio::write(peer, asio::buffer(data), ignored);
        peer.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        // Reset at the end rather than closed: many thousand runs leave no port waiting.
        peer.set_option(asio::socket_base::linger(true, 0), ignored);
    });
    session.Open();
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!events.bEnded && std::chrono::steady_clock::now() < tEnd) {
        io.run_one_for(std::chrono::milliseconds(50));
        session.Tick(std::chrono::steady_clock::now());
    }
    session.Close();
}

struct Reader {
    std::string_view name; // also the folder of its corpus, fuzz/corpus/<name>
    void (*read)(const std::string& strPath);
};

inline constexpr Reader kReaders[] = {
    {"result_file", ReadResultFile},          {"configuration_file", ReadConfigurationFile},
    {"server_list_file", ReadServerListFile}, {"folder_list_file", ReadFolderListFile},
    {"text_import", ImportServerText},        {"ftp_listing", ParseFtpListing},
    {"ftp_replies", ReadFtpReplies},          {"sftp_replies", ReadSftpReplies},
    {"ftp_connection", RunFtpConnection},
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
