/*
 * Defines the command line with CLI11. Each option writes straight into a CCliOptions field under
 * a help heading, with validators for empty paths, word choices and number ranges. CLI11's help
 * and version requests and its errors all end the call with an exit code and no options. After
 * parsing, the -s and --servers values are merged in typed order, --trace turns --log on, and
 * combinations the option declarations cannot express are refused with exit code 2.
 */
#include "CliOptions.h"
#include "TrawlexVersion.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>

namespace {
const char* kDescription =
    "Finds files and folders on FTP and SFTP servers, in local folders, or in a saved result.\n"
    "Where to search: the servers given (-s, --servers, or those of -c), unless --local or\n"
    "--in-result is used. Each result's full path is printed as soon as it is found.\n"
    "With --download the files found (and the whole content of the folders found) are then\n"
    "downloaded.\n"
    "Exit status: 0 something was found (and, with --download, every file arrived), 1 nothing\n"
    "was, 2 error (or a file not downloaded), 130 stopped by Ctrl+C.";

// File and folder arguments: an empty one is a mistake, not "none".
const CLI::Validator kNotEmpty(
    [](const std::string& str) {
        // A CLI11 validator accepts on an empty string and rejects with its message, so "--save
        // ''" fails with "must not be empty", while an option not given is never checked.
        return str.empty() ? std::string("must not be empty") : std::string();
    },
    "", "NotEmpty");
} // namespace

