#include "ftp/FtpSession.h"

#include <algorithm>

#include "ftp/FtpText.h"
#include "ftp/ListingComparison.h"
#include "log/Log.h"
#include "text/AsciiText.h"
#include "text/PathText.h"

// The folders a connection lists: one task each, its steps, and what goes back to the walk.

namespace {

using Clock = std::chrono::steady_clock;
using Fact = CFtpServerRecord::Fact;
using Outcome = CListingJobResult::Outcome;
using Command = CListingMethod::Command;
using DataMode = CListingMethod::DataMode;

bool HasWildcard(std::string_view s) {
    return s.find_first_of("*?[") != std::string_view::npos;
}

// The folder's own name: the part after the last '/'.
std::string_view LastName(std::string_view strPath) {
    const std::size_t cut = strPath.rfind('/');
    return cut == std::string_view::npos ? strPath : strPath.substr(cut + 1);
}

CFolderListing Listed(CListingJobResult& result) {
    CFolderListing listing;
    listing.arrEntries = std::move(result.arrEntries);
    listing.strFolderUnique = result.strFolderUnique;
    if (result.nOddFactLines > 0)
        listing.arrNotes.push_back(std::to_string(result.nOddFactLines) +
                                   " MLSD line(s) held a fact without \"=\"; those facts "
                                   "were passed over.");
    // Some servers cut long listings at a limit of their own and say so only in the reply.
    if (LowerAscii(result.finalReply.strText).find("truncated") != std::string::npos) {
        listing.bCut = true;
        listing.arrNotes.push_back("the server cut the listing short: " +
                                   result.finalReply.strText);
    }
    return listing;
}

const char* const kSectionedText = "The server answered with the listings of several folders "
                                   "(\"path:\" sections), not of this one: not used";

} // namespace

std::string CFtpSession::AbsolutePath(const std::string& strPath) const {
    // "/" for the root ("" or "/"), else the folder with one leading and no trailing slash.
    std::string_view path = strPath;
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return "/" + std::string(path);
}

bool CFtpSession::NeedsEnter(const std::string& strPath, Command command) const {
    if (command == Command::Mlsd)
        return false; // MLSD takes its argument as one path
    // A server may expand wildcards in a LIST or STAT argument, or split it at its spaces:
    // such a folder is entered and listed without an argument.
    return HasWildcard(strPath) ||
           (strPath.find(' ') != std::string::npos && m_server.record.SpacesAsIs() != Fact::Yes);
}

CListingMethod CFtpSession::ChooseMethod(const std::string& strPath, bool bAlone,
                                         bool bStart) const {
    const CFtpServerRecord& record = m_server.record;
    CListingMethod method;
    method.command = record.Mlsd() == Fact::Yes   ? Command::Mlsd
                     : record.Stat() == Fact::Yes ? Command::Stat
                                                  : Command::List;
    method.bEnter = NeedsEnter(strPath, method.command);
    const bool bIpv6 = m_serverAddress.is_v6();
    const bool bExtended = record.UsesExtendedPorts() || bIpv6;
    method.dataMode = record.IsPassive() ? (bExtended ? DataMode::Epsv : DataMode::Pasv)
                                         : (bExtended ? DataMode::Eprt : DataMode::Port);
    // In active mode the server answers PORT/EPRT once it has connected, which some servers
    // do while they go on with the next command: the listing waits for that answer.
    method.bTogether = record.Pipelining() == Fact::Yes && !m_bOneAtATime && record.IsPassive();
    method.bHalfClose = method.command != Command::Stat && record.HalfClose() == Fact::Yes;
    // Not on a start folder: the walk waits for its listing, and the test may hold it a while.
    method.bProbeQueue = method.bTogether && bAlone && !bStart && method.command != Command::Stat &&
                         record.QueueTestWanted();
    return method;
}

