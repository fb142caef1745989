#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>

// What a walk has learned about one FTP server: the one copy every connection to it reads.
// Connections report what they find out with the setters; each fact changes once from Unknown
// (through Checking, while one connection tests it) and the change is logged. Owned by the
// walk; one thread.
class CFtpServerRecord {
public:
    enum class Fact { Unknown, Checking, Yes, No };

    // strLogPrefix: "Thread1: 127.0.0.1" (each change is logged as "<prefix>: <what>").
    explicit CFtpServerRecord(std::string strLogPrefix);

    // FEAT announced MLST (and so MLSD): folders are listed with MLSD.
    Fact Mlsd() const { return m_mlsd; }
    void SetMlsd(bool bYes);
    // The server answers commands sent together, each in turn.
    Fact Pipelining() const { return m_pipelining; }
    void SetPipelining(Fact fact);
    // "STAT folder" lists the folder as LIST does (servers without MLSD): listings come on the
    // control connection. bShowsDot: its listings carry the folder's own "." line.
    Fact Stat() const { return m_stat; }
    bool StatShowsDot() const { return m_bStatShowsDot; }
    void SetStat(Fact fact, bool bShowsDot = false);
    // A path with spaces (and no wildcard) may go as the listing command's argument as it is,
    // instead of entering the folder first.
    Fact SpacesAsIs() const { return m_spacesAsIs; }
    void SetSpacesAsIs(Fact fact);
    // Transfers over data connections (listings, files) may be queued on one connection: the
    // server takes the next command only once a transfer has ended (it answers in turn). Yes
    // only once kQueueConfirmations tests agreed; any answer out of turn makes it No for good.
    // The tests may run at once, each on a connection of its own.
    static constexpr int kQueueConfirmations = 2;
    Fact TransfersQueued() const { return m_queued; }
    // Whether a connection should test it now: not known, and too few tests running to tell.
    bool QueueTestWanted() const;
    void StartQueueTest();
    // What a test saw: true answered in turn, false out of turn, empty when it did not end.
    void TakeQueueTest(std::optional<bool> bInTurn);
    // Queued transfers failed: no more of them.
    void StopQueuing();
    // The round trip to the server, as the first login measured it (USER's answer).
    std::chrono::milliseconds RoundTrip() const { return m_roundTrip; }
    void SetRoundTrip(std::chrono::milliseconds roundTrip) { m_roundTrip = roundTrip; }
    // The server ends a transfer only once the client has closed the data connection: data
    // connections are half-closed as soon as they are open (one round trip less a listing).
    // Learned from kHalfCloseSigns listings whose final reply came a round trip after their
    // data; No as soon as one came with its data, or a half-closed listing failed.
    static constexpr int kHalfCloseSigns = 2;
    Fact HalfClose() const { return m_halfClose; }
    // How long after a listing's data its final reply came (empty: it came first).
    void TakeFinalReplyDelay(std::optional<std::chrono::microseconds> delay);
    void StopHalfClose();
    // EPSV and EPRT, or their older forms PASV and PORT.
    bool UsesExtendedPorts() const { return m_bExtended; }
    void StopExtendedPorts();
    // Passive data connections (the server line's choice, until active ones fail to come).
    bool IsPassive() const { return m_bPassive; }
    void SetPassive(bool bPassive) { m_bPassive = bPassive; }
    void FallBackToPassive();

private:
    void Log(const std::string& strText) const;

    const std::string m_strLogPrefix;
    Fact m_mlsd = Fact::Unknown;
    Fact m_pipelining = Fact::Unknown;
    Fact m_stat = Fact::Unknown;
    bool m_bStatShowsDot = false;
    Fact m_spacesAsIs = Fact::Unknown;
    Fact m_queued = Fact::Unknown;
    int m_nQueueConfirmations = 0;
    int m_nQueueTests = 0; // running
    std::chrono::milliseconds m_roundTrip{100};
    Fact m_halfClose = Fact::Unknown;
    int m_nHalfCloseSigns = 0;
    bool m_bExtended = true;
    bool m_bPassive = true;
};
