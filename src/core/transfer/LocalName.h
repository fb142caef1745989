#pragma once
#include <string>
#include <string_view>

// A name a server sent, made into one local file or folder name that stays inside the folder it
// is created in: "/", NUL and control bytes become '_', "." and ".." and the empty name get a
// '_' in front, and a name too long for the file system is cut (leaving room for ".part" and
// " (n)"). Any other byte is kept: Linux names are bytes.
std::string SafeLocalName(std::string_view name);

// The longest name SafeLocalName gives.
constexpr std::size_t kMaxLocalNameBytes = 240;
