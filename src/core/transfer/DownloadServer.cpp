/*
 * Downloads a list of remote files from one server over several connections, all on one io_context
 * run by Run. Every file starts in a waiting queue; the first connection opens alone and the rest
 * open once one is ready. Each ready link is given one transfer and may queue one more behind it.
 * Connection callbacks and a 50 ms tick move files between the waiting, busy and asked lists and
 * report each outcome to the shared progress under the file's number from arrNumbers. When nothing
 * waits and no link transfers, the links quit or close and the tick is cancelled.
 */
#include "transfer/DownloadServer.h"

#include <algorithm>

#include "log/Log.h"
#include "text/EscapeControl.h"
#include "transfer/LocalFolders.h"
#include "transfer/LocalName.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the download looks at the stop flag and the connections' clocks.
constexpr std::chrono::milliseconds kTick(50);
// The pause before the nth reconnect in a row of a connection is n times this.
constexpr std::chrono::milliseconds kReconnectPause(100);

} // namespace

// A file on its way: where it is written, and whether the disk stopped it.
struct CDownloadServer::Transfer {
    std::size_t nFile = 0;
    std::string strLocal;
    // The local ".part" the bytes are written to; its Offset is where the fetch resumes.
    std::unique_ptr<CPartFile> pPart;
    bool bStoppedHere = false; // the ".part" refused bytes: the file fails, no new try
};

struct CDownloadServer::Link {
    // Paused with nFailedOpens 0 waits for another link's first OnReady; Paused after failures
    // waits in OnTick for tResume; Closed never opens again.
    enum class State { Opening, Ready, Paused, Closed };
    std::unique_ptr<CFetchConnection> pConnection;
    State state = State::Opening;
    // Reset to 0 by OnReady; a ready link that is lost restarts the count at 1, so it reconnects
    // after one short pause.
    int nFailedOpens = 0; // in a row
    // When a paused link with failures may open again; read only while nFailedOpens > 0.
    Clock::time_point tResume;
    std::unique_ptr<Transfer> pTransfer;
    std::unique_ptr<Transfer> pQueued; // behind pTransfer, once the connection takes it
};

// m_arrExisting starts every file with the configured rule for a file already at its local place,
// and only an answer changes it; m_arrTries counts lost connections per file.
CDownloadServer::CDownloadServer(FetchConnectionMaker makeConnection, int target,
                                 std::vector<CDownloadFile> arrFiles, Settings settings,
                                 CDownloadProgress& progress,
                                 const std::atomic<int>& nStopRequested)
    : m_tick(m_io), m_makeConnection(std::move(makeConnection)), m_target(target),
      m_arrFiles(std::move(arrFiles)), m_settings(std::move(settings)), m_progress(progress),
      m_nStopRequested(nStopRequested), m_arrExisting(m_arrFiles.size(), m_settings.existing),
      m_arrTries(m_arrFiles.size(), 0) {}

CDownloadServer::~CDownloadServer() {
    m_links.clear(); // connections before the io_context they live on
}

void CDownloadServer::Log(const std::string& strText) const {
    AppendLog(m_settings.strLogPrefix + ": " + strText);
}

void CDownloadServer::Run() {
    if (m_arrFiles.empty())
        return;
    for (std::size_t i = 0; i < m_arrFiles.size(); ++i)
        m_waiting.push_back(i);
    // At most one link per file: 3 transfers for 2 files make 2 links, and 0 or less still makes
    // 1.
    const int nLinks = std::clamp(m_settings.nTransfers, 1, int(m_arrFiles.size()));
    for (int i = 0; i < nLinks; ++i) {
        m_links.push_back(std::make_unique<Link>());
        m_links.back()->pConnection = m_makeConnection(m_io, *this, i + 1);
    }
    // The first connection opens alone: a server that refuses the login is asked only once.
    m_links.front()->pConnection->Open();
    // These are Paused with no failure, which OnTick leaves alone until OnReady opens them.
    for (std::size_t i = 1; i < m_links.size(); ++i)
        m_links[i]->state = Link::State::Paused;
    // The first tick arms the timer for the next one; run returns when no handler is left, which
    // EndIfDone helps bring about by cancelling that timer.
    OnTick();
    m_io.run();
}

CDownloadServer::Link& CDownloadServer::LinkOf(CFetchConnection& connection) {
    for (const std::unique_ptr<Link>& pLink : m_links)
        if (pLink->pConnection.get() == &connection)
            return *pLink;
    return *m_links.front(); // cannot happen: every connection is a link's
}

