#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "sftp/SftpMessages.h"

// The reading of one file over an SFTP connection, from an offset: OPEN, then READs of
// kChunkBytes, kReadsInFlight at a time, their data handed on in file order whatever order the
// replies come in, and CLOSE (not waited for) once a READ says "end of file". A READ answered
// with fewer bytes than asked (the protocol allows it) reads on from where that data ended; the
// READs sent beyond it are passed over. Its state is a small table (State), each change traced.
//
// The connection owns it, sends its requests (ISender) and hands it the replies to them. Every
// call on the connection's thread.
class CSftpFileRead {
public:
    static constexpr uint32_t kChunkBytes = 32 << 10;
    static constexpr int kReadsInFlight = 16;

    class ISender {
    public:
        virtual ~ISender() = default;
        // Each queues a request and returns its id.
        virtual uint32_t SendOpenRead(std::string_view path) = 0;
        virtual uint32_t SendRead(std::string_view handle, uint64_t nOffset, uint32_t nLength) = 0;
        // A request of one string argument (CLOSE); bAnswerIgnored: no one waits for the reply.
        virtual uint32_t Send(sftp::Type type, std::string_view arg, bool bAnswerIgnored) = 0;
        virtual void Trace(const std::string& strLine) const = 0;
    };
    enum class State { Opening, Reading, Ended };
    enum class Outcome {
        Going,   // more replies are awaited
        Done,    // the file was read to its end
        Refused, // the server refused to open it (Error())
        Failed,  // a READ failed, or onBytes refused the bytes (Error())
        Broken,  // a reply that cannot answer its request (Error())
    };

    CSftpFileRead(ISender& sender, std::string strPath, uint64_t nOffset,
                  std::function<bool(std::string_view)> onBytes);

    void Start();
    Outcome OnReply(uint32_t nId, const sftp::CReply& reply);
    State GetState() const { return m_state; }
    const std::string& Error() const { return m_strError; }

private:
    struct Read {
        uint32_t nId = 0;
        uint64_t nOffset = 0;
        uint32_t nLength = 0;
        bool bAnswered = false;
        bool bEnd = false; // "end of file"
        std::string strData;
    };

    void Enter(State state);
    void SendReads();
    // Hands on the data of the READs answered at the front, in file order.
    Outcome TakeReads();
    Outcome End(Outcome outcome, const std::string& strError = std::string());

    ISender& m_sender;
    const std::string m_strPath;
    std::function<bool(std::string_view)> m_onBytes;
    State m_state = State::Opening;
    uint32_t m_nOpenId = 0;
    std::string m_strHandle;
    uint64_t m_nNextOffset;                // of the next READ to send
    std::deque<Read> m_reads;              // in flight, in file order
    std::unordered_set<uint32_t> m_passed; // READs sent beyond a short one: their replies go
    std::string m_strError;
};
