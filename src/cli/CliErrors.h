#pragma once
#include <string>

class CFileException;

// A file error as one line (without its line end) for the command's error output: the program's
// message, and for the export messages, which do not name the file, its path after a colon.
std::string CliErrorText(const CFileException& e);
