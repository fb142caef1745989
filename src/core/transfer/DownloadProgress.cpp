#include "transfer/DownloadProgress.h"

#include <utility>

void CDownloadProgress::Report(CDownloadOutcome outcome) {
    switch (outcome.kind) {
    case CDownloadOutcome::Kind::Done:
        ++m_nDone;
        break;
    case CDownloadOutcome::Kind::Skipped:
        ++m_nSkipped;
        break;
    case CDownloadOutcome::Kind::Failed:
        ++m_nFailed;
        break;
    }
    std::lock_guard lock(m_lock);
    m_arrOutcomes.push_back(std::move(outcome));
}

std::vector<CDownloadOutcome> CDownloadProgress::TakeOutcomes() {
    std::lock_guard lock(m_lock);
    return std::exchange(m_arrOutcomes, {});
}