std::optional<CCliOptions> ParseCliOptions(const std::vector<std::string>& arrArgs,
                                           std::ostream& out, std::ostream& err, int& nExitCode) {
    CCliOptions o;
    std::vector<std::string> arrServerLines, arrServerFiles;
    CLI::App app(kDescription, "trawlex-cli");
    // CLI11 reports --version, like --help, as a parse exception with exit code 0, which is
    // handled after parse.
    app.set_version_flag("--version", std::string("trawlex-cli ") + kTrawlexVersion);

    auto* where = "Where to search";
    // -s values collect apart from --servers values; the pointer is kept so that their relative
    // order can be rebuilt from parse_order. allow_extra_args(false) makes each occurrence take
    // one value, so a second server needs a second -s.
    CLI::Option* pServerLine =
        app.add_option("-s,--server", arrServerLines,
                       "add a server, written as a line of a server text file:\n"
                       "ftp://[user:password@]host[:port][/start/folder][ 0|1]\n"
                       "(a trailing \" 1\" means passive; also ftpes://, ftps://), or\n"
                       "sftp://[user[:password]@]host[:port][/start/folder];\n"
                       "repeatable, in order")
            ->type_name("LINE")
            ->group(where)
            ->allow_extra_args(false);
    // Same as -s: one value per occurrence, pointer kept for the ordering step below.
    CLI::Option* pServerFile =
        app.add_option("--servers", arrServerFiles,
                       "add the servers of a server-list file (.top) or text file (.txt)")
            ->type_name("FILE")
            ->check(kNotEmpty)
            ->group(where)
            ->allow_extra_args(false);
    app.add_option("--local", o.arrLocalFolders,
                   "search the local folder DIR (target \"Local Computer\"); repeatable")
        ->type_name("DIR")
        ->check(kNotEmpty)
        ->group(where)
        ->allow_extra_args(false);
    app.add_option("--in-result", o.strInResult,
                   "open the result file FILE (.sr) and narrow it: target \"Last search result\"")
        ->type_name("FILE")
        ->check(kNotEmpty)
        ->group(where);
    app.add_option("-c,--config", o.strConfig,
                   "start from a configuration file (.opt); the options below override it")
        ->type_name("FILE")
        ->check(kNotEmpty)
        ->group(where);

    auto* what = "What to look for";
    app.add_option("-n,--names", o.strNames,
                   "the name box, e.g. \"*.iso;*.img\" or \"*.txt a*\" (default: every name)")
        ->type_name("TEXT")
        ->group(what);
    // IsMember rejects other words during parse, so later code only meets the listed words. Left
    // unset, the optional stays empty, which tells "not given" apart from an explicit "all".
    app.add_option("-t,--type", o.strType, "all | files | folders (default all)")
        ->check(CLI::IsMember({"all", "files", "folders"}))
        ->group(what);
    app.add_flag("--no-subfolders", o.bNoSubfolders, "search only the start folders themselves")
        ->group(what);
    app.add_option("--folder-mode", o.strFolderMode, "all | exclude | only (default all)")
        ->check(CLI::IsMember({"all", "exclude", "only"}))
        ->group(what);
    app.add_option("-f,--folder", o.arrFolders, "a folder entry for exclude/only; repeatable")
        ->type_name("PATTERN")
        ->group(what)
        ->allow_extra_args(false);
    app.add_option("--folders", o.strFoldersFile, "the folder entries of a folder-list file (.fop)")
        ->type_name("FILE")
        ->check(kNotEmpty)
        ->group(what);
    app.add_option("--date", o.strDateKind,
                   "modified | created | accessed: turns the date filter on (default modified\n"
                   "when --between or --during is given)")
        ->check(CLI::IsMember({"modified", "created", "accessed"}))
        ->group(what);
    // expected(2) makes arrBetween either empty or exactly two strings; their date form is not
    // checked here.
    app.add_option("--between", o.arrBetween, "dates YYYY-MM-DD, both days included")
        ->expected(2)
        ->type_name("FROM TO")
        ->group(what);
    app.add_option("--during", o.arrDuring, "the previous N months | weeks | days")
        ->expected(2)
        ->type_name("N UNIT")
        ->group(what);
    app.add_option("--larger", o.nLargerKB, "larger than KB kilobytes")
        ->type_name("KB")
        ->group(what);
    app.add_option("--smaller", o.nSmallerKB, "smaller than KB kilobytes")
        ->type_name("KB")
        ->group(what);
    app.add_option("--sort", o.strSort,
                   "name | url | size | type | modified, ascending; --descending reverses")
        ->check(CLI::IsMember({"name", "url", "size", "type", "modified"}))
        ->group(what);
    app.add_flag("--descending", o.bDescending, "with --sort: descending order")->group(what);

    auto* output = "Output";
    app.add_flag("--json", o.bJson, "one JSON object per line instead of the path")->group(output);
    app.add_option("--save", o.strSave, "save the result file (.sr) at the end")
        ->type_name("FILE")
        ->check(kNotEmpty)
        ->group(output);
    app.add_option("--export-text", o.strExportText, "export the result as a text file")
        ->type_name("FILE")
        ->check(kNotEmpty)
        ->group(output);
    app.add_option("--export-html", o.strExportHtml, "export the result as an HTML page")
        ->type_name("FILE")
        ->check(kNotEmpty)
        ->group(output);
    app.add_option("--save-config", o.strSaveConfig,
                   "save the configuration (.opt) the options describe, then search")
        ->type_name("FILE")
        ->check(kNotEmpty)
        ->group(output);
    app.add_flag("--log", o.bLog, "the search log's lines on stderr as they come")->group(output);
    app.add_flag("--trace", o.bTrace,
                 "--log with every FTP command and reply, and each listing's steps")
        ->group(output);
    app.add_flag("-q,--quiet", o.bQuiet, "no progress line and no summary on stderr")
        ->group(output);
    // The default, kMaxFtpWorkers, is also the top of the allowed range.
    app.add_option("--workers", o.nWorkers,
                   "1.." + std::to_string(kMaxFtpWorkers) + " worker threads (default " +
                       std::to_string(kMaxFtpWorkers) + ")")
        ->check(CLI::Range(1, kMaxFtpWorkers))
        ->type_name("N")
        ->group(output);
    app.add_flag("--insecure", o.bInsecure,
                 "FTP over TLS (ftpes://, ftps://) without checking the server's certificate")
        ->group(output);
    app.add_flag("--accept-new-host-keys", o.bAcceptNewHostKeys,
                 "SFTP: add the host key of a server known_hosts does not know to\n"
                 "~/.ssh/known_hosts (as OpenSSH's accept-new); a changed key is still refused")
        ->group(output);
    app.add_option("--connections", o.nConnections,
                   "1.." + std::to_string(kMaxFtpConnections) +
                       " connections to each server at once (default " +
                       std::to_string(kDefaultFtpConnections) + ")")
        ->check(CLI::Range(1, kMaxFtpConnections))
        ->type_name("N")
        ->group(output);

    // Range from 1 MB to 1u << 30 MB; the search run shifts the value left by 20 into bytes.
    app.add_option("--max-memory", o.nMaxMemoryMB,
                   "keep at most about MB megabytes of results; further ones are dropped and\n"
                   "the result is reported as cut (default: a quarter of the memory)")
        ->check(CLI::Range(1u, 1u << 30))
        ->type_name("MB")
        ->group(output);

    auto* download = "Download";
    CLI::Option* pDownload =
        app.add_option("--download", o.strDownload,
                       "download every file found into DIR (made when missing), as\n"
                       "DIR/host/folder/name; a folder found comes with its whole content")
            ->type_name("DIR")
            ->check(kNotEmpty)
            ->group(download);
    // needs(pDownload) makes CLI11 refuse --flat without --download as a parse error, so it ends
    // with exit code 2.
    app.add_flag("--flat", o.bFlat,
                 "with --download: every file straight into DIR (a folder with\n"
                 "its content below it)")
        ->needs(pDownload)
        ->group(download);
    // The help's "at most --connections" is applied in the download stage, not here; this only
    // checks the range.
    app.add_option("--transfers", o.nTransfers,
                   "with --download: 1.." + std::to_string(kMaxFtpConnections) +
                       " files at once from each server (default 4, at most --connections)")
        ->check(CLI::Range(1, kMaxFtpConnections))
        ->type_name("N")
        ->needs(pDownload)
        ->group(download);
    app.add_option("--existing", o.strExisting,
                   "with --download: skip | overwrite | rename a file that is there and differs\n"
                   "(default rename: \"NAME (1).ext\"); one with the same size and time is\n"
                   "always skipped")
        ->check(CLI::IsMember({"skip", "overwrite", "rename"}))
        ->needs(pDownload)
        ->group(download);

    std::vector<std::string> args(arrArgs.rbegin(), arrArgs.rend()); // CLI11 wants them reversed
    try {
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        // Exit code 0 (help or version) sends CLI11's own text to out through app.exit; every
        // other code is collapsed to 2 and printed as one line on err.
        nExitCode = e.get_exit_code() == 0 ? 0 : 2;
        if (nExitCode == 0) {
            app.exit(e, out, err);
        } else {
            err << "trawlex-cli: " << e.what() << " (see --help)\n";
        }
        return std::nullopt;
    }
    // -s and --servers in the order typed: each occurrence takes the next value of its option.
    std::size_t nLine = 0, nFile = 0;
    // parse_order names an option once per occurrence, so each -s takes the next -s value: "-s A
    // --servers F -s B" gives A, F, B. The size guards keep an occurrence without a stored value
    // from reading past the vectors.
    for (const CLI::Option* pOption : app.parse_order()) {
        if (pOption == pServerLine && nLine < arrServerLines.size())
            o.arrServers.push_back({false, arrServerLines[nLine++]});
        else if (pOption == pServerFile && nFile < arrServerFiles.size())
            o.arrServers.push_back({true, arrServerFiles[nFile++]});
    }
    // --trace implies --log.
    o.bLog = o.bLog || o.bTrace;
    // strSort is an optional, so this tests whether --sort was given at all, not its value.
    if (o.bDescending && !o.strSort) {
        err << "trawlex-cli: --descending needs --sort (see --help)\n";
        nExitCode = 2;
        return std::nullopt;
    }
    // These pairs are checked after parsing; each refusal returns no options with exit code 2,
    // like a CLI11 error.
    if (!o.strDownload.empty() && !o.arrLocalFolders.empty()) {
        err << "trawlex-cli: --download takes files from servers, not from --local folders\n";
        nExitCode = 2;
        return std::nullopt;
    }
    if (!o.strInResult.empty() && !o.arrLocalFolders.empty()) {
        err << "trawlex-cli: --local and --in-result cannot be used together\n";
        nExitCode = 2;
        return std::nullopt;
    }
    return o;
}
