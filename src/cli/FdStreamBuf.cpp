/*
 * Collects output in the 64 KB array and passes it to write() when the array fills, on flush and
 * on destruction; after the first failed write, buffered bytes are dropped instead of written.
 */
#include "FdStreamBuf.h"

#include <cerrno>
#include <unistd.h>

CFdStreamBuf::CFdStreamBuf(int fd) : m_fd(fd) {
    setp(m_buffer, m_buffer + sizeof m_buffer);
}

CFdStreamBuf::~CFdStreamBuf() {
    WriteOut();
}

bool CFdStreamBuf::WriteOut() {
    const char* p = pbase();
    while (m_nError == 0 && p < pptr()) {
        // A short write moves p on and the loop writes the rest; EINTR retries the same bytes.
        ssize_t nWritten = ::write(m_fd, p, std::size_t(pptr() - p));
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten < 0)
            m_nError = errno;
        else
            p += nWritten;
    }
    setp(m_buffer, m_buffer + sizeof m_buffer);
    return m_nError == 0;
}

CFdStreamBuf::int_type CFdStreamBuf::overflow(int_type c) {
    if (!WriteOut())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

int CFdStreamBuf::sync() {
    return WriteOut() ? 0 : -1;
}
