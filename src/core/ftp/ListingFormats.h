#pragma once
#include <ctime>
#include <string_view>

#include "walk/FtpFindData.h"

// The line formats of FTP listings. Each reads one line (without its line end) into entry and
// returns false when the line is not of its format or holds an impossible value (a date that
// does not exist, a size beyond 64 bits). They fill the name as listed: the caller rejects
// names that cannot be a path component. Times without a zone are taken as UTC.

// RFC 3659 MLSD: "fact=value;fact=value; name". The facts used: type (file, dir, cdir, pdir,
// OS.unix=symlink / OS.unix=slink[:target]), size (sizd for a folder without size), modify,
// create and unique. "cdir" and "pdir" give false, and so does a line without facts. A missing
// type gives attributes 0 (a file); a fact whose value does not read is left out (a time or a
// size that does not read is 0), and so is a fact without "=" (bOddFact is then set): the rest
// of the line still counts.
bool ParseMlsdLine(std::string_view strLine, CFtpFindData& entry, bool& bOddFact);

// Whether an MLSD line is the listed folder's own ("type=cdir") or its parent's ("type=pdir").
// For "cdir", strUnique is set to its unique fact ("" when there is none).
bool ParseMlsdOwnFolderLine(std::string_view strLine, std::string& strUnique);

// Unix "ls -l": permissions, links, owner, [group], size or "major, minor", date, name.
// Dates: "Mon dd hh:mm" (the year follows from tNow), "Mon dd yyyy", "Mon dd hh:mm:ss yyyy",
// "yyyy-mm-dd hh:mm[:ss[.frac]] [+hhmm]". The name is everything after the single space that
// follows the date; for a link ('l') the part before " -> ".
bool ParseUnixLine(std::string_view strLine, std::time_t tNow, CFtpFindData& entry);

// DOS/IIS: "mm-dd-yy  hh:mmAM  <DIR>  name" or "... size name"; four-digit years
// (mm-dd-yyyy, yyyy-mm-dd), 24-hour times, sizes with or without ',' or '.' thousands
// separators.
bool ParseDosLine(std::string_view strLine, CFtpFindData& entry);
