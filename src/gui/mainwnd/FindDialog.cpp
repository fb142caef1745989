/*
 * Builds the find dialog: a label over a line edit in the left column, with OK and Cancel stacked
 * vertically on the right. Text returns whatever the edit holds when it is called.
 */
#include "mainwnd/FindDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

CFindDialog::CFindDialog(const QString& strText, QWidget* pParent) : QDialog(pParent) {
    setWindowTitle(QStringLiteral("Find"));
    auto* pLayout = new QGridLayout(this);
    auto* pLabel = new QLabel(QStringLiteral("Find what (e.g. play*.mp3)"), this);
    m_pEdit = new QLineEdit(strText, this);
    m_pEdit->setObjectName(QStringLiteral("findText"));
    m_pEdit->setMinimumWidth(240);
    pLabel->setBuddy(m_pEdit);
    auto* pButtons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pLayout->addWidget(pLabel, 0, 0);
    pLayout->addWidget(m_pEdit, 1, 0);
    // The buttons span rows 0 to 2. Row 2 is empty and takes all spare height, so the label and
    // the edit stay at the top as the dialog grows.
    pLayout->addWidget(pButtons, 0, 1, 3, 1);
    pLayout->setRowStretch(2, 1);
    // With the previous text selected, the first key typed replaces it, while the arrow keys still
    // allow editing it.
    m_pEdit->selectAll();
    m_pEdit->setFocus();
}

QString CFindDialog::Text() const {
    return m_pEdit->text();
}
