#pragma once
#include <string>
#include <string_view>

// The file:// URI of a local path given as bytes: a relative path is taken from the current
// folder, "." and ".." segments are resolved as text, and every byte a URI path reserves ('%',
// '#', '?', ';', spaces, control bytes, bytes of 128 or more) is percent-encoded. What the desktop
// opens, links to and copies for a local result.
std::string FileUriFromPath(std::string_view strPath);
