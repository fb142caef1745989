#pragma once
#include <string>

// A count of bytes for people: "512 B", "1.5 KB", "3.2 MB", "1.1 GB" (units of 1024).
std::string ByteAmountText(double nBytes);
// A time for people: "5 s", "3 min 20 s", "2 h 5 min".
std::string DurationText(double seconds);
