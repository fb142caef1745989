#pragma once
#include <string>
#include <string_view>
#include <vector>

// The whole content of a text file, without a UTF-8 byte-order mark at its start. Throws
// CFileException.
std::string ReadTextFile(const std::string& strPath);

// The lines of a text: a line ends at a line feed, a carriage return and line feed pair, or a
// lone carriage return; the end of the text ends the last line. A line end at the very end
// does not start another, empty line.
std::vector<std::string> SplitTextLines(std::string_view text);
