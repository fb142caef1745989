/*
 * Builds the modal download dialog from a starting choice and reads the user's edits back into a
 * CDownloadChoice. AskDownloadChoice either passes the choice to a test handler or runs the
 * dialog, copying Choice() back only when the user accepts. The combo box items and
 * kExistingChoices share one order: the constructor maps the enum to an index, and Choice maps the
 * index back.
 */
#include "download/DownloadDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "common/FileDialogs.h"

namespace {

// A function-local static gives AskDownloadChoice and SetDownloadChoiceHandler one shared handler,
// created on first use. It starts empty, so the real dialog is shown until a test sets a handler.
DownloadChoiceHandler& Handler() {
    static DownloadChoiceHandler handler;
    return handler;
}

// The choices of the combo box, in its order.
const EExisting kExistingChoices[] = {EExisting::Ask, EExisting::Rename, EExisting::Overwrite,
                                      EExisting::Skip};

} // namespace

CDownloadDlg::CDownloadDlg(QWidget* pParent, const CDownloadChoice& choice) : QDialog(pParent) {
    setWindowTitle(QStringLiteral("Download"));
    auto* pForm = new QFormLayout;

    auto* pFolderRow = new QHBoxLayout;
    m_pFolder = new QLineEdit(choice.strFolder, this);
    m_pFolder->setObjectName(QStringLiteral("downloadFolder"));
    m_pFolder->setMinimumWidth(320);
    auto* pBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    pFolderRow->addWidget(m_pFolder, 1);
    pFolderRow->addWidget(pBrowse);
    pForm->addRow(QStringLiteral("Into &folder:"), pFolderRow);

    auto* pKeep =
        new QRadioButton(QStringLiteral("&Keep the server's folders (host/folder/...)"), this);
    m_pFlat = new QRadioButton(QStringLiteral("Put every file straight into the folder"), this);
    m_pFlat->setObjectName(QStringLiteral("downloadFlat"));
    (choice.bFlat ? m_pFlat : pKeep)->setChecked(true);
    auto* pLayout = new QVBoxLayout;
    pLayout->addWidget(pKeep);
    pLayout->addWidget(m_pFlat);
    pForm->addRow(QStringLiteral("Layout:"), pLayout);

    m_pExisting = new QComboBox(this);
    m_pExisting->setObjectName(QStringLiteral("downloadExisting"));
    m_pExisting->addItems({QStringLiteral("Ask for each file"),
                           QStringLiteral("Keep both: the new one as \"NAME (1).ext\""),
                           QStringLiteral("Overwrite it"), QStringLiteral("Skip the new one")});
    // The loop selects the entry that matches the enum. If nothing matches, the combo keeps the
    // first item that addItems made current, which is Ask.
    for (int i = 0; i < int(std::size(kExistingChoices)); ++i)
        if (kExistingChoices[i] == choice.existing)
            m_pExisting->setCurrentIndex(i);
    pForm->addRow(QStringLiteral("A different file of the &same name is there:"), m_pExisting);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* pOk = pButtons->button(QDialogButtonBox::Ok);
    pOk->setText(QStringLiteral("&Download"));
    // Download follows the trimmed folder text, so a folder of only spaces keeps it off. The
    // lambda runs once now for the starting folder and again on every edit.
    auto updateOk = [this, pOk] { pOk->setEnabled(!m_pFolder->text().trimmed().isEmpty()); };
    updateOk();
    connect(m_pFolder, &QLineEdit::textChanged, this, updateOk);
    connect(pBrowse, &QPushButton::clicked, this, &CDownloadDlg::OnBrowse);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* pMain = new QVBoxLayout(this);
    pMain->addLayout(pForm);
    pMain->addWidget(pButtons);
}

CDownloadChoice CDownloadDlg::Choice() const {
    CDownloadChoice choice;
    choice.strFolder = m_pFolder->text().trimmed();
    choice.bFlat = m_pFlat->isChecked();
    // currentIndex is -1 when the combo has no current item; clamping it to 0 keeps the array
    // access in range and gives Ask. The folder is trimmed the same way as the check that enabled
    // Download.
    choice.existing = kExistingChoices[std::max(m_pExisting->currentIndex(), 0)];
    return choice;
}

void CDownloadDlg::OnBrowse() {
    CFileDialogRequest request;
    request.kind = CFileDialogRequest::Folder;
    request.strCaption = QStringLiteral("Download into");
    request.strSuggested = m_pFolder->text();
    const QString strFolder = AskForFile(this, request);
    // An empty result, such as a cancelled folder dialog, leaves the typed folder as it was.
    if (!strFolder.isEmpty())
        m_pFolder->setText(strFolder);
}

bool AskDownloadChoice(QWidget* pParent, CDownloadChoice& choice) {
    // While a handler is set, its result is returned unchanged, and choice changes only as far as
    // the handler itself changes it.
    if (Handler())
        return Handler()(choice);
    CDownloadDlg dialog(pParent, choice);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // choice is overwritten only on accept, so Cancel leaves the caller's starting values intact.
    choice = dialog.Choice();
    return true;
}

void SetDownloadChoiceHandler(DownloadChoiceHandler handler) {
    Handler() = std::move(handler);
}
