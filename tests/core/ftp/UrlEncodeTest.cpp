/*
 * Checks both percent-encoders: which characters a URL path and a user-info part keep, and that
 * every other byte becomes an uppercase %XX escape.
 */
#include <gtest/gtest.h>

#include "ftp/UrlEncode.h"

TEST(UrlEncodeTest, PathKeepsSeparatorsAndEncodesWhatAUrlReserves) {
    EXPECT_EQ(PercentEncodePath("/pub/x"), "/pub/x");
    EXPECT_EQ(PercentEncodePath("/a b/c#d?e%f"), "/a%20b/c%23d%3Fe%25f");
    // Escaping goes byte by byte: two escapes for the two bytes of Ü, one for the lone \xe9.
    EXPECT_EQ(PercentEncodePath("/Übung/caf\xe9"), "/%C3%9Cbung/caf%E9");
    EXPECT_EQ(PercentEncodePath("/x;type=a"), "/x%3Btype=a");
    EXPECT_EQ(PercentEncodePath("/a[1]{2}<3>\"|\\^`"), "/a%5B1%5D%7B2%7D%3C3%3E%22%7C%5C%5E%60");
    EXPECT_EQ(PercentEncodePath("/keep-._~!$&'()*+,=:@"), "/keep-._~!$&'()*+,=:@");
    // The explicit length of 9 keeps the NUL byte in the input.
    EXPECT_EQ(PercentEncodePath(std::string("/nul\0tab\t", 9)), "/nul%00tab%09");
}

TEST(UrlEncodeTest, UserInfoEncodesItsDelimiters) {
    EXPECT_EQ(PercentEncodeUserInfo("anna"), "anna");
    EXPECT_EQ(PercentEncodeUserInfo("p@ss:w/rd%"), "p%40ss%3Aw%2Frd%25");
    EXPECT_EQ(PercentEncodeUserInfo("a b;c?d#e"), "a%20b%3Bc%3Fd%23e");
    EXPECT_EQ(PercentEncodeUserInfo("!$&'()*+,=-._~"), "!$&'()*+,=-._~");
    EXPECT_EQ(PercentEncodeUserInfo("\xc3\xa9"), "%C3%A9");
}
