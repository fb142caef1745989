#pragma once
#include <streambuf>

// A write-only stream buffer over a file descriptor (the command's stdout) that remembers the
// first write error. After an error nothing more is written (the stream reports failure), so a
// reader that went away (EPIPE) stops the printing and nothing else. One thread at a time.
class CFdStreamBuf : public std::streambuf {
public:
    explicit CFdStreamBuf(int fd);
    ~CFdStreamBuf() override;
    CFdStreamBuf(const CFdStreamBuf&) = delete;
    CFdStreamBuf& operator=(const CFdStreamBuf&) = delete;

    // The errno of the first failed write, 0 while every write went through.
    int GetError() const { return m_nError; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool WriteOut();

    int m_fd;
    int m_nError = 0;
    char m_buffer[64 * 1024];
};
