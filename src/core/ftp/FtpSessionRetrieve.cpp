#include "ftp/FtpSession.h"

// The transfer of a file on a ready connection.

void CFtpSession::Retrieve(const std::string& strPath, uint64_t nOffset,
                           std::function<bool(std::string_view)> onBytes,
                           std::function<void(CRetrieveJob&)> onEnded) {
    const CFtpServerRecord& record = m_server.record;
    const bool bExtended = record.UsesExtendedPorts() || m_serverAddress.is_v6();
    const EDataMode mode = record.IsPassive() ? (bExtended ? EDataMode::Epsv : EDataMode::Pasv)
                                              : (bExtended ? EDataMode::Eprt : EDataMode::Port);
    const bool bTogether = CommandsGoTogether();
    m_pRetrieve = std::make_shared<CRetrieveJob>(JobContext(), strPath, nOffset, mode, bTogether,
                                                 std::move(onBytes), std::move(onEnded));
    // The job may end (and a next one begin) while it starts.
    std::shared_ptr<CRetrieveJob> pJob = m_pRetrieve;
    pJob->Start();
}
