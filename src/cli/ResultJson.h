#pragma once
#include <string>
#include <string_view>

class CSearchEngine;

// One JSON object (one line, no line end) for the result at a view index: name, folder, path,
// url (never the password), size, attributes, is_folder, type, modified (ISO 8601 UTC), server
// (the server's index, or null for a result that is not from an FTP server).
std::string FormatResultJson(const CSearchEngine& engine, int nViewIndex);

// A JSON string literal. Bytes that are not valid UTF-8 are written as \u00XX (their Latin-1
// reading), so every line stays valid JSON whatever a server calls its files.
std::string JsonString(std::string_view text);
