/*
 * Turns a file exception into one error line without its trailing CR/LF, appending the path for
 * export errors.
 */
#include "CliErrors.h"

#include "results/FileException.h"

std::string CliErrorText(const CFileException& e) {
    std::string strText = e.what();
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r'))
        strText.pop_back();
    if (e.GetCause() == CFileException::exportCreate || e.GetCause() == CFileException::exportWrite)
        strText += ": " + e.GetPath();
    return strText;
}
