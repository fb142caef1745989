#pragma once
#include <QWidget>

#include "options/FolderList.h"

class CSearchCriteria;
class QButtonGroup;
class QListWidget;
class QPushButton;

// The "Folders" page: whether a search descends into all subfolders, all but the listed ones or
// only the listed ones, and the folder list (shown sorted without regard to case). UI thread only.
class CPageFolder : public QWidget {
    Q_OBJECT
public:
    explicit CPageFolder(QWidget* pParent = nullptr);

    void Fill(const CSearchCriteria& criteria);
    void ReadBack(CSearchCriteria& criteria) const;
    int GetFolderCount() const;

private:
    void Add();
    void Edit(); // the selected entry
    void Remove();
    void Clear();
    void Load();
    void Save();
    // The list box shows the folder list; then entry nSelect is selected (-1: none).
    void Refill(int nSelect);
    int SelectedIndex() const; // -1: none
    // The list and its buttons are enabled exactly when the mode is not "all subfolders".
    void ApplyEnableRule();

    CFolderList m_folders;
    QButtonGroup* m_pMode;
    QListWidget* m_pList;
    QList<QPushButton*> m_arrButtons;
};
