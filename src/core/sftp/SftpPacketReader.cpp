/*
 * Splits the SFTP byte stream into length-prefixed messages. Feed appends to m_data, and Next
 * hands out views into it, moving m_nPos past each whole message. The consumed prefix is erased
 * only at the next Feed, which is why views from Next stay valid until then. Once a length is
 * refused, m_strError blocks both Feed and Next until Reset.
 */
#include "sftp/SftpPacketReader.h"

#include <cstdint>

void CSftpPacketReader::Feed(std::string_view bytes) {
    if (!m_strError.empty())
        return;
    // What was handed out is dropped before the buffer grows.
    if (m_nPos > 0) {
        m_data.erase(0, m_nPos);
        m_nPos = 0;
    }
    m_data.append(bytes);
}

bool CSftpPacketReader::Next(std::string_view& message) {
    if (!m_strError.empty() || Pending() < 4)
        return false;
    uint32_t nLength = 0;
    for (std::size_t i = m_nPos; i < m_nPos + 4; ++i)
        nLength = (nLength << 8) | uint8_t(m_data[i]);
    // A length of 0 cannot hold even the type byte.
    if (nLength == 0 || nLength > m_nMax) {
        m_strError = "an SFTP message of " + std::to_string(nLength) + " bytes (at most " +
                     std::to_string(m_nMax) + ")";
        return false;
    }
    // Pending() is at least 4 here, so the subtraction cannot wrap.
    if (Pending() - 4 < nLength)
        return false;
    message = std::string_view(m_data).substr(m_nPos + 4, nLength);
    m_nPos += 4 + nLength;
    return true;
}

void CSftpPacketReader::Reset() {
    m_data.clear();
    m_nPos = 0;
    m_strError.clear();
}

std::string_view CSftpPacketReader::Partial() const {
    return Pending() < 4 ? std::string_view() : std::string_view(m_data).substr(m_nPos + 4);
}
