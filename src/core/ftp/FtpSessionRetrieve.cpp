#include "ftp/FtpSession.h"

// The transfer of a file on a ready connection.

void CFtpSession::Retrieve(const std::string& strPath, uint64_t nOffset,
                           std::function<bool(std::string_view)> onBytes,
                           std::function<void()> onMayQueue,
                           std::function<void(CRetrieveJob&)> onEnded) {
    CFtpServerRecord& record = m_server.record;
    const bool bExtended = record.UsesExtendedPorts() || m_serverAddress.is_v6();
    CRetrieveJob::Method method;
    method.mode = record.IsPassive() ? (bExtended ? EDataMode::Epsv : EDataMode::Pasv)
                                     : (bExtended ? EDataMode::Eprt : EDataMode::Port);
    method.bTogether = CommandsGoTogether() && record.IsPassive();
    method.bProbeQueue = method.bTogether && m_retrievals.empty() && record.QueueTestWanted();
    if (method.bProbeQueue)
        record.StartQueueTest();
    else if (method.bTogether && record.TransfersQueued() == CFtpServerRecord::Fact::Yes)
        method.onDataDone = std::move(onMayQueue);
    auto pJob = std::make_shared<CRetrieveJob>(
        JobContext(), strPath, nOffset, std::move(method), std::move(onBytes),
        [this, onEnded = std::move(onEnded)](CRetrieveJob& job) {
            if (job.ProbesQueue())
                m_server.record.TakeQueueTest(job.AnsweredInTurn());
            std::erase_if(m_retrievals,
                          [&job](const auto& pOther) { return pOther.get() == &job; });
            onEnded(job);
        });
    m_retrievals.push_back(pJob);
    pJob->Start(); // it may end (and a next one begin) while it starts
}
