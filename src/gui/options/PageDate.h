#pragma once
#include <QWidget>
#include <cstdint>

class CNumberEdit;
class CSearchCriteria;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QRadioButton;

// The "Date and Size" page: the date window (between two dates, or during the previous months,
// weeks or days) on one of the three times, and the lower and upper size limits in KB.
// UI thread only.
class CPageDate : public QWidget {
    Q_OBJECT
public:
    explicit CPageDate(QWidget* pParent = nullptr);

    void Fill(const CSearchCriteria& criteria);
    // The first number field that holds no acceptable number, or nullptr.
    CNumberEdit* InvalidField() const;
    // Copies the page's values into the record; call it only when InvalidField() is nullptr.
    // A date the user did not change keeps its stored time to the second.
    void ReadBack(CSearchCriteria& criteria) const;

private:
    void ApplyEnableRules();

    QCheckBox* m_pDate;
    QComboBox* m_pDateKind;
    QRadioButton* m_pBetween;
    QRadioButton* m_pDuring;
    QDateEdit* m_pFrom;
    QDateEdit* m_pTo;
    CNumberEdit* m_pCount;
    QComboBox* m_pUnit;
    QCheckBox* m_pLarger;
    CNumberEdit* m_pLargerKB;
    QCheckBox* m_pSmaller;
    CNumberEdit* m_pSmallerKB;
    // The times last shown in the date fields (seconds since 1970 UTC).
    uint32_t m_timeFrom = 0;
    uint32_t m_timeTo = 0;
};
