#pragma once
#include <string>
#include <string_view>

// The text with its control characters written as escapes, so that a name or a host from a
// server can be shown in a log line or on a terminal without acting on it: tab, CR and LF as
// "\t", "\r", "\n", every other control byte (below 0x20, and 0x7F) as "\xNN" (upper-case hex),
// and a C1 control in UTF-8 (U+0080 to U+009F, which terminals obey as well) as its two bytes
// "\xC2\xNN". Other bytes, backslashes included, are kept as they are.
std::string EscapeControlBytes(std::string_view strText);
