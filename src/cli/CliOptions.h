#pragma once
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engine/SearchEngine.h"

// One -s line or --servers file.
struct CCliServerSource {
    bool bFile = false;  // --servers FILE; otherwise -s LINE
    std::string strText; // the line or the file's path
};

// What the command line asks for, as given; CliSearch turns it into criteria.
struct CCliOptions {
    std::vector<CCliServerSource> arrServers; // -s and --servers, in the order typed
    std::vector<std::string> arrLocalFolders; // --local
    std::string strInResult;                  // --in-result
    std::string strConfig;                    // -c

    std::optional<std::string> strNames;
    std::optional<std::string> strType; // all | files | folders
    bool bNoSubfolders = false;
    std::optional<std::string> strFolderMode; // all | exclude | only
    std::vector<std::string> arrFolders;      // -f
    std::string strFoldersFile;               // --folders
    std::optional<std::string> strDateKind;   // modified | created | accessed
    std::vector<std::string> arrBetween;      // FROM TO
    std::vector<std::string> arrDuring;       // N UNIT
    std::optional<unsigned> nLargerKB;
    std::optional<unsigned> nSmallerKB;
    std::optional<std::string> strSort; // name | url | size | type | modified
    bool bDescending = false;

    bool bJson = false;
    std::string strSave;
    std::string strExportText;
    std::string strExportHtml;
    std::string strSaveConfig;
    bool bLog = false;
    bool bTrace = false; // --trace: the log with every FTP command and reply (implies --log)
    bool bQuiet = false;
    int nWorkers = kMaxFtpWorkers;
    int nConnections = kDefaultFtpConnections; // per server
    bool bInsecure = false;
    bool bAcceptNewHostKeys = false;      // SFTP: unknown host keys are added to known_hosts
    std::optional<unsigned> nMaxMemoryMB; // --max-memory: the result's memory budget

    std::string strDownload;            // --download DIR
    bool bFlat = false;                 // --flat
    int nTransfers = 4;                 // --transfers, per server
    std::string strExisting = "rename"; // --existing skip | overwrite | rename
};

// Parses the arguments (without the program name). Returns the options, or nothing with
// nExitCode set: 0 after --help or --version (printed to out), 2 after an error (printed to err).
std::optional<CCliOptions> ParseCliOptions(const std::vector<std::string>& arrArgs,
                                           std::ostream& out, std::ostream& err, int& nExitCode);
