#include "engine/NetworkProbe.h"

#include <gtest/gtest.h>

namespace {

TEST(NetworkProbe, NeedsTheLibraryAndBothEntryPoints) {
    EXPECT_FALSE(ProbeNetShareLibrary({"libtrawlex-no-such-library.so"}));
    EXPECT_FALSE(ProbeNetShareLibrary({"libm.so.6"})) << "a library without the entry points";
    EXPECT_TRUE(ProbeNetShareLibrary({"libtrawlex-no-such-library.so", TRAWLEX_FAKE_NETAPI}));
    ReleaseNetShareLibrary();
    ReleaseNetShareLibrary(); // releasing twice is harmless
}

} // namespace
