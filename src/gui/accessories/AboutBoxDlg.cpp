/*
 * Builds the whole dialog in its constructor: an icon beside a grid of version line, notice and
 * two link labels, then a separator and an OK button, stacked in one vertical layout set on the
 * dialog, which then parents every widget.
 */
#include "accessories/AboutBoxDlg.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "TrawlexVersion.h"
#include "accessories/LinkLabel.h"
#include "accessories/ProductInfo.h"

CAboutBoxDlg::CAboutBoxDlg(QWidget* pParent) : QDialog(pParent) {
    setWindowTitle(QStringLiteral("About ") + QLatin1String(kProductName));

    auto* pIcon = new QLabel;
    pIcon->setPixmap(QIcon(QStringLiteral(":/icons/trawlex.svg")).pixmap(QSize(48, 48)));
    auto* pVersion = new QLabel(QLatin1String(kProductName) + QStringLiteral(" Version ") +
                                QLatin1String(kTrawlexVersion));
    pVersion->setObjectName(QStringLiteral("versionLine"));
    QFont versionFont = pVersion->font();
    versionFont.setBold(true);
    pVersion->setFont(versionFont);
    auto* pNotice = new QLabel(QStringLiteral("Finds files and folders on FTP servers.\n"
                                              "Copyright (C) 2026 the Trawlex developers."));
    pNotice->setObjectName(QStringLiteral("legalNotice"));

    // The two link labels are kept in members so that GetWebLink and GetSupportLink can hand them
    // out after construction.
    m_pWebLink = new CLinkLabel(QLatin1String(kProductWebPage));
    m_pWebLink->setObjectName(QStringLiteral("webLink"));
    m_pSupportLink = new CLinkLabel(QLatin1String(kSupportEmail));
    m_pSupportLink->setObjectName(QStringLiteral("supportLink"));

    auto* pText = new QGridLayout;
    pText->addWidget(pVersion, 0, 0, 1, 2);
    pText->addWidget(pNotice, 1, 0, 1, 2);
    // Row 2 holds no widget; its 8-pixel minimum height is a gap between the notice and the links.
    pText->setRowMinimumHeight(2, 8);
    pText->addWidget(new QLabel(QStringLiteral("Website:")), 3, 0);
    pText->addWidget(m_pWebLink, 3, 1, Qt::AlignLeft);
    pText->addWidget(new QLabel(QStringLiteral("Custom Support Email:")), 4, 0);
    pText->addWidget(m_pSupportLink, 4, 1, Qt::AlignLeft);
    // Column 1 takes all spare width, so the captions in column 0 keep their natural width.
    pText->setColumnStretch(1, 1);

    auto* pTop = new QHBoxLayout;
    pTop->addWidget(pIcon, 0, Qt::AlignTop);
    pTop->addSpacing(8);
    pTop->addLayout(pText, 1);

    auto* pSeparator = new QFrame;
    pSeparator->setFrameShape(QFrame::HLine);
    pSeparator->setFrameShadow(QFrame::Sunken);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addWidget(pSeparator);
    pLayout->addWidget(pButtons);
    // SetFixedSize holds the dialog at its layout's size hint, so it cannot be resized.
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
}
