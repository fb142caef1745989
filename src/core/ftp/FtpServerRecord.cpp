/*
 * Keeps what the connections of one server learn about it and logs each change of behaviour under
 * the server's prefix. Some facts are set on one sign (MLSD, extended ports, passive mode);
 * queuing and half-closing need several signs first, and StopQueuing and StopHalfClose turn them
 * off.
 */
#include "ftp/FtpServerRecord.h"

#include "log/Log.h"

CFtpServerRecord::CFtpServerRecord(std::string strLogPrefix)
    : m_strLogPrefix(std::move(strLogPrefix)) {}

void CFtpServerRecord::Log(const std::string& strText) const {
    AppendLog(m_strLogPrefix + ": " + strText);
}

void CFtpServerRecord::SetMlsd(bool bYes) {
    m_mlsd = bYes ? Fact::Yes : Fact::No;
}

void CFtpServerRecord::SetPipelining(Fact fact) {
    // Logs only on a change to No, so repeated refusals write one line.
    if (fact == Fact::No && m_pipelining != Fact::No)
        Log("commands sent together are not answered in turn; one command at a time.");
    m_pipelining = fact;
}

void CFtpServerRecord::SetStat(Fact fact, bool bShowsDot) {
    if (fact == Fact::Yes && m_stat != Fact::Yes)
        Log("folders listed with STAT on the control connection.");
    if (fact == Fact::No && m_stat == Fact::Yes) {
        Log("STAT failed; folders listed with LIST again.");
        if (m_spacesAsIs == Fact::Yes)
            m_spacesAsIs = Fact::No; // shown for STAT, not for LIST: entered from now on
    }
    m_stat = fact;
    // The dot flag holds only while STAT is in use; setting No or Unknown clears it.
    m_bStatShowsDot = fact == Fact::Yes && bShowsDot;
}

void CFtpServerRecord::SetSpacesAsIs(Fact fact) {
    if (fact == Fact::Yes)
        Log("paths with spaces are sent as they are.");
    if (fact == Fact::No)
        Log("folders with spaces in their paths are entered to be listed.");
    m_spacesAsIs = fact;
}

bool CFtpServerRecord::QueueTestWanted() const {
    // Tests in flight count toward the goal: with one confirmation and one test pending, another
    // test is wanted only while kQueueConfirmations exceeds 2.
    return m_queued == Fact::Unknown ||
           (m_queued == Fact::Checking &&
            m_nQueueConfirmations + m_nQueueTests < kQueueConfirmations);
}

void CFtpServerRecord::StartQueueTest() {
    m_queued = Fact::Checking;
    ++m_nQueueTests;
}

void CFtpServerRecord::TakeQueueTest(std::optional<bool> bInTurn) {
    if (m_queued != Fact::Checking)
        return;
    --m_nQueueTests;
    // One answer out of turn settles No; an empty result neither confirms nor refutes.
    if (bInTurn && !*bInTurn) {
        m_queued = Fact::No;
        return;
    }
    m_nQueueConfirmations += bInTurn ? 1 : 0;
    // With no tests left and too few confirmations it goes back to Unknown, so QueueTestWanted
    // asks for tests again.
    m_queued = m_nQueueConfirmations >= kQueueConfirmations ? Fact::Yes
               : m_nQueueTests > 0                          ? Fact::Checking
                                                            : Fact::Unknown;
    if (m_queued == Fact::Yes)
        Log("transfers queued on each connection (the server answers in turn).");
}

void CFtpServerRecord::StopQueuing() {
    if (m_queued == Fact::Yes)
        Log("queued transfers failed; one transfer at a time on each connection.");
    m_queued = Fact::No;
}

void CFtpServerRecord::TakeFinalReplyDelay(std::optional<std::chrono::microseconds> delay) {
    // Once Yes or No is set, later delays are ignored.
    if (m_halfClose != Fact::Unknown)
        return;
    // Over a link too fast to tell a round trip from the server's own pace, nothing is learned.
    if (m_roundTrip < std::chrono::milliseconds(2))
        return;
    // A missing delay or one under half the round trip settles No at once, so Yes needs
    // kHalfCloseSigns long delays with no short one between.
    if (!delay || *delay < m_roundTrip / 2) {
        m_halfClose = Fact::No;
        return;
    }
    if (++m_nHalfCloseSigns < kHalfCloseSigns)
        return;
    m_halfClose = Fact::Yes;
    Log("data connections half-closed at once (the server ends a transfer only once the client "
        "has).");
}

void CFtpServerRecord::StopHalfClose() {
    if (m_halfClose == Fact::Yes)
        Log("a half-closed data connection failed; no more half-closing.");
    m_halfClose = Fact::No;
}

void CFtpServerRecord::StopExtendedPorts() {
    if (m_bExtended)
        Log("EPSV/EPRT not taken; PASV/PORT from now on.");
    m_bExtended = false;
}

void CFtpServerRecord::FallBackToPassive() {
    // Logs only when switching over from active mode.
    if (!m_bPassive)
        Log("the server's data connections did not come; passive mode from now on.");
    m_bPassive = true;
}
