#pragma once
#include <QDialog>
#include <QString>
#include <functional>

#include "transfer/PartFile.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

// What the user chose for a download.
struct CDownloadChoice {
    QString strFolder;
    bool bFlat = false; // every file straight into the folder, rather than host/folder/...
    EExisting existing = EExisting::Ask;
};

// Asks for the target folder (typed or browsed), the layout and what to do with a file of the same
// name that is there and differs. The Download button is off while the folder is empty.
class CDownloadDlg : public QDialog {
    Q_OBJECT
public:
    CDownloadDlg(QWidget* pParent, const CDownloadChoice& choice);
    CDownloadChoice Choice() const;

private:
    void OnBrowse();

    QLineEdit* m_pFolder = nullptr;
    QRadioButton* m_pFlat = nullptr;
    QComboBox* m_pExisting = nullptr;
};

// Shows the dialog modally with choice as its start; true (and choice changed) when the user
// chose Download. UI thread only.
bool AskDownloadChoice(QWidget* pParent, CDownloadChoice& choice);

// Tests: while a handler is set, it answers instead of the dialog (it may change the choice);
// an empty function restores the dialog.
using DownloadChoiceHandler = std::function<bool(CDownloadChoice& choice)>;
void SetDownloadChoiceHandler(DownloadChoiceHandler handler);
