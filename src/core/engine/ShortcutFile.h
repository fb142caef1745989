#pragma once
#include <string>
#include <string_view>

// Shortcuts to results: freedesktop link files ("Type=Link") that a desktop shows as an icon
// opening the URL. The names and URLs come from listings and result files, so every value is
// escaped: no byte of them can end its line and add a key (such as Exec=) to the file.

// The file name of the shortcut to an item: "Shortcut to " + name + ".desktop".
std::string ShortcutFileName(std::string_view strItemName);

// Whether an item name can be part of a file name here: not empty, not "." or "..", no '/' and
// no zero byte, and short enough that the shortcut's file name fits the file system's limit.
bool CanNameShortcut(std::string_view strItemName);

// A value as a Desktop Entry file holds it: '\\' '\n' '\t' '\r' and a leading space written as
// escape sequences, other control bytes as '?'.
std::string EscapeDesktopEntryValue(std::string_view strValue);

// Whether a URL carries a password in its user information ("scheme://user:password@host").
bool UrlHasPassword(std::string_view strUrl);

// The link file's text: the group header, Type=Link, Name= and URL=. The URL's bytes outside
// printable ASCII are percent-encoded ('%' itself is taken as already encoding), then escaped.
std::string MakeShortcutText(std::string_view strItemName, std::string_view strUrl);

// Writes the shortcut to an item into a folder (a path in bytes), replacing one of the same
// name. The file appears whole or not at all (written beside it, then renamed), and a link whose
// URL holds a password is readable by its owner only (0600). False when the item name cannot
// name a file or the file cannot be written; nothing is left behind then.
bool WriteShortcutFile(const std::string& strFolder, std::string_view strItemName,
                       std::string_view strUrl);
