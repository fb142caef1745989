#include "search/NamePattern.h"

#include <gtest/gtest.h>

namespace {

struct NameBoxCase {
    std::string text;
    std::vector<std::string> slots;
    bool matchAll;
};

TEST(NameBox, SplitsIntoSlots) {
    const NameBoxCase cases[] = {
        {"*.txt;*.doc", {"*.txt", "*.doc"}, false},
        {"*.txt  ;  *.doc", {"*.txt", "*.doc"}, false},
        {"", {"*.*"}, true},
        {"  ", {"*.*"}, true},
        {"a.txt * b.txt", {"*.*"}, true},
        {"a.txt *.*", {"*.*"}, true},
        {"*", {"*.*"}, true},
        {"A\tb.TXT", {"A\tb.TXT"}, false}, // a tab inside a token stays part of it
        {" \tReadMe \r\n", {"ReadMe"}, false},
    };
    for (const NameBoxCase& c : cases) {
        CNameBox box = ParseNameBox(c.text);
        EXPECT_EQ(box.m_arrSlots, c.slots) << "'" << c.text << "'";
        EXPECT_EQ(box.m_bMatchAll, c.matchAll) << "'" << c.text << "'";
    }
}

TEST(NameBox, KeepsTheFirst99Tokens) {
    std::string text;
    for (int i = 0; i < 120; ++i)
        text.append("n").append(std::to_string(i)).append(" ");
    CNameBox box = ParseNameBox(text);
    ASSERT_EQ(box.m_arrSlots.size(), 99u);
    EXPECT_EQ(box.m_arrSlots.front(), "n0");
    EXPECT_EQ(box.m_arrSlots.back(), "n98");
}

struct MatchCase {
    std::string pattern;
    std::string name; // already lower-cased, as callers pass it
    bool match;
};

TEST(NamePattern, MatchesLikeTheSearch) {
    const MatchCase cases[] = {
        {"*.*", "readme", true},
        {"*", "readme.txt", true},
        {"*.", "readme", true},
        {"*.", "readme.txt", false},
        {"play*.mp3", "play.mp3", true},
        {"play*.mp3", "playlist.mp3", true},
        {"play*.mp3", "my play.mp3", false},
        {"*.txt", "a.txt", true},
        {"*.txt", ".txt", true},
        {"*.txt", "a.txt.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"*a", "banana", true},
        {"*a", "bananas", false},
        {"a*c", "abcxc", true},
        {"a*c", "abcx", false},
        {"a*b*c", "abcbc", true},
        {"ab*ba", "aba", false}, // the head and the tail may not share a character
        {"ab*ba", "abba", true},
        {"*b*a", "bbaba", true},
        {"*abc*", "xabcx", true},
        {"*abc*", "abc", true},
        {"ABC", "abc", true},
        {"ABC", "abcd", false},
        {"a?c", "abc", false},
        {"a?c", "a?c", true},
        {"a**b", "ab", true},
        {"a**b", "axxb", true},
        {"*.TXT", "notes.txt", true},
    };
    for (const MatchCase& c : cases) {
        CNamePattern p;
        p.Compile(c.pattern);
        EXPECT_EQ(p.Match(c.name), c.match) << c.pattern << " vs " << c.name;
    }
}

TEST(NamePattern, ModesAndUncompiledState) {
    CNamePattern p;
    EXPECT_TRUE(p.Match(""));
    EXPECT_FALSE(p.Match("a"));
    p.Compile("*abc*");
    EXPECT_EQ(p.m_nMode, 1);
    p.Compile("ABC");
    EXPECT_EQ(p.m_nMode, 0);
    EXPECT_EQ(p.m_strWhole, "abc");
    p.Compile("*.");
    EXPECT_EQ(p.m_nMode, 3);
    CNamePattern copy = p;
    copy.Compile("x*y");
    EXPECT_EQ(p.m_nMode, 3) << "a copy owns its own state";
}

TEST(ListingPattern, AppliesListingWildcards) {
    const MatchCase cases[] = {
        {"*.*", "README", true},
        {"*.*", "a.b", true},
        {"*.", "README", true},
        {"*.", "a.b", false},
        {"*.TXT", "Notes.txt", true},
        {"*.txt", "a.txt.txt", true},
        {"a?c", "ABC", true},
        {"a?c", "ac", false},
        {"*abc*", "xxABCxx", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"report", "REPORT", true},
        {"report", "report1", false},
        {"*", "", true},
        {"?", "", false},
        {"[ab]", "[ab]", true},
        {"a*b", "a*xb", true},
        {"*a", "*aba", true}, // a literal '*' in the name
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(CListingPattern(c.pattern).Match(c.name), c.match)
            << c.pattern << " vs " << c.name;
}

} // namespace
