/*
 * Holds four tabs and routes loading and saving of criteria to the Main, Folders and Date pages;
 * the Log page takes no part in the exchange. m_pShownPage records the page last accepted as
 * current. OnCurrentChanged checks that page before a new tab is accepted, so a page with an
 * unacceptable number cannot be left. ShowPage updates the record before switching, which makes
 * the sheet's own switches pass the check.
 */
#include "options/OptionSheet.h"

#include "log/Log.h"
#include "options/NumberEdit.h"
#include "options/PageDate.h"
#include "options/PageFolder.h"
#include "options/PageFtp.h"
#include "options/PageLog.h"
#include "options/PageMain.h"
#include "options/SearchCriteria.h"

COptionSheet::COptionSheet(QWidget* pParent)
    : QTabWidget(pParent), m_pPageFtp(new CPageFtp(this)), m_pPageMain(new CPageMain(m_pPageFtp)),
      m_pPageFolder(new CPageFolder), m_pPageDate(new CPageDate), m_pPageLog(new CPageLog) {
    setObjectName(QStringLiteral("optionSheet"));
    addTab(m_pPageMain, QStringLiteral("Main"));
    addTab(m_pPageFolder, QStringLiteral("Folders"));
    addTab(m_pPageDate, QStringLiteral("Date and Size"));
    addTab(m_pPageLog, QStringLiteral("Log"));
    // The first addTab made Main current before the handler was connected, so the record is set by
    // hand.
    m_pShownPage = m_pPageMain;
    connect(this, &QTabWidget::currentChanged, this, &COptionSheet::OnCurrentChanged);

    CSearchCriteria defaults;
    // A default-constructed record gives the three criteria pages their starting values.
    ExchangeCriteria(defaults, false);
    m_pPageMain->setFocus();
}

bool COptionSheet::ExchangeCriteria(CSearchCriteria& criteria, bool bSave) {
    if (!bSave) {
        m_pPageMain->Fill(criteria);
        m_pPageFolder->Fill(criteria);
        m_pPageDate->Fill(criteria);
        ShowPage(m_pPageMain);
        return true;
    }
    // Only Main and Date have number fields. Every check runs before any page writes, so a refusal
    // leaves the record untouched.
    for (QWidget* pPage :
         {static_cast<QWidget*>(m_pPageMain), static_cast<QWidget*>(m_pPageDate)}) {
        if (CNumberEdit* pField = InvalidField(pPage)) {
            ShowPage(pPage);
            RefuseNumber(pField);
            return false;
        }
    }
    m_pPageMain->ReadBack(criteria);
    m_pPageFolder->ReadBack(criteria);
    m_pPageDate->ReadBack(criteria);
    return true;
}

void COptionSheet::ResetSheet() {
    ShowPage(m_pPageMain);
    m_pPageMain->ClearNames();
    ClearLog(); // the Log page empties itself
}

void COptionSheet::ShowLogPage() {
    ShowPage(m_pPageLog);
}

int COptionSheet::GetConnectionsPerServer() const {
    return m_pPageMain->GetConnectionsPerServer();
}

void COptionSheet::SetConnectionsPerServer(int nConnections) {
    m_pPageMain->SetConnectionsPerServer(nConnections);
}

int COptionSheet::GetServerCount() const {
    return m_pPageFtp->GetServers().GetCount();
}

int COptionSheet::GetFolderCount() const {
    return m_pPageFolder->GetFolderCount();
}

CNumberEdit* COptionSheet::InvalidField(QWidget* pPage) const {
    if (pPage == m_pPageMain)
        return m_pPageMain->InvalidField();
    return pPage == m_pPageDate ? m_pPageDate->InvalidField() : nullptr;
}

void COptionSheet::ShowPage(QWidget* pPage) {
    m_pShownPage = pPage;
    setCurrentWidget(pPage);
}

void COptionSheet::OnCurrentChanged(int nIndex) {
    QWidget* pLeft = m_pShownPage;
    // Reached when ShowPage has already recorded the new tab, and again on the re-entry caused by
    // setCurrentWidget below.
    if (pLeft == widget(nIndex))
        return;
    if (CNumberEdit* pField = InvalidField(pLeft)) {
        setCurrentWidget(pLeft); // runs this handler again, which finds pLeft in front
        RefuseNumber(pField);
        return;
    }
    // Recorded only after the check passed, so the next tab change checks this page.
    m_pShownPage = widget(nIndex);
}