bool CFtpSession::CanTake(const CFolderRequest& request) const {
    if (m_state != State::Ready || !m_draining.empty())
        return false;
    for (const std::unique_ptr<Task>& pTask : m_tasks)
        if (pTask->step != Step::List || !pTask->pJob || pTask->pJob->Method().bEnter ||
            pTask->pJob->Method().bProbeQueue)
            return false; // it goes on alone
    const int nInFlight = int(m_tasks.size());
    const CListingMethod method = ChooseMethod(request.strPath, nInFlight == 0, request.bStart);
    if (method.bEnter || method.bProbeQueue || !method.bTogether)
        return nInFlight == 0;
    const int nLimit = method.command == Command::Stat                  ? kStatsInFlight
                       : m_server.record.TransfersQueued() == Fact::Yes ? kDataListingsInFlight
                                                                        : 1;
    return nInFlight < nLimit;
}

void CFtpSession::List(const CFolderRequest& request) {
    m_tasks.push_back(std::make_unique<Task>());
    Task& task = *m_tasks.back();
    task.request = request;
    const bool bLineBreak = HasLineBreakOrNul(request.strPath);
    if (bLineBreak || m_state != State::Ready) {
        // An FTP command is one line: such a path cannot be sent.
        CFolderListing listing =
            bLineBreak
                ? CFolderListing::NotListed("The folder path holds a line break or a NUL byte")
                : CFolderListing::TryAgain("Not connected", false);
        asio::post(m_io, [this, pTask = &task, listing] {
            if (HasTask(pTask))
                Finish(*pTask, listing);
        });
        return;
    }
    const CListingMethod method =
        ChooseMethod(request.strPath, m_tasks.size() == 1, request.bStart);
    const CFtpServerRecord& record = m_server.record;
    // Before the LIST, not after it: a server may answer a command in the middle of a transfer.
    if (request.bStart && method.command == Command::List && method.bTogether &&
        record.Mlsd() != Fact::Yes && record.Stat() == Fact::Unknown)
        SendStatAhead(task, method);
    StartJob(task, method);
}

void CFtpSession::SendStatAhead(Task& task, const CListingMethod& method) {
    m_server.record.SetStat(Fact::Checking);
    CListingMethod stat = method;
    stat.command = Command::Stat;
    stat.bTogether = false;
    stat.bProbeQueue = false;
    stat.bHalfClose = false;
    task.pAhead = std::make_shared<CListingJob>(JobContext(), AbsolutePath(task.request.strPath),
                                                stat, [this](CListingJob& job) {
                                                    if (Task* pTask = FindTask(job))
                                                        OnJobEnded(*pTask, job);
                                                });
    task.pAhead->Start();
}

CListingJob::Context CFtpSession::JobContext() const {
    CDataChannel::Tls tls;
    if (m_server.tls.mode != CTlsSettings::Mode::None) {
        tls.pClient = m_server.pTlsClient.get();
        tls.strHost = ConnectHost(m_server.strHost);
        tls.pControl = &m_pChannel->Stream();
    }
    // Long enough for a server that reads commands while a transfer waits to answer one.
    const auto probeWait =
        std::clamp(3 * m_server.record.RoundTrip(), std::chrono::milliseconds(50),
                   std::chrono::milliseconds(1000));
    return CListingJob::Context{
        m_io,           m_pChannel,       m_server.limits, tls, m_serverAddress,
        m_localAddress, m_strTracePrefix, probeWait};
}

void CFtpSession::StartJob(Task& task, const CListingMethod& method) {
    if (method.bProbeQueue)
        m_server.record.StartQueueTest();
    const bool bMarker = task.step == Step::List && method.command == Command::Stat &&
                         method.bTogether && !method.bEnter;
    task.pJob = std::make_shared<CListingJob>(JobContext(), AbsolutePath(task.request.strPath),
                                              method, [this](CListingJob& job) {
                                                  if (Task* pTask = FindTask(job))
                                                      OnJobEnded(*pTask, job);
                                              });
    task.pJob->Start();
    if (!bMarker || !m_pChannel)
        return;
    // Each STAT sent together is followed by a NOOP: a reply out of its place (out of order,
    // sent twice, missing) then lands where a NOOP's belongs, and shows. The listing is used
    // once that NOOP is answered.
    task.bMarkerDue = true;
    CReplyWaiter marker;
    marker.onReply = [this, pTask = &task](const CFtpReply& reply) {
        OnMarker(HasTask(pTask) ? pTask : nullptr, reply);
    };
    m_pChannel->Send("NOOP", std::move(marker));
}

