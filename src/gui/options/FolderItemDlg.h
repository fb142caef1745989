#pragma once
#include <QDialog>
#include <string>

class CByteLineEdit;

// The folder entry dialog of the Folders page: one text field, OK and Cancel. The title is the
// caption given ("Add Folder Item", "Edit Folder Item"). UI thread only.
class CFolderItemDlg : public QDialog {
    Q_OBJECT
public:
    CFolderItemDlg(const QString& strCaption, const std::string& strText, QWidget* pParent);

    // The text as the user left it (the bytes given when unchanged).
    std::string GetText() const;

private:
    CByteLineEdit* m_pEdit;
};
