#include <gtest/gtest.h>

#include "text/EscapeControl.h"

TEST(EscapeControlTest, ControlBytesAreWrittenAsEscapes) {
    struct Case {
        std::string strIn;
        std::string strOut;
    };
    const Case cases[] = {
        {"plain \xc3\xbc name\\x", "plain \xc3\xbc name\\x"},
        {"tab\there", "tab\\there"},
        {"a\r\nDELE x", "a\\r\\nDELE x"},
        {std::string("nul\0bel\x07 del\x7f esc\x1b[0m", 21),
         "nul\\x00bel\\x07 del\\x7F esc\\x1B[0m"},
        // A C1 control (here CSI) in UTF-8; the characters beside it are kept.
        {"csi\xc2\x9b"
         "2J \xc2\xa0 \xc3\x9b end\xc2",
         "csi\\xC2\\x9B2J \xc2\xa0 \xc3\x9b end\xc2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeControlBytes(c.strIn), c.strOut);
}