void CDownloadServer::OnReady(CFetchConnection& connection) {
    Link& link = LinkOf(connection);
    // Taken before this link is marked Ready: true for the first connection the server accepts,
    // and again after every ready link was lost.
    const bool bFirst = std::none_of(m_links.begin(), m_links.end(), [](const auto& pLink) {
        return pLink->state == Link::State::Ready;
    });
    link.state = Link::State::Ready;
    link.nFailedOpens = 0;
    if (bFirst) // the server takes us: the others open now
        for (const std::unique_ptr<Link>& pOther : m_links)
            if (pOther->state == Link::State::Paused && pOther->nFailedOpens == 0) {
                pOther->state = Link::State::Opening;
                pOther->pConnection->Open();
            }
    StartNext(link);
}

void CDownloadServer::StartNext(Link& link) {
    // When no waiting file can be given, the download may be complete.
    if (!Give(link, link.pTransfer))
        EndIfDone();
}

void CDownloadServer::OnMayQueue(CFetchConnection& connection) {
    Link& link = LinkOf(connection);
    // A second request goes out only behind a running one, and never once the download is ending.
    if (link.pTransfer && !link.pQueued && !m_bEnded)
        Give(link, link.pQueued);
}

bool CDownloadServer::Give(Link& link, std::unique_ptr<Transfer>& slot) {
    // A file whose local side cannot be prepared has been put into m_busy or m_asked, or reported,
    // by PrepareLocal, and the loop tries the next waiting file.
    while (!m_waiting.empty() && !m_bEnded) {
        const std::size_t nFile = m_waiting.front();
        m_waiting.pop_front();
        auto pTransfer = std::make_unique<Transfer>();
        pTransfer->nFile = nFile;
        pTransfer->pPart = PrepareLocal(m_arrFiles[nFile], pTransfer->strLocal);
        if (!pTransfer->pPart)
            continue;
        Transfer& transfer = *pTransfer;
        // Moving the pointer does not move the Transfer, so the reference taken above stays valid
        // for the callback.
        slot = std::move(pTransfer);
        CFetchRequest request;
        request.strPath = m_arrFiles[nFile].strRemotePath;
        request.nOffset = transfer.pPart->Offset();
        // Progress uses the caller's numbers from arrNumbers, not the index into m_arrFiles.
        const std::size_t nCounted = m_settings.arrNumbers[nFile];
        request.onBytes = [this, &transfer, nCounted](std::string_view data) {
            // A refused disk write marks the transfer, so LoseTransfers fails the file at once
            // instead of trying again, and the callback returns false.
            if (!transfer.pPart->Write(data)) {
                transfer.bStoppedHere = true;
                return false;
            }
            m_progress.AddBytes(nCounted, data.size());
            return true;
        };
        m_progress.Started(nCounted);
        // Resumed bytes are counted on the first try only: a 4000-byte ".part" adds 4000 once; on
        // later tries the bytes already on disk were counted as they came.
        if (m_arrTries[nFile] == 0) // a later try goes on from what this one counted
            m_progress.AddBytes(nCounted, request.nOffset);
        link.pConnection->Fetch(std::move(request));
        return true;
    }
    return false;
}

std::unique_ptr<CPartFile> CDownloadServer::PrepareLocal(const CDownloadFile& file,
                                                         std::string& strLocal) {
    // Every folder and the file name pass through SafeLocalName; any change is logged once, with
    // control bytes escaped.
    std::vector<std::string> arrFolders;
    bool bRewritten = false;
    for (const std::string& strFolder : file.arrFolders) {
        arrFolders.push_back(SafeLocalName(strFolder));
        bRewritten = bRewritten || arrFolders.back() != strFolder;
        strLocal += arrFolders.back() + "/";
    }
    const std::string strName = SafeLocalName(file.strName);
    bRewritten = bRewritten || strName != file.strName;
    strLocal += strName;
    // The index is taken from the address, so file must be an element of m_arrFiles.
    const std::size_t nFile = std::size_t(&file - m_arrFiles.data());
    if (bRewritten)
        Log("the name of " + EscapeControlBytes(file.strShown) + " is written as " +
            EscapeControlBytes(strLocal));
    std::string strError;
    CUniqueFd folder = OpenLocalFolder(m_target, arrFolders, strError);
    if (!folder.IsOpen()) {
        Report(nFile, CDownloadOutcome::Kind::Failed, std::string(), strError);
        return nullptr;
    }
    auto pPart = std::make_unique<CPartFile>(std::move(folder), strName, file.remote);
    // Busy files go back to waiting on the next tick, asked files wait for the owner's answer, and
    // a skipped file's remote size counts as done so the byte total still adds up.
    switch (pPart->Prepare(m_arrExisting[nFile])) {
    case CPartFile::Plan::Fetch:
        return pPart;
    case CPartFile::Plan::Busy:
        m_busy.push_back(nFile);
        return nullptr;
    case CPartFile::Plan::Ask:
        m_asked.push_back(nFile);
        m_progress.Ask(m_settings.arrNumbers[nFile], strLocal, pPart->Why());
        return nullptr;
    case CPartFile::Plan::Skip:
        m_progress.AddBytes(m_settings.arrNumbers[nFile], file.remote.nSize.value_or(0));
        Report(nFile, CDownloadOutcome::Kind::Skipped, strLocal, pPart->Why());
        return nullptr;
    case CPartFile::Plan::Failed:
        Report(nFile, CDownloadOutcome::Kind::Failed, std::string(), pPart->Why());
        return nullptr;
    }
    return nullptr;
}

