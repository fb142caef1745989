#include "search/NamePattern.h"

#include <cstring>

void CNamePattern::Compile(std::string s) {
    m_arrSegments.clear();
    m_bTrailingStar = false;
    m_bLeadingStar = false;
    if (s == "*.*")
        s = "*";
    if (s == "*.") {
        m_nMode = 3;
        return;
    }
    s = LowerAscii(s);
    std::string_view t = s;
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
    if (m_bLeadingStar)
        m_arrSegments.erase(m_arrSegments.begin());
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
        // The text before the first star must begin the name and the text after the last star
        // end it; the segments between are then found leftmost, one after the other, in what
        // lies between (the leftmost place never loses a match).
        std::string_view w = name;
        std::size_t nFirst = 0, nEnd = m_arrSegments.size();
        if (!m_bLeadingStar) {
            if (!w.starts_with(m_arrSegments.front()))
                return false;
            w.remove_prefix(m_arrSegments.front().size());
            nFirst = 1;
        }
        if (!m_bTrailingStar && nEnd > nFirst) {
            if (!w.ends_with(m_arrSegments[nEnd - 1]))
                return false;
            w.remove_suffix(m_arrSegments[nEnd - 1].size());
            --nEnd;
        }
        for (std::size_t i = nFirst; i < nEnd; ++i) {
            std::size_t pos = w.find(m_arrSegments[i]);
            if (pos == std::string_view::npos)
                return false;
            w.remove_prefix(pos + m_arrSegments[i].size());
        }
        return true;
    }
    case 3:
        return name.find('.') == std::string_view::npos;
    default:
        return false;
    }
}

namespace {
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

namespace {
// Whether the lower-cased segment (where '?' stands for any one character) matches name at
// nOffset; the caller checks that the segment fits.
bool SegmentMatchesAt(std::string_view name, std::size_t nOffset, std::string_view segment) {
    for (std::size_t i = 0; i < segment.size(); ++i)
        if (segment[i] != '?' && segment[i] != LowerAsciiChar(name[nOffset + i]))
            return false;
    return true;
}

// The first place in [pBegin, pEnd) that holds c or u, or nullptr.
const char* FindEither(const char* pBegin, const char* pEnd, char c, char u) {
    auto* p = static_cast<const char*>(std::memchr(pBegin, c, std::size_t(pEnd - pBegin)));
    if (u != c)
        if (auto* q = static_cast<const char*>(
                std::memchr(pBegin, u, std::size_t((p ? p : pEnd) - pBegin))))
            p = q;
    return p;
}

// The first offset in text where the segment (not empty) matches, or npos. The places where the
// first character fits (in either case) are found with memchr: most offsets fail there, and
// testing them one by one costs several times more.
std::size_t FindSegment(std::string_view text, std::string_view segment) {
    if (segment.size() > text.size())
        return std::string_view::npos;
    const std::size_t nStarts = text.size() - segment.size() + 1;
    const char c = segment[0];
    if (c == '?') {
        for (std::size_t i = 0; i < nStarts; ++i)
            if (SegmentMatchesAt(text, i, segment))
                return i;
        return std::string_view::npos;
    }
    const char u = UpperAsciiChar(c);
    const char* pEnd = text.data() + nStarts;
    for (const char* p = text.data(); (p = FindEither(p, pEnd, c, u)) != nullptr; ++p)
        if (SegmentMatchesAt(text, std::size_t(p - text.data()) + 1, segment.substr(1)))
            return std::size_t(p - text.data());
    return std::string_view::npos;
}

// The offset of the first '*' in p at or after nFrom, or p.size(). Patterns are a few bytes
// long: a plain loop costs less here than a library search.
std::size_t NextStar(std::string_view p, std::size_t nFrom) {
    while (nFrom < p.size() && p[nFrom] != '*')
        ++nFrom;
    return nFrom;
}
} // namespace

bool CListingPattern::Match(std::string_view name) const {
    if (m_kind == Kind::Any)
        return true;
    if (m_kind == Kind::NoDot)
        return name.find('.') == std::string_view::npos;
    // The text before the first star must match at the start and the text after the last star
    // at the end; the segments between stars are then found leftmost, one after the other, in
    // what lies between. Taking the leftmost place never loses a match, and every step is a
    // plain scan: at most name length times pattern length character tests.
    const std::string_view p = m_strLower;
    const std::size_t nFirstStar = NextStar(p, 0);
    if (nFirstStar == p.size())
        return name.size() == p.size() && SegmentMatchesAt(name, 0, p);
    std::size_t nLastStar = p.size() - 1;
    while (p[nLastStar] != '*')
        --nLastStar;
    const std::string_view head = p.substr(0, nFirstStar), tail = p.substr(nLastStar + 1);
    if (name.size() < head.size() + tail.size() || !SegmentMatchesAt(name, 0, head) ||
        !SegmentMatchesAt(name, name.size() - tail.size(), tail))
        return false;
    std::string_view rest = name.substr(head.size(), name.size() - head.size() - tail.size());
    for (std::size_t nStart = nFirstStar + 1; nStart < nLastStar;) {
        const std::size_t nEnd = NextStar(p, nStart);
        const std::string_view segment = p.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (segment.empty())
            continue;
        const std::size_t nAt = FindSegment(rest, segment);
        if (nAt == std::string_view::npos)
            return false;
        rest.remove_prefix(nAt + segment.size());
    }
    return true;
}
