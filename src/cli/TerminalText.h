#pragma once
#include <string>
#include <string_view>

// Text for a terminal: control bytes (0x00-0x1F, 0x7F) and UTF-8 encoded C1 controls (U+0080 to
// U+009F) written as \xHH, one escape per byte, so that a name cannot move the cursor, change
// colours or send commands to the terminal. Everything else stays as it is.
std::string EscapeForTerminal(std::string_view text);
