#pragma once
#include <QWidget>

class CByteLineEdit;
class CPageFtp;
class CSearchCriteria;
class QCheckBox;
class QComboBox;
class QTreeWidget;

// The "Main" page: the name patterns, the kind of entries, the target and the FTP server list
// (whose data and commands belong to CPageFtp). UI thread only.
class CPageMain : public QWidget {
    Q_OBJECT
public:
    CPageMain(CPageFtp* pPageFtp, QWidget* pParent = nullptr);

    // Shows the record's name text, file type, target and subfolder flag, and its server list.
    // Every target but "Last search result" shows as "Ftp Servers list below".
    void Fill(const CSearchCriteria& criteria);
    // Copies the page's values, and the server list, into the record.
    void ReadBack(CSearchCriteria& criteria) const;
    // Empties the name field (New Search).
    void ClearNames();

private:
    CPageFtp* m_pPageFtp;
    CByteLineEdit* m_pNames;
    QComboBox* m_pFileType;
    QComboBox* m_pTarget;
    QCheckBox* m_pSubfolders;
    QTreeWidget* m_pServers;
};
