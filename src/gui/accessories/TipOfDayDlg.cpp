/*
 * Builds the Tip of the Day dialog around a CTipFile and keeps its rotation in the user's
 * settings. The constructor reads StartUp, TimeStamp and FilePos, opens the tips file at the
 * stored position, stores a changed time stamp and shows the current tip. Next Tip advances the
 * same CTipFile. The destructor writes its position back, so the next dialog continues from there.
 */
#include "accessories/TipOfDayDlg.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ByteText.h"
#include "common/MessageBox.h"
#include "common/Settings.h"

namespace {

const QString kStartUpKey = QStringLiteral("Trawlex Tip/StartUp");
const QString kFilePosKey = QStringLiteral("Trawlex Tip/FilePos");
const QString kTimeStampKey = QStringLiteral("Trawlex Tip/TimeStamp");

// Used both when opening the file at construction reports trouble and when advancing fails; the
// text comes from CTipFile.
void ShowTroubleReading(QWidget* pParent) {
    ShowMessage(pParent, QString::fromLatin1(CTipFile::kTroubleText), QMessageBox::Warning);
}

// The white band at the top: the bulb and "Did you know...", then the tip below them.
QWidget* CreateTipPanel(QLabel* pTipText) {
    // The panel's own palette paints it white with black text whatever the desktop theme; the tip
    // label placed inside it draws on that background.
    auto* pPanel = new QFrame;
    pPanel->setFrameShape(QFrame::StyledPanel);
    pPanel->setFrameShadow(QFrame::Sunken);
    pPanel->setAutoFillBackground(true);
    QPalette white = pPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    pPanel->setPalette(white);

    auto* pPicture = new QLabel;
    pPicture->setPixmap(QIcon(QStringLiteral(":/icons/tip.svg")).pixmap(QSize(40, 53)));
    auto* pHeading = new QLabel(QStringLiteral("Did you know..."));
    QFont headingFont = pHeading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    pHeading->setFont(headingFont);

    auto* pHeader = new QHBoxLayout;
    pHeader->addWidget(pPicture);
    pHeader->addWidget(pHeading, 1, Qt::AlignVCenter);

    pTipText->setWordWrap(true);
    pTipText->setTextFormat(Qt::PlainText);
    pTipText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pTipText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Keeps the tip area at least 110 pixels high, so a short tip does not shrink the panel.
    pTipText->setMinimumHeight(110);
    pTipText->setContentsMargins(4, 0, 4, 0);

    auto* pLayout = new QVBoxLayout(pPanel);
    pLayout->addLayout(pHeader);
    pLayout->addWidget(pTipText, 1);
    return pPanel;
}

} // namespace

CTipOfDayDlg::CTipOfDayDlg(const QString& strTipsPath, QWidget* pParent) : QDialog(pParent) {
    setWindowTitle(QStringLiteral("Tip of the Day"));

    m_pTipText = new QLabel;
    m_pTipText->setObjectName(QStringLiteral("tipText"));
    m_pShowAtStartUp = new QCheckBox(QStringLiteral("&Show Tips on StartUp"));
    m_pShowAtStartUp->setObjectName(QStringLiteral("showAtStartUp"));
    m_pNextTip = new QPushButton(QStringLiteral("&Next Tip"));
    m_pNextTip->setObjectName(QStringLiteral("nextTip"));
    // Only Close is the default button, so Enter closes the dialog instead of moving to the next
    // tip.
    m_pNextTip->setAutoDefault(false);
    auto* pClose = new QPushButton(QStringLiteral("&Close"));
    pClose->setObjectName(QStringLiteral("close"));
    pClose->setDefault(true);
    connect(m_pNextTip, &QPushButton::clicked, this, &CTipOfDayDlg::NextTip);
    connect(pClose, &QPushButton::clicked, this, &CTipOfDayDlg::accept);

    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pShowAtStartUp);
    pButtons->addStretch(1);
    pButtons->addWidget(m_pNextTip);
    pButtons->addWidget(pClose);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(CreateTipPanel(m_pTipText), 1);
    pLayout->addLayout(pButtons);
    resize(440, sizeHint().height());

    QSettings settings = OpenSettings();
    // StartUp is inverted: 0, which is also the default when the key is missing, means show at
    // start-up, and any other number means don't. accept writes it back the same way.
    m_bShowAtStartUp = settings.value(kStartUpKey, 0).toInt() == 0;
    m_pShowAtStartUp->setChecked(m_bShowAtStartUp);
    const std::string strStoredStamp = ToBytes(settings.value(kTimeStampKey).toString());
    const CTipFile::EOpen opened =
        m_tips.Open(QFile::encodeName(strTipsPath).toStdString(), strStoredStamp,
                    settings.value(kFilePosKey, 0).toLongLong());
    // The stamp is written only when a file was opened and its stamp differs from the stored one,
    // so an unchanged file leaves the setting alone.
    if (m_tips.HasFile() && m_tips.GetTimeStamp() != strStoredStamp)
        settings.setValue(kTimeStampKey, FromBytes(m_tips.GetTimeStamp()));
    if (opened == CTipFile::EOpen::trouble)
        ShowTroubleReading(pParent);
    ShowTip();
}

CTipOfDayDlg::~CTipOfDayDlg() {
    // Without a file there is no position to keep, so FilePos keeps its earlier value.
    if (m_tips.HasFile())
        OpenSettings().setValue(kFilePosKey, static_cast<qlonglong>(m_tips.GetFilePos()));
}

void CTipOfDayDlg::accept() {
    OpenSettings().setValue(kStartUpKey, m_pShowAtStartUp->isChecked() ? 0 : 1);
    QDialog::accept();
}

void CTipOfDayDlg::NextTip() {
    if (!m_tips.NextTip())
        ShowTroubleReading(this);
    ShowTip();
}

void CTipOfDayDlg::ShowTip() {
    m_pTipText->setText(FromBytes(m_tips.GetTip()));
    // Next Tip is disabled whenever HasTips is false, so NextTip cannot be clicked with nothing to
    // rotate through.
    m_pNextTip->setEnabled(m_tips.HasTips());
}
