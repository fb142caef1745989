#include "options/PageMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "options/ByteLineEdit.h"
#include "options/ChoiceIndex.h"
#include "options/CommandButtons.h"
#include "options/NumberEdit.h"
#include "options/PageFtp.h"
#include "options/SearchCriteria.h"
#include "search/RunValues.h"

namespace {
// The "In" list's entries and the targets they stand for.
constexpr int g_nTargetOffset = TARGET_FTP;
} // namespace

CPageMain::CPageMain(CPageFtp* pPageFtp, QWidget* pParent)
    : QWidget(pParent), m_pPageFtp(pPageFtp), m_pNames(new CByteLineEdit(this)),
      m_pFileType(new QComboBox(this)), m_pTarget(new QComboBox(this)),
      m_pSubfolders(new QCheckBox(QStringLiteral("Include s&ubfolders"), this)),
      m_pServers(new QTreeWidget(this)), m_pConnections(new CNumberEdit(this)) {
    m_pNames->setObjectName(QStringLiteral("nameEdit"));
    m_pFileType->setObjectName(QStringLiteral("typeCombo"));
    m_pTarget->setObjectName(QStringLiteral("targetCombo"));
    m_pSubfolders->setObjectName(QStringLiteral("subfoldersCheck"));
    m_pServers->setObjectName(QStringLiteral("serverList"));
    m_pConnections->setObjectName(QStringLiteral("connectionsEdit"));
    m_pConnections->SetRange(1, kMaxFtpConnections);
    m_pConnections->SetValue(kDefaultFtpConnections);

    m_pFileType->addItems({QStringLiteral("All files and folders"), QStringLiteral("Files only"),
                           QStringLiteral("Folders only")});
    m_pTarget->addItems(
        {QStringLiteral("Ftp Servers list below"), QStringLiteral("Last search result")});

    m_pServers->setHeaderLabels({QStringLiteral("Start From"), QStringLiteral("Port"),
                                 QStringLiteral("Passive"), QStringLiteral("User")});
    m_pServers->setRootIsDecorated(false);
    m_pServers->setUniformRowHeights(true);
    m_pServers->setAllColumnsShowFocus(true);
    m_pServers->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pServers->header()->setStretchLastSection(false);
    m_pServers->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int nColumn = 1; nColumn < 4; ++nColumn)
        m_pServers->header()->setSectionResizeMode(nColumn, QHeaderView::ResizeToContents);

    auto* pNamesLabel = new QLabel(QStringLiteral("Search for files or folders &named:"), this);
    pNamesLabel->setBuddy(m_pNames);
    auto* pTypeLabel = new QLabel(QStringLiteral("Of &type:"), this);
    pTypeLabel->setBuddy(m_pFileType);
    auto* pTargetLabel = new QLabel(QStringLiteral("&In"), this);
    pTargetLabel->setBuddy(m_pTarget);
    auto* pConnectionsLabel = new QLabel(QStringLiteral("C&onnections per server:"), this);
    pConnectionsLabel->setBuddy(m_pConnections);

    auto* pNamesRow = new QHBoxLayout;
    pNamesRow->addWidget(pNamesLabel);
    pNamesRow->addWidget(m_pNames, 1);
    auto* pChoicesRow = new QHBoxLayout;
    pChoicesRow->addWidget(pTypeLabel);
    pChoicesRow->addWidget(m_pFileType);
    pChoicesRow->addSpacing(12);
    pChoicesRow->addWidget(pTargetLabel);
    pChoicesRow->addWidget(m_pTarget);
    pChoicesRow->addSpacing(12);
    pChoicesRow->addWidget(m_pSubfolders);
    pChoicesRow->addStretch();
    pChoicesRow->addWidget(pConnectionsLabel);
    pChoicesRow->addWidget(m_pConnections);

    auto* pButtons = new QVBoxLayout;
    AddCommandButtons<CPageFtp>(this, pButtons, m_pPageFtp,
                                {
                                    {"&Add", "addServerButton", &CPageFtp::Add},
                                    {"Re&move", "removeServerButton", &CPageFtp::Remove},
                                    {"&Clear", "clearServersButton", &CPageFtp::Clear},
                                    {"&Load/Import", "loadServersButton", &CPageFtp::LoadImport},
                                    {"Sa&ve", "saveServersButton", &CPageFtp::Save},
                                });
    connect(m_pServers, &QTreeWidget::itemDoubleClicked, m_pPageFtp, &CPageFtp::Edit);

    auto* pList = new QHBoxLayout;
    pList->addWidget(m_pServers, 1);
    pList->addLayout(pButtons);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pNamesRow);
    pLayout->addLayout(pChoicesRow);
    pLayout->addLayout(pList, 1);

    setFocusProxy(m_pNames);
    m_pPageFtp->SetListView(m_pServers);
}

void CPageMain::Fill(const CSearchCriteria& criteria) {
    m_pNames->SetBytes(criteria.m_strNames);
    m_pFileType->setCurrentIndex(ChoiceIndex(criteria.m_nFileType, m_pFileType->count()));
    m_pTarget->setCurrentIndex(criteria.m_nTarget == TARGET_LAST_RESULT ? 1 : 0);
    m_pSubfolders->setChecked(criteria.m_bIncludeSubfolders != 0);
    m_pPageFtp->SetServers(criteria.m_ftpServers);
}

void CPageMain::ReadBack(CSearchCriteria& criteria) const {
    criteria.m_strNames = m_pNames->GetBytes();
    criteria.m_nFileType = m_pFileType->currentIndex();
    criteria.m_nTarget = m_pTarget->currentIndex() + g_nTargetOffset;
    criteria.m_bIncludeSubfolders = m_pSubfolders->isChecked() ? 1 : 0;
    criteria.m_ftpServers = m_pPageFtp->GetServers();
}

void CPageMain::ClearNames() {
    m_pNames->SetBytes({});
}

CNumberEdit* CPageMain::InvalidField() const {
    return m_pConnections->Value() ? nullptr : m_pConnections;
}

int CPageMain::GetConnectionsPerServer() const {
    return int(m_pConnections->Value().value_or(kDefaultFtpConnections));
}

void CPageMain::SetConnectionsPerServer(int nConnections) {
    m_pConnections->SetValue(uint32_t(std::clamp(nConnections, 1, kMaxFtpConnections)));
}
