#pragma once
#include <QDialog>

class CLinkLabel;

// "About Trawlex": the program icon, the version line, a legal notice and two links, the product's
// web page and the support mail address. Modal; "OK" closes it and nothing is stored. UI thread
// only.
class CAboutBoxDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutBoxDlg(QWidget* pParent = nullptr);

    CLinkLabel* GetWebLink() const { return m_pWebLink; }
    CLinkLabel* GetSupportLink() const { return m_pSupportLink; }

private:
    CLinkLabel* m_pWebLink = nullptr;
    CLinkLabel* m_pSupportLink = nullptr;
};
