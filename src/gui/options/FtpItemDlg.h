#pragma once
#include <QDialog>

#include "options/FtpServerList.h"

class CByteLineEdit;
class CNumberEdit;
class QCheckBox;
class QRadioButton;

// The server entry dialog: host with optional start folder, port, passive mode and the logon.
// The title is "Change FTP item" unless a caption is given. OK refuses a port outside
// 1..65535 and stays open. A host that begins with "sftp://" turns a port of 21 into 22 (and
// back), passive mode off, and "Anonymous" into "Local user, keys only". UI thread only.
class CFtpItemDlg : public QDialog {
    Q_OBJECT
public:
    CFtpItemDlg(const QString& strCaption, const CFtpItem& item, QWidget* pParent);

    // The entry as the user left it; texts the user did not change keep their bytes.
    CFtpItem GetItem() const;

    void accept() override;

private:
    void ApplyLogonRule();
    void ApplySchemeRule();
    void ShowScheme(bool bSftp);

    CByteLineEdit* m_pHost;
    CNumberEdit* m_pPort;
    QCheckBox* m_pPassive;
    QRadioButton* m_pAnonymous;
    QRadioButton* m_pUserName;
    CByteLineEdit* m_pUser;
    CByteLineEdit* m_pPassword;
};
