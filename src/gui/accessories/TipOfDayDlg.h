#pragma once
#include <QDialog>

#include "options/TipFile.h"

class QCheckBox;
class QLabel;
class QPushButton;

// "Tip of the Day": shows one tip of the tips file at a time and keeps the rotation in the
// settings (trawlex.ini, section "Trawlex Tip": StartUp, FilePos, TimeStamp). Constructing it
// reads the tip to show, so every construction advances the rotation by one tip, shown or not;
// destroying it stores the position of the next tip. "&Close" stores whether to show at start-up;
// Escape and the title bar's close button do not. UI thread only.
class CTipOfDayDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTipOfDayDlg(const QString& strTipsPath, QWidget* pParent = nullptr);
    ~CTipOfDayDlg() override;

    // The "StartUp" setting as read at construction: show the dialog at program start.
    bool GetShowAtStartUp() const { return m_bShowAtStartUp; }

    void accept() override;

private:
    void NextTip();
    void ShowTip();

    CTipFile m_tips;
    bool m_bShowAtStartUp = true;
    QLabel* m_pTipText = nullptr;
    QCheckBox* m_pShowAtStartUp = nullptr;
    QPushButton* m_pNextTip = nullptr;
};
