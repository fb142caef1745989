// The local names made of server names, and the numbered names beside a file that is there.
#include "transfer/LocalName.h"
#include "transfer/PartFile.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalName, ServerNamesBecomeNamesInsideTheirFolder) {
    struct Case {
        std::string strServer, strLocal;
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"with space and \xc3\xa4", "with space and \xc3\xa4"}, // bytes other than these stay
        {"../../etc/x", ".._.._etc_x"},
        {"/abs", "_abs"},
        {"..", "_.."},
        {".", "_."},
        {"", "_"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"tab\tcr\rlf\nesc\x1b"
         "del\x7f",
         "tab_cr_lf_esc_del_"},
        {".hidden", ".hidden"},
        {std::string(300, 'a'), std::string(kMaxLocalNameBytes, 'a')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeLocalName(c.strServer), c.strLocal) << c.strServer;
}

TEST(LocalName, NumberedNamesKeepTheExtension) {
    EXPECT_EQ(NumberedName("report.pdf", 1), "report (1).pdf");
    EXPECT_EQ(NumberedName("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(NumberedName("README", 3), "README (3)");
    EXPECT_EQ(NumberedName(".profile", 1), ".profile (1)");
}

} // namespace
