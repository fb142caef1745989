#pragma once
#include <cstdint>

// The format version the program writes at the start of its result, configuration and
// server-list files. Their readers take every version (the server-list reader ignores it).
constexpr uint32_t kFileFormatVersion = 310;
