#pragma once
#include <QTabWidget>

class CNumberEdit;
class CPageDate;
class CPageFolder;
class CPageFtp;
class CPageLog;
class CPageMain;
class CSearchCriteria;

// The tabbed panel in the upper left of the main window: what to search for and where. Its
// pages hold their values from construction (a default record); ExchangeCriteria copies them to
// and from the main window's criteria record. Leaving a page whose number field holds no
// acceptable number is refused: the page stays in front with the field focused. UI thread only.
class COptionSheet : public QTabWidget {
    Q_OBJECT
public:
    explicit COptionSheet(QWidget* pParent = nullptr);

    // Load (bSave false): the pages show the record and the Main page comes to the front.
    // Save (bSave true): the record takes the pages' values; a number field that fails its
    // check shows "Please enter a positive integer.", brings its page to the front, focuses the
    // field and returns false with the record unchanged.
    bool ExchangeCriteria(CSearchCriteria& criteria, bool bSave);
    // New Search: the first page in front, the name box emptied, the log cleared.
    void ResetSheet();
    // Brings the Log page to the front (an FTP search starts).
    void ShowLogPage();

    // The Main page's connections per server (not part of the criteria). Read it after a save
    // exchange has succeeded, which checks the field.
    int GetConnectionsPerServer() const;
    void SetConnectionsPerServer(int nConnections);
    // The entries of the server list and of the folder list as the pages hold them.
    int GetServerCount() const;
    int GetFolderCount() const;

private:
    // The number field of the page that holds no acceptable number, or nullptr.
    CNumberEdit* InvalidField(QWidget* pPage) const;
    // Shows pPage without the check for leaving the page in front.
    void ShowPage(QWidget* pPage);
    void OnCurrentChanged(int nIndex);

    CPageFtp* m_pPageFtp;
    CPageMain* m_pPageMain;
    CPageFolder* m_pPageFolder;
    CPageDate* m_pPageDate;
    CPageLog* m_pPageLog;
    // The page in front as last accepted; the check runs when the user leaves it.
    QWidget* m_pShownPage = nullptr;
};