void CFtpSession::OnMarker(Task* pTask, const CFtpReply& reply) {
    if (reply.nCode != 200) {
        Drop("A reply that does not answer its command: " + reply.strText, false, true);
        return;
    }
    if (!pTask)
        return;
    pTask->bMarkerDue = false;
    if (pTask->held) {
        CFolderListing listing = std::move(*pTask->held);
        pTask->held.reset();
        Finish(*pTask, std::move(listing));
    }
}

CFtpSession::Task* CFtpSession::FindTask(const CListingJob& job) {
    for (const std::unique_ptr<Task>& pTask : m_tasks)
        if (pTask->pJob.get() == &job || pTask->pAhead.get() == &job)
            return pTask.get();
    return nullptr;
}

bool CFtpSession::HasTask(const Task* pTask) const {
    return std::any_of(m_tasks.begin(), m_tasks.end(),
                       [pTask](const std::unique_ptr<Task>& p) { return p.get() == pTask; });
}

void CFtpSession::AbandonCheck(const Task& task) {
    if (task.step == Step::CompareStat || task.pAhead)
        m_server.record.SetStat(Fact::Unknown);
    if (task.step == Step::CompareSpaces)
        m_server.record.SetSpacesAsIs(Fact::Unknown);
    if (task.pJob && task.pJob->Method().bProbeQueue)
        m_server.record.TakeQueueTest(std::nullopt);
}

void CFtpSession::RemoveTask(Task* pTask) {
    auto it = std::find_if(m_tasks.begin(), m_tasks.end(),
                           [pTask](const std::unique_ptr<Task>& p) { return p.get() == pTask; });
    if (it != m_tasks.end())
        m_tasks.erase(it);
}

void CFtpSession::OnJobEnded(Task& task, CListingJob& job) {
    std::shared_ptr<CListingJob> pJob = job.shared_from_this();
    if (job.IsDraining()) {
        if (m_draining.empty())
            m_tDrainSince = Clock::now();
        m_draining.push_back(pJob);
    }
    if (task.pAhead.get() == &job)
        return; // its result waits for the listing it is to be compared with
    CListingJobResult& result = job.Result();
    if (result.outcome == Outcome::Listed && job.Method().command != Command::Stat)
        m_server.record.TakeFinalReplyDelay(result.finalReplyDelay);
    if (job.Method().bProbeQueue)
        m_server.record.TakeQueueTest(result.bAnsweredInTurn);
    // A data listing that fails while others are queued behind it may have failed for them (a
    // server that takes a command in the middle of a transfer): no more queuing, and no folder
    // at fault.
    const bool bQueuedBehind =
        job.Method().command != Command::Stat &&
        std::any_of(m_tasks.begin(), m_tasks.end(), [&job](const std::unique_ptr<Task>& p) {
            return p->pJob && p->pJob.get() != &job && p->pJob->Method().command != Command::Stat;
        });
    if (bQueuedBehind && result.outcome != Outcome::Listed && result.outcome != Outcome::Refused) {
        m_server.record.StopQueuing();
        Drop(result.strError, false, false);
        return;
    }
    switch (result.outcome) {
    case Outcome::Broken:
        // The server's replies are out of step, not the folder's fault: it is listed again, and
        // this connection sends one command at a time from now on.
        Drop(result.strError, false, true);
        return;
    case Outcome::Closing:
        Drop(result.strError, true, false); // a folder that always gets 421 is not listed
        return;
    case Outcome::PortUnknown: {
        m_server.record.StopExtendedPorts();
        CListingMethod method = job.Method();
        method.dataMode = method.dataMode == DataMode::Eprt ? DataMode::Port : DataMode::Pasv;
        if (method.dataMode == DataMode::Port && !m_pChannel->Stream().LocalAddress().is_v4()) {
            Finish(task, CFolderListing::TryAgain(result.strError, true));
            return;
        }
        StartJob(task, method);
        return;
    }
    case Outcome::DataFailed:
        if (!m_server.record.IsPassive() && job.DataNeverOpened()) {
            FallBackToPassive(result.strError);
            return;
        }
        if (job.Method().bHalfClose) {
            // Not the folder's fault: the server did not take the early half-close after all.
            m_server.record.StopHalfClose();
            Drop(result.strError, false, false);
            return;
        }
        [[fallthrough]];
    case Outcome::TooLong: {
        CFolderListing listing = result.outcome == Outcome::TooLong
                                     ? CFolderListing::NotListed(m_server.limits.TooLongText())
                                     : CFolderListing::TryAgain(result.strError, true);
        if (task.step == Step::CompareStat || task.step == Step::CompareSpaces) {
            AbandonCheck(task); // the folder's first listing stands
            listing = Listed(task.first);
        }
        const bool bTransferLeftOpen = job.IsDraining() && job.Method().command != Command::Stat;
        const std::string strWhy = result.strError;
        Finish(task, std::move(listing));
        // The server may still be in the transfer (waiting for a data connection that will not
        // come, or sending what is no longer read): what it answers next is not to be trusted.
        if (bTransferLeftOpen && m_state == State::Ready)
            Drop(strWhy, false, false);
        return;
    }
    case Outcome::Refused:
    case Outcome::Listed:
        break;
    }
    CFolderListing listing;
    if (Conclude(task, result, listing))
        Finish(task, std::move(listing));
}

