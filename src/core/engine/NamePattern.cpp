/*
 * Matches file names case-insensitively. CNamePattern compiles a pattern into one of four modes
 * (exact text, substring, ordered star segments, no dot) and compares a name against lower-cased
 * pattern text without lowering the name itself. ParseNameBox splits the name box into slots.
 * CListingPattern matches listing names with '*' and '?' and lowers each name character as it
 * goes.
 */
#include "engine/NamePattern.h"

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = LowerAsciiChar(c);
    return out;
}

void CNamePattern::Compile(std::string s) {
    m_arrSegments.clear();
    m_bTrailingStar = false;
    m_bLeadingStar = false;
    // "*.*" becomes "*", so it also matches names without a dot.
    if (s == "*.*")
        s = "*";
    // Mode 3 is checked on the raw text, before lowering.
    if (s == "*.") {
        m_nMode = 3;
        return;
    }
    s = LowerAscii(s);
    std::string_view t = s;
    // Example: "a*b*c" gives segments "a" and "b" and leaves "c"; "*abc*" gives "" and "abc" and
    // leaves "".
    for (std::size_t star; (star = t.find('*')) != std::string_view::npos;) {
        m_arrSegments.emplace_back(t.substr(0, star));
        t.remove_prefix(star + 1);
    }
    if (m_arrSegments.empty()) {
        m_strWhole = s;
        m_nMode = 0;
        return;
    }
    if (t.empty())
        m_bTrailingStar = true;
    else
        m_arrSegments.emplace_back(t);
    m_bLeadingStar = m_arrSegments.front().empty();
    // A lone "*" ends with no segments and a trailing star, so mode 2 matches any name.
    if (m_bLeadingStar)
        m_arrSegments.erase(m_arrSegments.begin());
    // "*abc*" turns into a plain substring search.
    if (m_arrSegments.size() == 1 && m_bLeadingStar && m_bTrailingStar) {
        m_strWhole = m_arrSegments.front();
        m_nMode = 1;
    } else {
        m_nMode = 2;
    }
}

bool CNamePattern::Match(std::string_view name) const {
    switch (m_nMode) {
    case 0:
        return name == m_strWhole;
    case 1:
        return name.find(m_strWhole) != std::string_view::npos;
    case 2: {
        std::string_view w = name;
        for (std::size_t i = 0; i < m_arrSegments.size(); ++i) {
            // Each segment is found at its leftmost place after the previous one. Without a
            // leading star, the first segment must start the name. Example: "a*c" against "abc"
            // finds "a" at 0, then "c" in "bc", leaving nothing.
            std::size_t pos = w.find(m_arrSegments[i]);
            if (pos == std::string_view::npos)
                return false;
            if (i == 0 && !m_bLeadingStar && pos != 0)
                return false;
            w.remove_prefix(pos + m_arrSegments[i].size());
        }
        // Without a trailing star, the last segment must end the name.
        return m_bTrailingStar || w.empty();
    }
    case 3:
        return name.find('.') == std::string_view::npos;
    default:
        return false;
    }
}

namespace {
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}
std::string_view Trim(std::string_view s) {
    s = TrimLeft(s);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}
bool IsStarToken(std::string_view t) {
    return t == "*.*" || t == "*";
}
} // namespace

CNameBox ParseNameBox(const std::string& strNames) {
    CNameBox box;
    std::string copy = strNames;
    for (char& c : copy)
        if (c == ';')
            c = ' ';
    std::string_view text = Trim(copy);
    if (text.empty())
        box.m_bMatchAll = true;
    // Tokens past kMaxNameSlots are dropped. A "*" or "*.*" token anywhere turns the whole box
    // into match-all, and the slots gathered before it are replaced.
    while (!box.m_bMatchAll && !text.empty() && int(box.m_arrSlots.size()) < kMaxNameSlots) {
        std::size_t space = text.find(' ');
        std::string_view token = text.substr(0, space);
        if (IsStarToken(token)) {
            box.m_bMatchAll = true;
            break;
        }
        box.m_arrSlots.emplace_back(token);
        if (space == std::string_view::npos)
            break;
        text = TrimLeft(text.substr(space + 1));
    }
    if (box.m_bMatchAll)
        box.m_arrSlots.assign(1, "*.*");
    return box;
}

CListingPattern::CListingPattern(std::string_view strPattern) : m_strLower(LowerAscii(strPattern)) {
    if (strPattern == "*.*" || strPattern == "*")
        m_kind = Kind::Any;
    else if (strPattern == "*.")
        m_kind = Kind::NoDot;
}

// '?' matches any one character, so it is wildcard here but literal in CNamePattern.
bool CListingPattern::Match(std::string_view name) const {
    if (m_kind == Kind::Any)
        return true;
    if (m_kind == Kind::NoDot)
        return name.find('.') == std::string_view::npos;
    // Greedy star matching with one back-track point: linear in practice, never exponential.
    const std::string& p = m_strLower;
    // On a mismatch after a star, the star takes one more name character and the text after it is
    // tried again. Example: "*.txt" against "a.txt" first fails '.' against 'a', then retries from
    // the second character and matches.
    std::size_t pi = 0, ni = 0, starP = std::string::npos, starN = 0;
    while (ni < name.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == LowerAsciiChar(name[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (starP != std::string::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    // Stars left at the pattern's end match the empty rest.
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}
