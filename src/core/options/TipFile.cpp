/*
 * Hands out tips one line at a time from a file, resuming at a byte offset that the caller keeps
 * together with the file's last-write time stamp. Open resets all state, uses the stored offset
 * only when the time stamps match, and reads the first tip. NextTip walks forward with ReadPiece,
 * skips blank and comment lines, and wraps round with Rewind at the end. GetFilePos reports where
 * the next search starts. ReadPiece reads straight from the stream buffer and cuts over-long lines
 * into pieces that keep UTF-8 characters whole.
 */
#include "options/TipFile.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

bool IsUtf8Continuation(int nByte) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character; EOF (-1) masks to 0xC0 and tests
    // false, so a piece cut just before the file's end is kept whole.
    return (nByte & 0xC0) == 0x80;
}

// The last-write time of the file as a time stamp; empty when it cannot be read.
std::string FileTimeStamp(const std::string& strPath) {
    std::error_code ec;
    const auto fileTime = std::filesystem::last_write_time(strPath, ec);
    if (ec)
        return {};
    // to_time_t takes a system_clock time point, so the file clock's time is converted and then
    // cast to that clock's duration.
    const auto sysTime = std::chrono::file_clock::to_sys(fileTime);
    return CTipFile::FormatTimeStamp(std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(sysTime)));
}

} // namespace

CTipFile::EOpen CTipFile::Open(const std::string& strPath, const std::string& strStoredTimeStamp,
                               std::int64_t nStoredPos) {
    // Clearing the flags after close lets a reused object open and read again, and every field is
    // reset so that a missing file leaves no old tip behind.
    m_file.close();
    m_file.clear();
    m_strTip.clear();
    m_strTimeStamp.clear();
    m_bHasTips = false;

    m_file.open(strPath, std::ios::in | std::ios::binary);
    if (!m_file.is_open()) {
        m_strTip = kMissingText;
        return EOpen::missing;
    }
    m_bHasTips = true;
    m_strTimeStamp = FileTimeStamp(strPath);
    const std::int64_t nPos = m_strTimeStamp == strStoredTimeStamp ? nStoredPos : 0;
    // On this route the tip stays empty while HasTips() stays true, so the next NextTip call
    // searches from the start of the file.
    if (nPos < 0 || !m_file.seekg(static_cast<std::streamoff>(nPos))) {
        Rewind();
        return EOpen::trouble;
    }
    NextTip();
    return EOpen::opened;
}

bool CTipFile::NextTip() {
    // A search that starts at the top of the file has made one whole pass at the file's end; one
    // that starts further down has made it at the second end it meets.
    bool bWholePass = GetFilePos() == 0;
    std::string strPiece;
    for (;;) {
        if (!ReadPiece(strPiece)) {
            const bool bRewound = Rewind();
            // Example: starting at offset 500 in a file whose only tips lie before it, the first
            // end rewinds and the search goes on from 0; the second end stops with an empty tip.
            if (bWholePass || !bRewound) {
                m_strTip.clear();
                m_bHasTips = false;
                return bRewound;
            }
            bWholePass = true;
            continue;
        }
        if (strPiece.empty() || strPiece[0] == ' ' || strPiece[0] == '\t' || strPiece[0] == ';')
            continue;
        m_strTip = strPiece;
        return true;
    }
}

std::int64_t CTipFile::GetFilePos() {
    if (!m_file.is_open())
        return 0;
    // ReadPiece sets eofbit at the end, and tellg would then give -1 because its sentry rejects a
    // stream that is not good, so the flag is cleared first.
    if (m_file.eof())
        m_file.clear();
    const std::streamoff nPos = m_file.tellg();
    return nPos < 0 ? 0 : static_cast<std::int64_t>(nPos);
}

bool CTipFile::ReadPiece(std::string& strPiece) {
    strPiece.clear();
    std::streambuf& buffer = *m_file.rdbuf();
    using Traits = std::streambuf::traits_type;
    while (strPiece.size() < kMaxPiece) {
        const int nByte = buffer.sbumpc();
        if (Traits::eq_int_type(nByte, Traits::eof())) {
            // Reading through the stream buffer leaves the stream's flags untouched, so the end is
            // marked by hand.
            m_file.setstate(std::ios::eofbit);
            return !strPiece.empty();
        }
        if (nByte == '\n')
            return true;
        if (nByte == '\r' && buffer.sgetc() == '\n') {
            buffer.sbumpc();
            return true;
        }
        strPiece.push_back(static_cast<char>(nByte));
    }
    // A piece ends at 999 characters; a UTF-8 character that would straddle the cut goes whole
    // into the next piece.
    if (!IsUtf8Continuation(buffer.sgetc()))
        return true;
    std::size_t nCut = strPiece.size();
    // Walks back over at most three continuation bytes. Example: a 999-byte piece ending in E2 82,
    // with AC next, steps back over 82 to the lead byte E2 at index 997, cuts there and seeks back
    // 2 bytes, so the next piece starts with E2 82 AC.
    while (nCut > 0 && strPiece.size() - nCut < 3 &&
           IsUtf8Continuation(static_cast<unsigned char>(strPiece[nCut - 1])))
        --nCut;
    if (nCut > 1 && (static_cast<unsigned char>(strPiece[nCut - 1]) & 0xC0) == 0xC0) {
        --nCut;
        m_file.seekg(-static_cast<std::streamoff>(strPiece.size() - nCut), std::ios::cur);
        strPiece.resize(nCut);
    }
    return true;
}

bool CTipFile::Rewind() {
    m_file.clear();
    return static_cast<bool>(m_file.seekg(0));
}

std::string CTipFile::FormatTimeStamp(std::time_t t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return {};
    char text[64];
    // % 7 and % 12 keep the table indexes in range, and tm_year counts from 1900.
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[tm.tm_wday % 7],
                  kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900);
    return text;
}