bool CFtpSession::Conclude(Task& task, CListingJobResult& result, CFolderListing& listing) {
    const bool bListed = result.outcome == Outcome::Listed;
    const CListingMethod method = task.pJob->Method();
    CFtpServerRecord& record = m_server.record;
    const std::string& strPath = task.request.strPath;
    auto next = [&](Step step, CListingMethod nextMethod) {
        task.first = std::move(result);
        task.step = step;
        nextMethod.bProbeQueue = false; // a second listing goes alone: no test of the server
        StartJob(task, nextMethod);
        return false;
    };
    CListingMethod listMethod = method;
    listMethod.command = Command::List;
    listMethod.bEnter = NeedsEnter(strPath, Command::List);

    switch (task.step) {
    case Step::List:
        if (method.command == Command::Mlsd &&
            (!bListed || (result.arrEntries.empty() && !result.bSawOwnFolderLine)))
            return next(Step::ListAfterMlsd, listMethod); // refused, or a bare empty answer
        if (method.command == Command::Stat && (!bListed || result.bSectioned)) {
            record.SetStat(Fact::No);
            listMethod.bEnter = NeedsEnter(strPath, Command::List);
            return next(Step::ListAfterStat, listMethod);
        }
        if (!bListed) {
            listing = CFolderListing::NotListed(result.strError);
            return true;
        }
        if (result.bSectioned) {
            listing = CFolderListing::NotListed(kSectionedText);
            return true;
        }
        if (method.command == Command::Stat && record.StatShowsDot() && !result.bSawOwnFolderLine) {
            // This server's STAT shows a folder's own "." line: an answer without one is not a
            // folder's listing (one it may not read shows itself as one entry, a missing one
            // nothing).
            listing = CFolderListing::NotListed(
                "The server did not list the folder (no permission to read "
                "it, or no such folder)");
            return true;
        }
        if (NeedsFolderCheck(task, result)) {
            task.first = std::move(result);
            StartCheckFolder(task);
            return false;
        }
        if (task.pAhead) {
            // The STAT sent along: compared as soon as it is in.
            task.first = std::move(result);
            task.step = Step::CompareStat;
            task.pJob = std::move(task.pAhead);
            if (task.pJob->GetState() == CListingJob::State::Done ||
                task.pJob->GetState() == CListingJob::State::Failed)
                asio::post(m_io, [this, pTask = &task, pJob = task.pJob] {
                    if (HasTask(pTask) && pTask->pJob == pJob)
                        OnJobEnded(*pTask, *pJob);
                });
            return false;
        }
        if (task.request.bStart && method.command == Command::List && record.Mlsd() != Fact::Yes &&
            record.Stat() == Fact::Unknown) {
            record.SetStat(Fact::Checking);
            CListingMethod stat = method;
            stat.command = Command::Stat;
            stat.bTogether = false;
            return next(Step::CompareStat, stat);
        }
        if (record.SpacesAsIs() == Fact::Unknown && method.command != Command::Mlsd &&
            method.bEnter && !HasWildcard(strPath) && !result.arrEntries.empty()) {
            // Once per server: a path with spaces sent as it is, against entering it.
            record.SetSpacesAsIs(Fact::Checking);
            CListingMethod asIs = method;
            asIs.bEnter = false;
            asIs.bTogether = false;
            return next(Step::CompareSpaces, asIs);
        }
        listing = Listed(result);
        return true;
    case Step::ListAfterMlsd: {
        // LIST counts when it lists something, or MLSD failed.
        const bool bMlsdListed = task.first.outcome == Outcome::Listed;
        const bool bUseList =
            bListed && !result.bSectioned && (!result.arrEntries.empty() || !bMlsdListed);
        if (!bUseList && !bMlsdListed) {
            listing = CFolderListing::NotListed(task.first.strError);
            return true;
        }
        if (!bUseList)
            result = std::move(task.first);
        if (NeedsFolderCheck(task, result)) {
            task.first = std::move(result);
            StartCheckFolder(task);
            return false;
        }
        listing = Listed(result);
        return true;
    }
    case Step::ListAfterStat:
        listing = !bListed            ? CFolderListing::NotListed(result.strError)
                  : result.bSectioned ? CFolderListing::NotListed(kSectionedText)
                                      : Listed(result);
        return true;
    case Step::CompareStat:
        if (bListed && !result.bSectioned &&
            StatListsAsList(result.arrEntries, task.first.arrEntries)) {
            record.SetStat(Fact::Yes, result.bSawOwnFolderLine);
            if (CommandsGoTogether()) // the server answers commands sent together in turn
                AppendLog(m_server.strLogPrefix + ": " + std::to_string(kStatsInFlight) +
                          " STAT commands in flight per connection.");
            listing = Listed(result); // with the hidden files STAT shows too
        } else {
            record.SetStat(Fact::No);
            listing = Listed(task.first);
        }
        return true;
    case Step::CompareSpaces: {
        const bool bSame =
            bListed && !result.bSectioned && SameEntries(result.arrEntries, task.first.arrEntries);
        record.SetSpacesAsIs(bSame ? Fact::Yes : Fact::No);
        listing = Listed(task.first);
        return true;
    }
    case Step::CheckFolder:
        break;
    }
    listing = Listed(result);
    return true;
}

