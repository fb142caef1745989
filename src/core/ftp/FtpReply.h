#pragma once
#include <string>

// A whole FTP reply as its command's owner sees it: the code of its closing line and that line
// as the log may show it (control bytes escaped, cut to a few hundred bytes). The lines inside
// a multi-line reply go to the owner as they come (CReplyWaiter::onLine).
struct CFtpReply {
    int nCode = 0;
    std::string strText;

    int Class() const { return nCode / 100; }
    bool IsMark() const { return Class() == 1; }     // 1xx: more to come
    bool IsPositive() const { return Class() == 2; } // 2xx: done
    bool IsError() const { return Class() >= 4; }    // 4xx, 5xx
};
