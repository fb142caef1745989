/*
 * Recognises the server schemes in any letter case and builds and splits '/' paths; the trims
 * return views of the caller's text.
 */
#include "text/PathText.h"

#include "text/AsciiText.h"

std::size_t FtpSchemeLength(std::string_view s) {
    // No scheme of the four is a prefix of another, so the order of this list cannot change the
    // result.
    for (std::string_view scheme :
         {kFtpScheme, std::string_view("ftpes://"), std::string_view("ftps://"), kSftpScheme})
        if (StartsWithNoCase(s, scheme))
            return scheme.size();
    return 0;
}

bool HasFtpScheme(std::string_view s) {
    return FtpSchemeLength(s) != 0;
}

bool HasSftpScheme(std::string_view s) {
    return StartsWithNoCase(s, kSftpScheme);
}

int32_t DefaultServerPort(std::string_view strHost) {
    return HasSftpScheme(strHost) ? 22 : 21;
}

std::string_view StripTrailingSeparators(std::string_view s) {
    while (!s.empty() && (s.back() == '/' || s.back() == '\\'))
        s.remove_suffix(1);
    return s;
}

std::string_view StripTrailingSlashes(std::string_view s) {
    // At least one byte is kept: "///" becomes "/", and an empty text stays empty.
    while (s.size() > 1 && s.back() == '/')
        s.remove_suffix(1);
    return s;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // An empty folder still gets the '/': JoinPath("", "a") gives "/a".
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::vector<std::string> PathNames(std::string_view strPath) {
    std::vector<std::string> arrNames;
    std::size_t at = 0;
    while (at < strPath.size()) {
        std::size_t end = strPath.find('/', at);
        if (end == std::string_view::npos)
            end = strPath.size();
        if (end > at)
            arrNames.emplace_back(strPath.substr(at, end - at));
        // Stepping past the '/' also handles runs of them: the next find returns at itself and
        // adds no name.
        at = end + 1;
    }
    return arrNames;
}