bool CFtpSession::NeedsFolderCheck(const Task& task, const CListingJobResult& result) const {
    // Many servers answer a listing of a file with its own line, and of a missing folder with
    // nothing: for the start folder, entering it tells.
    const std::string strPath = AbsolutePath(task.request.strPath);
    if (!task.request.bStart || strPath == "/")
        return false;
    const std::vector<CFtpFindData>& entries = result.arrEntries;
    const bool bOwnFileLine = entries.size() == 1 &&
                              !(entries[0].m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                              entries[0].m_strName == LastName(strPath);
    return entries.empty() || bOwnFileLine;
}

void CFtpSession::StartCheckFolder(Task& task) {
    task.step = Step::CheckFolder;
    task.pJob.reset();
    CReplyWaiter waiter;
    Task* pTask = &task;
    waiter.onReply = [this, pTask](const CFtpReply& reply) {
        if (!HasTask(pTask))
            return;
        if (reply.IsMark() || reply.Class() == 3) {
            Drop("A reply that does not answer CWD: " + reply.strText, true, true);
            return;
        }
        Finish(*pTask, reply.IsPositive() ? Listed(pTask->first)
                                          : CFolderListing::NotListed(reply.strText));
    };
    m_pChannel->Send("CWD " + AbsolutePath(task.request.strPath), std::move(waiter));
}

void CFtpSession::Finish(Task& task, CFolderListing listing) {
    if (task.bMarkerDue) {
        task.held = std::move(listing);
        return;
    }
    if (task.pAhead) { // not compared: the folder did not list as a folder
        AbandonCheck(task);
        task.pAhead->Abandon();
    }
    const CFolderRequest request = task.request;
    RemoveTask(&task);
    m_events.OnListed(*this, request, std::move(listing));
}
