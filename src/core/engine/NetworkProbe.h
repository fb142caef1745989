#pragma once
#include <string>
#include <vector>

// The probe of the platform's network-share interface (Samba's libnetapi), run once at start-up.
// It loads the first library of the list that exists and looks up "NetShareEnum" and
// "NetApiBufferFree" (never calls them). True when both were found; false without the library.
// A library that loaded stays loaded until ReleaseNetShareLibrary. Call from one thread.
bool ProbeNetShareLibrary(const std::vector<std::string>& arrLibraries = {"libnetapi.so.1",
                                                                          "libnetapi.so.0"});
// Unloads the library, if one is loaded. Called once at exit.
void ReleaseNetShareLibrary();