void CDownloadServer::Report(std::size_t nFile, CDownloadOutcome::Kind kind,
                             const std::string& strLocal, const std::string& strWhy) {
    CDownloadOutcome outcome;
    outcome.kind = kind;
    outcome.strShown = m_arrFiles[nFile].strShown;
    outcome.strLocal = strLocal;
    outcome.strWhy = strWhy;
    // Only failures are logged here; each outcome goes to progress under the file's outside
    // number.
    if (kind == CDownloadOutcome::Kind::Failed)
        Log(EscapeControlBytes(outcome.strShown) + " not downloaded: " + strWhy);
    m_progress.Report(m_settings.arrNumbers[nFile], std::move(outcome));
}

void CDownloadServer::OnFetched(CFetchConnection& connection, const CFetchResult& result) {
    Link& link = LinkOf(connection);
    // The queued transfer moves up into the current slot before the finished one is judged.
    std::unique_ptr<Transfer> pTransfer = std::move(link.pTransfer);
    link.pTransfer = std::move(link.pQueued);
    if (!pTransfer)
        return StartNext(link);
    CPartFile& part = *pTransfer->pPart;
    // Refused drops the ".part"; any other result is judged by whether the ".part" completes,
    // which can still fail with its own reason.
    if (result.kind == CFetchResult::Kind::Refused) {
        part.Abandon();
        Report(pTransfer->nFile, CDownloadOutcome::Kind::Failed, std::string(), result.strError);
    } else if (!part.Complete()) {
        Report(pTransfer->nFile, CDownloadOutcome::Kind::Failed, std::string(), part.Why());
    } else {
        const std::string& strLocal = pTransfer->strLocal;
        // The folder part of strLocal plus the final name the ".part" got: "a/b.txt" with final
        // name X gives "a/X".
        Report(pTransfer->nFile, CDownloadOutcome::Kind::Done,
               strLocal.substr(0, strLocal.rfind('/') + 1) + part.FinalName(), std::string());
    }
    // When a queued transfer moved up, the link is already busy and takes no new file here.
    if (!link.pTransfer)
        StartNext(link);
}

void CDownloadServer::OnClosed(CFetchConnection& connection, const std::string& strError) {
    Link& link = LinkOf(connection);
    // A link lost while Ready counts one failure; a link lost while opening adds one to its run of
    // failures.
    const bool bWasReady = link.state == Link::State::Ready;
    LoseTransfers(link, strError);
    link.nFailedOpens = bWasReady ? 1 : link.nFailedOpens + 1;
    if (!bWasReady)
        Log("connection failed: " + strError);
    // kMaxFailedOpens failures in a row close the link for good; fewer pause it for nFailedOpens
    // times 100 ms, so the second failure in a row waits 200 ms.
    if (link.nFailedOpens >= kMaxFailedOpens) {
        link.state = Link::State::Closed;
        // Links paused without a failure wait for another one to be ready: they count only
        // while one may still be.
        const bool bAnyCanServe =
            std::any_of(m_links.begin(), m_links.end(), [](const auto& pLink) {
                return pLink->state == Link::State::Ready || pLink->state == Link::State::Opening ||
                       (pLink->state == Link::State::Paused && pLink->nFailedOpens > 0);
            });
        // With no link left that could serve, the waiting files and those asked about all fail
        // with this connection's error.
        if (!bAnyCanServe) { // a file still asking would wait for nothing
            m_waiting.insert(m_waiting.end(), m_asked.begin(), m_asked.end());
            m_asked.clear();
            FailWaiting("the server was not reached: " + strError);
        }
    } else {
        link.state = Link::State::Paused;
        link.tResume = Clock::now() + link.nFailedOpens * kReconnectPause;
    }
    EndIfDone();
}

