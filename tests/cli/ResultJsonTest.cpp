#include "ResultJson.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultJson, OnlyStrictUtf8PassesEverythingElseIsLatin1) {
    struct Case {
        const char* text;
        const char* json;
    };
    const Case cases[] = {
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"\xed\x9f\xbf", "\"\xed\x9f\xbf\""},          // U+D7FF, just below the surrogates
        {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},  // U+10FFFF
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""}, // an encoded surrogate
        {"\xe0\x80\xaf", "\"\\u00e0\\u0080\\u00af\""}, // overlong '/'
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},
        {"\xf0\x80\x80\xaf", "\"\\u00f0\\u0080\\u0080\\u00af\""},
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""}, // above U+10FFFF
        {"\xf5\x80\x80\x80", "\"\\u00f5\\u0080\\u0080\\u0080\""},
        {"a\xff", "\"a\\u00ff\""},
        {"\xe2\x82", "\"\\u00e2\\u0082\""}, // cut short
        {"q\"b\\\x01", "\"q\\\"b\\\\\\u0001\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

} // namespace
