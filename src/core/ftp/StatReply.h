#pragma once
#include <cstddef>
#include <ctime>
#include <vector>

#include "ftp/FtpReplyReader.h"
#include "ftp/ListingParser.h"
#include "search/RemoteLimits.h"

// Reads the reply to "STAT folder": a multi-line 211..213 reply ("213-Status follows:" ...
// "213 End of status") whose inner lines are the folder's listing as LIST gives it. Some
// servers indent each listing line by one space, some repeat the reply code with '-'. A
// one-line reply holds no listing.
class CStatReply {
public:
    CStatReply(const CRemoteLimits& limits, std::time_t tNow);

    // One line of the reply, as the reply reader hands it.
    void OnLine(const CFtpReplyReader::Line& line);
    // Once the reply has closed: whether it was a listing; whether it went past the entry
    // bound (its entries are then incomplete).
    bool IsListing() const { return m_bListing; }
    bool IsPastBound() const { return m_bPastBound; }
    std::vector<CFtpFindData> TakeEntries();
    const CListingParser& Parser() const { return m_parser; }

private:
    const CRemoteLimits& m_limits;
    CListingParser m_parser;
    std::vector<CFtpFindData> m_arrEntries;
    bool m_bListing = false;
    bool m_bPastBound = false;
};
