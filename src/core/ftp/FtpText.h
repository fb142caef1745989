#pragma once
#include <string>
#include <string_view>

// Texts as an FTP command carries them.

// Whether the text holds CR, LF or NUL: a command line holding one would end early, and the rest
// would reach the server as a command of its own.
bool HasLineBreakOrNul(std::string_view s);

// The host to connect to: a name, an IPv4 address or an IPv6 address (its brackets taken off);
// "" when it cannot be one.
std::string ConnectHost(std::string_view strHost);
