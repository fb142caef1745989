#pragma once
#include <asio/io_context.hpp>

#include <memory>
#include <string>

#include "ftp/FtpServerContext.h"
#include "ftp/FtpSession.h"
#include "options/FtpServerList.h"
#include "transfer/FetchConnection.h"

// One FTP connection that fetches files: a CFtpSession for the login (and what it learns about
// the server), and one CRetrieveJob at a time on it, with the next one queued behind it where
// the server answers in turn (OnMayQueue). A transfer that fails other than by the server's
// refusal ends the connection (its owner opens a new one and resumes). One thread.
class CFtpFetchConnection : public CFetchConnection, private IListingEvents {
public:
    CFtpFetchConnection(asio::io_context& io, CFtpServerContext& server, IFetchEvents& events,
                        int nNumber);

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
    void OnJobEnded(CRetrieveJob& job);

    asio::io_context& m_io;
    CFtpServerContext& m_server;
    IFetchEvents& m_events;
    CFtpSession m_session;
};

// The connections of one FTP server entry for a download, sharing one server context: the
// entry's login, port, passive flag and TLS scheme ("ftp://", "ftpes://", "ftps://").
FetchConnectionMaker MakeFtpFetchServer(const CFtpItem& item, const CRemoteLimits& limits,
                                        bool bInsecure, const std::string& strLogPrefix);
