#pragma once
#include <optional>
#include <string_view>

#include "options/FtpServerList.h"

// One line of a text import: "ftp://[user:password@]host[:port][/path][ 0|1]" (or ftpes://,
// ftps://, sftp://), with white space around it. Nothing when the line does not begin with one of
// those schemes (in any case) or is empty.
//
// The last token, when it is "0" or "1" after white space, is the passive flag (0 without it; an
// SFTP search ignores it); a folder with spaces keeps them. %XX escapes in the folder (from the
// first '/' of the host string) are decoded, so that a printed URL reads back; a '%' not
// followed by two hex digits stays as it is. "user:password@" counts when the '@' comes before
// the first '/' and the text before it has a ':' (for sftp:// "user@" alone counts too, with an
// empty password); it makes the logon kind 1. ":port" counts when the ':' comes before the first
// '/' and the port is digits only (an empty port is 0, which a search takes as the scheme's
// default); the stored host is then the scheme + host + path. Otherwise the port is the
// scheme's default (22 for sftp://, else 21) and the host keeps the rest of the line as it is.
std::optional<CFtpItem> ParseFtpImportLine(std::string_view line);
