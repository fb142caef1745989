#pragma once
#include <asio/io_context.hpp>

#include <memory>
#include <string>

#include "sftp/SftpServerContext.h"
#include "sftp/SftpSession.h"
#include "transfer/FetchConnection.h"

// One SFTP connection that fetches files: a CSftpSession for the login and the channel, and one
// CSftpFileRead at a time on it. A read that fails other than by the server's refusal to open the
// file ends the connection (its owner opens a new one and resumes). One thread.
class CSftpFetchConnection : public CFetchConnection, private IListingEvents {
public:
    CSftpFetchConnection(asio::io_context& io, CSftpServerContext& server, IFetchEvents& events,
                         int nNumber)
        : m_events(events), m_session(io, server, *this, nNumber) {}

    void Open() override { m_session.Open(); }
    void Fetch(CFetchRequest request) override;
    void Tick(std::chrono::steady_clock::time_point tNow) override { m_session.Tick(tNow); }
    void Close() override { m_session.Close(); }
    void Quit() override { m_session.Quit(); }

private:
    void OnReady(CListingConnection&) override { m_events.OnReady(*this); }
    void OnListed(CListingConnection&, const CFolderRequest&, CFolderListing) override {}
    void OnClosed(CListingConnection&, const std::string& strError) override {
        m_events.OnClosed(*this, strError);
    }

    IFetchEvents& m_events;
    CSftpSession m_session;
};

// The connections of one sftp:// server entry for a download, sharing one server context. No
// one is asked about host keys: only keys known_hosts holds are trusted (and new ones with
// bAcceptNewHostKeys).
FetchConnectionMaker MakeSftpFetchServer(const CFtpItem& item, const CRemoteLimits& limits,
                                         bool bAcceptNewHostKeys, const std::string& strLogPrefix);
