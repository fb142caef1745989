#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Cuts the bytes an SFTP channel brings into messages: each a uint32 length (big-endian) and
// that many bytes. A length of 0 or past the bound is an error: the stream cannot be read
// further. It holds what was fed and not yet handed out: a caller that takes every whole message
// after each Feed keeps it to one message and one piece.
class CSftpPacketReader {
public:
    // The default bound: a message of a quarter megabyte is far more than any reply this client
    // asks for needs (OpenSSH's own bound), and a hostile length cannot make it hold more.
    static constexpr std::size_t kDefaultMaxMessageBytes = std::size_t(256) << 10;

    explicit CSftpPacketReader(std::size_t nMaxMessageBytes = kDefaultMaxMessageBytes)
        : m_nMax(nMaxMessageBytes) {}

    void Feed(std::string_view bytes);
    // The next whole message (without its length), valid until the next call; false when none
    // is whole yet or the stream failed (then strError says why, once, and stays set).
    bool Next(std::string_view& message);
    const std::string& Error() const { return m_strError; }
    // Forgets everything fed and the error: a new stream begins.
    void Reset();
    // Bytes fed and not yet handed out as messages.
    std::size_t Pending() const { return m_data.size() - m_nPos; }
    // What came of the message being read, after its length (after an error: of the message
    // whose length was refused).
    std::string_view Partial() const;

private:
    const std::size_t m_nMax;
    std::string m_data;
    std::size_t m_nPos = 0; // where the next message begins in m_data
    std::string m_strError;
};
