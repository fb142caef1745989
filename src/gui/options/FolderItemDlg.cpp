/*
 * Builds a fixed-size dialog with a labelled byte-preserving text field and OK and Cancel buttons.
 * After the caller runs it and it is accepted, GetText returns the original bytes unless the user
 * edited the text.
 */
#include "options/FolderItemDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "options/ByteLineEdit.h"

CFolderItemDlg::CFolderItemDlg(const QString& strCaption, const std::string& strText,
                               QWidget* pParent)
    : QDialog(pParent), m_pEdit(new CByteLineEdit(this)) {
    setWindowTitle(strCaption);
    m_pEdit->setObjectName(QStringLiteral("folderEdit"));
    m_pEdit->SetBytes(strText);
    // About 48 average characters wide, so that common paths fit without the user widening
    // anything.
    m_pEdit->setMinimumWidth(m_pEdit->fontMetrics().averageCharWidth() * 48);

    auto* pLabel = new QLabel(QStringLiteral("&Folder name or partial path:"), this);
    pLabel->setBuddy(m_pEdit);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pLabel);
    pLayout->addWidget(m_pEdit);
    pLayout->addWidget(pButtons);
    // SetFixedSize makes the dialog take its layout's size hint and keeps the user from resizing
    // it.
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_pEdit->setFocus();
}

std::string CFolderItemDlg::GetText() const {
    return m_pEdit->GetBytes();
}
