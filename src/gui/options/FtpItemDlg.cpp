/*
 * Edits one server entry. The constructor copies a CFtpItem into the fields, and two handlers keep
 * the logon fields and the scheme-dependent controls in step while the user works. accept checks
 * the port, and GetItem builds a new CFtpItem from the fields. Host, user and password go through
 * byte-preserving fields, so texts the user leaves alone come back as the bytes given.
 */
#include "options/FtpItemDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "options/ByteLineEdit.h"
#include "options/NumberEdit.h"
#include "text/AsciiText.h"
#include "text/PathText.h"

CFtpItemDlg::CFtpItemDlg(const QString& strCaption, const CFtpItem& item, QWidget* pParent)
    : QDialog(pParent), m_pHost(new CByteLineEdit(this)), m_pPort(new CNumberEdit(this)),
      m_pPassive(new QCheckBox(QStringLiteral("Pa&ssive"), this)),
      m_pAnonymous(new QRadioButton(QStringLiteral("&Anonymous"), this)),
      m_pUserName(new QRadioButton(QStringLiteral("&User Name"), this)),
      m_pUser(new CByteLineEdit(this)), m_pPassword(new CByteLineEdit(this)) {
    setWindowTitle(strCaption.isEmpty() ? QStringLiteral("Change FTP item") : strCaption);
    m_pHost->setObjectName(QStringLiteral("hostEdit"));
    m_pPort->setObjectName(QStringLiteral("portEdit"));
    m_pPassive->setObjectName(QStringLiteral("passiveCheck"));
    m_pAnonymous->setObjectName(QStringLiteral("anonymousRadio"));
    m_pUserName->setObjectName(QStringLiteral("userNameRadio"));
    m_pUser->setObjectName(QStringLiteral("userEdit"));
    m_pPassword->setObjectName(QStringLiteral("passwordEdit"));

    m_pHost->SetBytes(item.m_strHost);
    m_pHost->setMinimumWidth(m_pHost->fontMetrics().averageCharWidth() * 44);
    // Outside 1..65535, and for an empty text, Value() is empty, and accept refuses that.
    m_pPort->SetRange(1, 65535);
    m_pPort->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // A stored port outside the range is still shown (a negative int32 becomes a large unsigned
    // number here), but Value() is empty for it, so OK refuses it until the user changes it.
    m_pPort->SetValue(uint32_t(item.m_nPort));
    m_pPassive->setChecked(item.m_nPassive != 0);
    m_pUser->SetBytes(item.m_strUser);
    m_pPassword->SetBytes(item.m_strPassword);
    m_pPassword->setEchoMode(QLineEdit::Password);
    (item.m_nLogonKind != 0 ? m_pUserName : m_pAnonymous)->setChecked(true);

    auto* pPortRow = new QHBoxLayout;
    pPortRow->addWidget(m_pPort);
    pPortRow->addSpacing(12);
    pPortRow->addWidget(m_pPassive);
    pPortRow->addStretch();
    auto* pPortLabel = new QLabel(QStringLiteral("P&ort:"), this);
    pPortLabel->setBuddy(m_pPort);
    auto* pServer = new QFormLayout;
    pServer->addRow(QStringLiteral("Search o&n:"), m_pHost);
    pServer->addRow(pPortLabel, pPortRow);

    auto* pLogon = new QGroupBox(QStringLiteral("Logon"), this);
    auto* pLogonGrid = new QGridLayout(pLogon);
    auto* pPasswordLabel = new QLabel(QStringLiteral("&Password:"), pLogon);
    pPasswordLabel->setBuddy(m_pPassword);
    pLogonGrid->addWidget(m_pAnonymous, 0, 0, 1, 2);
    pLogonGrid->addWidget(m_pUserName, 1, 0);
    pLogonGrid->addWidget(m_pUser, 1, 1);
    pLogonGrid->addWidget(pPasswordLabel, 2, 0);
    pLogonGrid->addWidget(m_pPassword, 2, 1);
    pLogonGrid->setColumnStretch(1, 1);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CFtpItemDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pServer);
    pLayout->addWidget(pLogon);
    pLayout->addWidget(pButtons);
    pLayout->setSizeConstraint(QLayout::SetFixedSize);

    // Watching Anonymous alone is enough: both radio buttons end up in the Logon group and exclude
    // each other, so checking either one toggles Anonymous.
    connect(m_pAnonymous, &QRadioButton::toggled, this, &CFtpItemDlg::ApplyLogonRule);
    connect(m_pHost, &QLineEdit::textChanged, this, &CFtpItemDlg::ApplySchemeRule);
    // Called by hand because the fields were set before the connections existed, so their initial
    // state sent no signal here.
    ApplyLogonRule();
    // ShowScheme rather than ApplySchemeRule, so the stored port is shown as it is when the dialog
    // opens, even if it is the other scheme's default.
    ShowScheme(HasSftpScheme(item.m_strHost));
    m_pHost->setFocus();
}

void CFtpItemDlg::ApplyLogonRule() {
    const bool bNamed = m_pUserName->isChecked();
    m_pUser->setEnabled(bNamed);
    m_pPassword->setEnabled(bNamed);
}

void CFtpItemDlg::ShowScheme(bool bSftp) {
    m_pPassive->setEnabled(!bSftp); // SFTP has no data connections
    // Without a user name, SFTP logs in as the local user with keys.
    m_pAnonymous->setText(bSftp ? QStringLiteral("&Local user, keys only")
                                : QStringLiteral("&Anonymous"));
}

// Runs on every edit of the host text, so each keystroke that adds or removes the scheme prefix
// re-evaluates it.
void CFtpItemDlg::ApplySchemeRule() {
    const bool bSftp = HasSftpScheme(m_pHost->GetBytes());
    ShowScheme(bSftp);
    // The port follows the scheme while it is the other scheme's default.
    const uint32_t nOther = bSftp ? 21 : 22;
    if (m_pPort->Value() == nOther)
        m_pPort->SetValue(uint32_t(DefaultServerPort(m_pHost->GetBytes())));
}

void CFtpItemDlg::accept() {
    // Value() is empty for an empty text and for any number outside 1..65535. The dialog then
    // stays open, with the port focused and selected.
    if (!m_pPort->Value()) {
        RefuseNumber(m_pPort);
        return;
    }
    QDialog::accept();
}

CFtpItem CFtpItemDlg::GetItem() const {
    CFtpItem item;
    item.m_strHost = std::string(Trim(m_pHost->GetBytes())); // blanks typed or pasted around it
    // The fallback of 21 applies only when the field holds no acceptable value, which accept keeps
    // from happening in an accepted dialog.
    item.m_nPort = int32_t(m_pPort->Value().value_or(21));
    item.m_nPassive = m_pPassive->isChecked() ? 1 : 0;
    item.m_nLogonKind = m_pUserName->isChecked() ? 1 : 0;
    // User and password are returned even while Anonymous is checked and their fields are
    // disabled, so a switch back to a named logon finds them kept.
    item.m_strUser = m_pUser->GetBytes();
    item.m_strPassword = m_pPassword->GetBytes();
    return item;
}
