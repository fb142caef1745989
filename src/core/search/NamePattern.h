#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "text/AsciiText.h"

// One compiled pattern whose only wildcard is '*'. Match expects a name that the caller has
// already lower-cased (LowerAscii). '?' is an ordinary character here.
class CNamePattern {
public:
    virtual ~CNamePattern() = default;
    CNamePattern() = default;
    CNamePattern(const CNamePattern&) = default;
    CNamePattern& operator=(const CNamePattern&) = default;

    // Replaces the whole state from the pattern.
    void Compile(std::string strPattern);
    bool Match(std::string_view strName) const;

    std::vector<std::string> m_arrSegments; // texts between stars (mode 2)
    std::string m_strWhole;                 // the literal (mode 0) or the one segment (mode 1)
    bool m_bLeadingStar = false;
    bool m_bTrailingStar = false;
    int m_nMode = 0; // 0 exact, 1 contains, 2 star segments, 3 no dot
};

// The name box: splits the text into name slots (at most kMaxNameSlots) and tells whether it asks
// for every name, in which case the one slot is "*.*".
constexpr int kMaxNameSlots = 99;
struct CNameBox {
    std::vector<std::string> m_arrSlots;
    bool m_bMatchAll = false;
};
CNameBox ParseNameBox(const std::string& strNames);

// The wildcard rules a directory listing applies to a name slot: '*' any run, '?' any one
// character, letters compared without regard to case (A-Z), "*.*" every name, "*." the names
// without a dot.
class CListingPattern {
public:
    CListingPattern() = default;
    explicit CListingPattern(std::string_view strPattern);
    bool Match(std::string_view strName) const;

private:
    enum class Kind { Any, NoDot, Wildcard };
    Kind m_kind = Kind::Wildcard;
    std::string m_strLower; // the pattern, lower-cased
};
