#pragma once
#include <string>
#include <string_view>

// The text with its control bytes (below 0x20, and 0x7F) written as escapes, so that a name or
// a host from a server can be shown in a log line or on a terminal without acting on it: tab,
// CR and LF as "\t", "\r", "\n", every other one as "\xNN" (upper-case hex). Other bytes,
// backslashes included, are kept as they are.
std::string EscapeControlBytes(std::string_view strText);
