#pragma once
#include <QWidget>

class CByteLineEdit;
class CNumberEdit;
class CPageFtp;
class CSearchCriteria;
class QCheckBox;
class QComboBox;
class QTreeWidget;

// The "Main" page: the name patterns, the kind of entries, the target, the FTP server list
// (whose data and commands belong to CPageFtp) and how many connections a search opens to each
// server (a setting of the program, not of the criteria). UI thread only.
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

    // The number field that holds no acceptable number, or nullptr.
    CNumberEdit* InvalidField() const;
    // Connections per server, 1 .. kMaxFtpConnections; read it only when InvalidField() is
    // nullptr.
    int GetConnectionsPerServer() const;
    void SetConnectionsPerServer(int nConnections);

private:
    CPageFtp* m_pPageFtp;
    CByteLineEdit* m_pNames;
    QComboBox* m_pFileType;
    QComboBox* m_pTarget;
    QCheckBox* m_pSubfolders;
    QTreeWidget* m_pServers;
    CNumberEdit* m_pConnections;
};
