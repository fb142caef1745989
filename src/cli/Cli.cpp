/*
 * Parses the options, clears the stop request, then runs the search. File and argument errors each
 * become one message line on err and exit status 2.
 */
#include "Cli.h"

#include "CliErrors.h"
#include "CliSearch.h"
#include "StopRequest.h"
#include "results/FileException.h"

#include <ostream>
#include <stdexcept>

int RunCli(const std::vector<std::string>& arrArgs, std::ostream& out, std::ostream& err,
           bool bErrIsTerminal, bool bOutIsTerminal) {
    int nExitCode = 0;
    std::optional<CCliOptions> options = ParseCliOptions(arrArgs, out, err, nExitCode);
    // An empty result means the parser has already dealt with the arguments and set nExitCode
    // itself.
    if (!options)
        return nExitCode;
    ResetCliStop();
    try {
        return RunCliSearch(*options, out, err, bErrIsTerminal, bOutIsTerminal);
    } catch (const CFileException& e) {
        err << "trawlex-cli: " << CliErrorText(e) << "\n";
    } catch (const std::invalid_argument& e) {
        err << "trawlex-cli: " << e.what() << "\n";
    }
    return 2;
}
