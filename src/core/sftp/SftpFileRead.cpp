/*
 * Drives one file read as a reply-driven state machine. Start sends OPEN, and the handle in its
 * reply moves the read from Opening to Reading and fills a window of READs. TakeReads releases
 * answered READs only from the front of the queue, so data leaves in file order. Every end goes
 * through End, which records the error and moves to Ended, after which replies are ignored.
 */
#include "sftp/SftpFileRead.h"

#include <algorithm>

#include "log/Log.h"

namespace {

const char* StateName(CSftpFileRead::State state) {
    // The table is indexed by the State value, so the names must stay in the enum's order.
    static const char* const kNames[] = {"Opening", "Reading", "Ended"};
    return kNames[int(state)];
}

} // namespace

CSftpFileRead::CSftpFileRead(ISender& sender, std::string strPath, uint64_t nOffset,
                             std::function<bool(std::string_view)> onBytes)
    : m_sender(sender), m_strPath(std::move(strPath)), m_onBytes(std::move(onBytes)),
      m_nNextOffset(nOffset) {}

void CSftpFileRead::Enter(State state) {
    if (IsDebugLogEnabled())
        m_sender.Trace("file " + m_strPath + ": " + StateName(m_state) + " -> " + StateName(state));
    m_state = state;
}

void CSftpFileRead::Start() {
    m_nOpenId = m_sender.SendOpenRead(m_strPath);
}

CSftpFileRead::Outcome CSftpFileRead::OnReply(uint32_t nId, const sftp::CReply& reply) {
    // After the end, replies to requests still in flight, such as the unwaited CLOSE, are
    // absorbed.
    if (m_state == State::Ended)
        return Outcome::Going;
    if (m_state == State::Opening) {
        if (nId != m_nOpenId)
            return End(Outcome::Broken, "a reply to no request of the file's");
        if (reply.nType == sftp::kStatus)
            return End(Outcome::Refused,
                       sftp::StatusText(reply.nStatus) +
                           (reply.strMessage.empty() ? "" : ": " + reply.strMessage));
        if (reply.nType != sftp::kHandle)
            return End(Outcome::Broken,
                       "OPEN answered with a message of type " + std::to_string(reply.nType));
        m_strHandle = reply.strHandle;
        Enter(State::Reading);
        SendReads();
        return Outcome::Going;
    }
    // Replies to READs given up after a short read or end of file are dropped here.
    if (m_passed.erase(nId) > 0)
        return Outcome::Going;
    const auto it = std::find_if(m_reads.begin(), m_reads.end(),
                                 [nId](const Read& read) { return read.nId == nId; });
    if (it == m_reads.end())
        return End(Outcome::Broken, "a reply to no READ of the file's");
    if (reply.nType == sftp::kData) {
        // An empty DATA reply, or one longer than asked, cannot be placed in the file, so the read
        // ends as Broken.
        if (reply.strData.empty() || reply.strData.size() > it->nLength)
            return End(Outcome::Broken, "a READ of " + std::to_string(it->nLength) +
                                            " bytes answered with " +
                                            std::to_string(reply.strData.size()));
        it->strData = reply.strData;
    } else if (reply.nType == sftp::kStatus && reply.nStatus == sftp::kEof) {
        it->bEnd = true;
    } else if (reply.nType == sftp::kStatus) {
        return End(Outcome::Failed, "READ: " + sftp::StatusText(reply.nStatus));
    } else {
        return End(Outcome::Broken,
                   "READ answered with a message of type " + std::to_string(reply.nType));
    }
    it->bAnswered = true;
    return TakeReads();
}

void CSftpFileRead::SendReads() {
    // Each READ asks for the 32 KiB after the last one sent. From offset 0, the first sixteen
    // cover bytes 0 to 524287.
    while (int(m_reads.size()) < kReadsInFlight) {
        Read read;
        read.nOffset = m_nNextOffset;
        read.nLength = kChunkBytes;
        read.nId = m_sender.SendRead(m_strHandle, read.nOffset, read.nLength);
        m_nNextOffset += kChunkBytes;
        m_reads.push_back(std::move(read));
    }
}

CSftpFileRead::Outcome CSftpFileRead::TakeReads() {
    while (!m_reads.empty() && m_reads.front().bAnswered) {
        Read read = std::move(m_reads.front());
        m_reads.pop_front();
        if (read.bEnd) {
            for (const Read& later : m_reads)
                m_passed.insert(later.nId);
            m_reads.clear();
            // CLOSE is sent with its reply ignored, and Done is returned without waiting for it.
            m_sender.Send(sftp::kClose, m_strHandle, true);
            return End(Outcome::Done);
        }
        // A false from onBytes ends the read as Failed.
        if (!m_onBytes(read.strData))
            return End(Outcome::Failed, "the file's bytes could not be taken");
        if (read.strData.size() < read.nLength) {
            // A short read: what was asked beyond it is asked again from where it ended.
            for (const Read& later : m_reads)
                m_passed.insert(later.nId);
            m_reads.clear();
            // Example: a READ at 0 answered with 10000 bytes makes the next READ start at 10000.
            // The SendReads below then refills the window from there.
            m_nNextOffset = read.nOffset + read.strData.size();
        }
    }
    SendReads();
    return Outcome::Going;
}

CSftpFileRead::Outcome CSftpFileRead::End(Outcome outcome, const std::string& strError) {
    m_strError = strError;
    Enter(State::Ended);
    return outcome;
}
