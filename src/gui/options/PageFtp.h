#pragma once
#include <QObject>

#include "options/FtpServerList.h"

class QTreeWidget;

// The FTP server list of the option sheet: holds the six lists and keeps the Main page's list
// view in step with them (one row per entry, in list order). It has no window of its own; the
// Main page's buttons and double-click call its commands. UI thread only.
class CPageFtp : public QObject {
    Q_OBJECT
public:
    explicit CPageFtp(QObject* pParent = nullptr);

    // The list view to keep in step (owned by the Main page); it is refilled at once.
    void SetListView(QTreeWidget* pListView);

    const CFtpServerList& GetServers() const { return m_servers; }
    void SetServers(const CFtpServerList& servers);

    // The Main page's commands. Dialogs open on the list view's window.
    void Add();
    void Edit();   // the first selected row
    void Remove(); // every selected row
    void Clear();
    void LoadImport();
    void Save();

private:
    void Refill();
    // Selects and focuses exactly row nRow (nothing when nRow is -1).
    void SelectRow(int nRow);
    std::vector<int> SelectedRows() const;

    CFtpServerList m_servers;
    QTreeWidget* m_pListView = nullptr;
};
