/*
 * Keeps one dlopen handle and two looked-up symbol addresses in file-scope globals.
 * ProbeNetShareLibrary first releases any earlier load, so probing again replaces the library
 * instead of keeping its handle.
 */
#include "engine/NetworkProbe.h"

#include <dlfcn.h>

namespace {
void* g_hNetApi = nullptr;
void* g_pfnNetShareEnum = nullptr;
void* g_pfnNetApiBufferFree = nullptr;
} // namespace

bool ProbeNetShareLibrary(const std::vector<std::string>& arrLibraries) {
    ReleaseNetShareLibrary();
    for (const std::string& name : arrLibraries)
        if ((g_hNetApi = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL)))
            break;
    if (!g_hNetApi)
        return false;
    g_pfnNetShareEnum = dlsym(g_hNetApi, "NetShareEnum");
    g_pfnNetApiBufferFree = dlsym(g_hNetApi, "NetApiBufferFree");
    return g_pfnNetShareEnum && g_pfnNetApiBufferFree;
}

void ReleaseNetShareLibrary() {
    if (g_hNetApi)
        dlclose(g_hNetApi);
    g_hNetApi = g_pfnNetShareEnum = g_pfnNetApiBufferFree = nullptr;
}