void CDownloadServer::LoseTransfers(Link& link, const std::string& strError) {
    // The queued file never began: it waits again without a try.
    if (std::unique_ptr<Transfer> pQueued = std::move(link.pQueued)) {
        pQueued->pPart->Abandon();
        m_waiting.push_front(pQueued->nFile);
    }
    std::unique_ptr<Transfer> pTransfer = std::move(link.pTransfer);
    if (!pTransfer)
        return;
    const std::size_t nFile = pTransfer->nFile;
    pTransfer->pPart->Abandon();
    // A disk refusal fails the file at once; otherwise the file resumes from its ".part" until its
    // loss count reaches kFileTries, and then fails.
    if (pTransfer->bStoppedHere)
        Report(nFile, CDownloadOutcome::Kind::Failed, std::string(), pTransfer->pPart->Why());
    else if (++m_arrTries[nFile] >= kFileTries)
        Report(nFile, CDownloadOutcome::Kind::Failed, std::string(),
               "the connection was lost " + std::to_string(kFileTries) + " times: " + strError);
    else {
        Log(EscapeControlBytes(m_arrFiles[nFile].strShown) + ": the connection was lost (" +
            strError + "); the file resumes on a new one");
        // At the front, so the interrupted file is the next one given out.
        m_waiting.push_front(nFile); // from its ".part"
    }
}

void CDownloadServer::FailWaiting(const std::string& strWhy) {
    while (!m_waiting.empty()) {
        const std::size_t nFile = m_waiting.front();
        m_waiting.pop_front();
        Report(nFile, CDownloadOutcome::Kind::Failed, std::string(), strWhy);
    }
}

// Each tick returns busy files to the queue and takes the owner's answers, then either stops
// everything or reopens due links and ticks the ready ones.
void CDownloadServer::OnTick() {
    if (m_bEnded)
        return;
    m_waiting.insert(m_waiting.end(), m_busy.begin(), m_busy.end());
    m_busy.clear();
    TakeAnswers();
    // A stop closes every connection and puts the queued, running and asked files back among the
    // waiting ones, which then all fail with kStoppedWhy.
    if (m_nStopRequested != 0) {
        m_waiting.insert(m_waiting.end(), m_asked.begin(), m_asked.end());
        m_asked.clear();
        for (const std::unique_ptr<Link>& pLink : m_links) {
            pLink->pConnection->Close();
            for (std::unique_ptr<Transfer>* pSlot : {&pLink->pQueued, &pLink->pTransfer})
                if (*pSlot) {
                    (*pSlot)->pPart->Abandon();
                    m_waiting.push_front((*pSlot)->nFile);
                    pSlot->reset();
                }
        }
        FailWaiting(std::string(kStoppedWhy));
        EndIfDone();
        return;
    }
    const Clock::time_point tNow = Clock::now();
    for (const std::unique_ptr<Link>& pLink : m_links) {
        // A link paused with no failure waits for the first connection to be ready.
        if (pLink->state == Link::State::Paused && pLink->nFailedOpens > 0 && !m_waiting.empty() &&
            tNow >= pLink->tResume) {
            pLink->state = Link::State::Opening;
            pLink->pConnection->Open();
        } else if (pLink->state == Link::State::Ready) {
            pLink->pConnection->Tick(tNow);
            // A ready link without a transfer tries again here, taking files that came back to
            // waiting since.
            if (!pLink->pTransfer)
                StartNext(*pLink);
        }
    }
    m_tick.expires_after(kTick);
    // A cancelled wait reports an error, so cancelling the timer ends the ticks.
    m_tick.async_wait([this](const asio::error_code& error) {
        if (!error)
            OnTick();
    });
}

void CDownloadServer::TakeAnswers() {
    // Each asked file that has an answer leaves m_asked and waits again, now with the answered
    // rule.
    std::erase_if(m_asked, [this](std::size_t nFile) {
        const std::optional<EExisting> answer = m_progress.TakeAnswer(m_settings.arrNumbers[nFile]);
        if (!answer)
            return false;
        m_arrExisting[nFile] = *answer;
        m_waiting.push_back(nFile);
        return true;
    });
}

void CDownloadServer::EndIfDone() {
    // The download ends only when no file waits, is busy, is asked about or is being transferred.
    if (m_bEnded || !m_waiting.empty() || !m_busy.empty() || !m_asked.empty())
        return;
    if (std::any_of(m_links.begin(), m_links.end(),
                    [](const auto& pLink) { return pLink->pTransfer != nullptr; }))
        return;
    m_bEnded = true;
    // Ready connections get a Quit; all others are closed at once.
    for (const std::unique_ptr<Link>& pLink : m_links)
        if (pLink->state == Link::State::Ready)
            pLink->pConnection->Quit();
        else
            pLink->pConnection->Close();
    m_tick.cancel();
}
