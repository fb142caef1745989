/*
 * Shows the date and size part of the search criteria. Fill copies a record into the fields and
 * remembers its two stored times. InvalidField reports a period or size field without an
 * acceptable number. ReadBack writes the fields back, keeping each stored time exact while its
 * date is unchanged. ApplyEnableRules runs on each checkbox or radio toggle and after Fill, and
 * enables only the fields that the chosen options use. Times are unsigned 32-bit seconds since the
 * epoch, shown as local dates.
 */
#include "options/PageDate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "options/ChoiceIndex.h"
#include "options/NumberEdit.h"
#include "options/SearchCriteria.h"

namespace {

// Converts stored seconds to a local date and time. Being unsigned, a stored time cannot lie
// before the epoch.
QDateTime LocalTime(uint32_t nTime) {
    return QDateTime::fromSecsSinceEpoch(qint64(nTime));
}

// A date field over the stored times: short date with a four-digit year, a calendar to pick
// from, and the range a stored time can hold.
QDateEdit* MakeDateEdit(QWidget* pParent, const char* pszName) {
    auto* pEdit = new QDateEdit(pParent);
    pEdit->setObjectName(QString::fromLatin1(pszName));
    pEdit->setCalendarPopup(true);
    QString strFormat = pEdit->locale().dateFormat(QLocale::ShortFormat);
    if (!strFormat.contains(QStringLiteral("yyyy")))
        strFormat.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    pEdit->setDisplayFormat(strFormat);
    // The range stops a day short of each end of what 32 unsigned seconds can hold. A chosen date
    // at any stored time of day thus stays close to a storable time, and ReadTime clamps whatever
    // still falls outside.
    pEdit->setDateRange(LocalTime(0).date().addDays(1), LocalTime(UINT32_MAX).date().addDays(-1));
    // The size hint measures only the range's end dates ("2 Jan 1970"): leave room for dates
    // with wider days and months.
    pEdit->setMinimumWidth(pEdit->sizeHint().width() +
                           pEdit->fontMetrics().horizontalAdvance(QStringLiteral("MM")));
    return pEdit;
}

// The time the field stands for: the stored one while its date is shown unchanged, else the
// chosen date at the stored time of day.
uint32_t ReadTime(const QDateEdit* pEdit, uint32_t nShown) {
    const QDateTime shown = LocalTime(nShown);
    // Comparing dates rather than times returns the stored seconds when the user did not touch the
    // field, even though the field shows only the day.
    if (pEdit->date() == shown.date())
        return nShown;
    // Example: with a stored time at 14:30 and the next day picked, the result is 14:30 local time
    // on that day, 86400 seconds later unless a daylight-saving change lies between.
    const qint64 nTime = QDateTime(pEdit->date(), shown.time()).toSecsSinceEpoch();
    // A date at either end of the range, shifted by the local offset, can land outside
    // 0..UINT32_MAX; the clamp keeps the cast from wrapping.
    return uint32_t(std::clamp<qint64>(nTime, 0, UINT32_MAX));
}

CNumberEdit* MakeNumberEdit(QWidget* pParent, const char* pszName) {
    auto* pEdit = new CNumberEdit(pParent);
    pEdit->setObjectName(QString::fromLatin1(pszName));
    return pEdit;
}

} // namespace

CPageDate::CPageDate(QWidget* pParent)
    : QWidget(pParent), m_pDate(new QCheckBox(QStringLiteral("&Date"), this)),
      m_pDateKind(new QComboBox(this)),
      m_pBetween(new QRadioButton(QStringLiteral("&Between"), this)),
      m_pDuring(new QRadioButton(QStringLiteral("D&uring the previous"), this)),
      m_pFrom(MakeDateEdit(this, "fromDate")), m_pTo(MakeDateEdit(this, "toDate")),
      m_pCount(MakeNumberEdit(this, "countEdit")), m_pUnit(new QComboBox(this)),
      m_pLarger(new QCheckBox(QStringLiteral("&Larger than"), this)),
      m_pLargerKB(MakeNumberEdit(this, "largerEdit")),
      m_pSmaller(new QCheckBox(QStringLiteral("S&maller than"), this)),
      m_pSmallerKB(MakeNumberEdit(this, "smallerEdit")) {
    m_pDate->setObjectName(QStringLiteral("dateCheck"));
    m_pDateKind->setObjectName(QStringLiteral("dateKindCombo"));
    m_pBetween->setObjectName(QStringLiteral("betweenRadio"));
    m_pDuring->setObjectName(QStringLiteral("duringRadio"));
    m_pUnit->setObjectName(QStringLiteral("unitCombo"));
    m_pLarger->setObjectName(QStringLiteral("largerCheck"));
    m_pSmaller->setObjectName(QStringLiteral("smallerCheck"));

    m_pDateKind->addItems(
        {QStringLiteral("Modified"), QStringLiteral("Created"), QStringLiteral("Last accessed")});
    m_pUnit->addItems(
        {QStringLiteral("month(s)"), QStringLiteral("week(s)"), QStringLiteral("day(s)")});
    // Only the period count loses its step buttons; the two size fields keep theirs.
    m_pCount->setButtonSymbols(QAbstractSpinBox::NoButtons);

    auto* pDateGroup = new QGroupBox(QStringLiteral("Date"), this);
    auto* pDateGrid = new QGridLayout(pDateGroup);
    auto* pAnd = new QLabel(QStringLiteral("and"), pDateGroup);
    pAnd->setAlignment(Qt::AlignCenter);
    pDateGrid->addWidget(m_pDate, 0, 0);
    pDateGrid->addWidget(m_pDateKind, 0, 1, 1, 3, Qt::AlignLeft);
    pDateGrid->addWidget(m_pBetween, 1, 0);
    pDateGrid->addWidget(m_pFrom, 1, 1);
    pDateGrid->addWidget(pAnd, 1, 2);
    pDateGrid->addWidget(m_pTo, 1, 3);
    pDateGrid->addWidget(m_pDuring, 2, 0);
    pDateGrid->addWidget(m_pCount, 2, 1);
    pDateGrid->addWidget(m_pUnit, 2, 3);
    // Column 4 takes the spare width, so the date controls keep their widths at the left.
    pDateGrid->setColumnStretch(4, 1);

    auto* pSizeGroup = new QGroupBox(QStringLiteral("Size"), this);
    auto* pSizeRow = new QHBoxLayout(pSizeGroup);
    pSizeRow->addWidget(m_pLarger);
    pSizeRow->addWidget(m_pLargerKB);
    pSizeRow->addWidget(new QLabel(QStringLiteral("KB"), pSizeGroup));
    pSizeRow->addSpacing(24);
    pSizeRow->addWidget(m_pSmaller);
    pSizeRow->addWidget(m_pSmallerKB);
    pSizeRow->addWidget(new QLabel(QStringLiteral("KB"), pSizeGroup));
    pSizeRow->addStretch();

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pDateGroup);
    pLayout->addWidget(pSizeGroup);
    pLayout->addStretch();

    // Watching Between alone is enough: Between and During sit in the same group and exclude each
    // other, so choosing either one toggles Between.
    connect(m_pDate, &QCheckBox::toggled, this, &CPageDate::ApplyEnableRules);
    connect(m_pBetween, &QRadioButton::toggled, this, &CPageDate::ApplyEnableRules);
    connect(m_pLarger, &QCheckBox::toggled, this, &CPageDate::ApplyEnableRules);
    connect(m_pSmaller, &QCheckBox::toggled, this, &CPageDate::ApplyEnableRules);
}

void CPageDate::Fill(const CSearchCriteria& criteria) {
    m_pDate->setChecked(criteria.m_bDate != 0);
    // ChoiceIndex falls back to the first entry for a stored value outside the list. Example: a
    // date kind of 5 among three entries shows Modified.
    m_pDateKind->setCurrentIndex(ChoiceIndex(criteria.m_nDateKind, m_pDateKind->count()));
    (criteria.m_nDateMode == 1 ? m_pDuring : m_pBetween)->setChecked(true);
    // Kept so that ReadBack can return each time unchanged while its date field still shows the
    // same day.
    m_timeFrom = criteria.m_timeFrom;
    m_timeTo = criteria.m_timeTo;
    m_pFrom->setDate(LocalTime(m_timeFrom).date());
    m_pTo->setDate(LocalTime(m_timeTo).date());
    m_pCount->SetValue(criteria.m_nPeriodCount);
    m_pUnit->setCurrentIndex(ChoiceIndex(criteria.m_nPeriodUnit, m_pUnit->count()));
    m_pLarger->setChecked(criteria.m_bLarger != 0);
    m_pLargerKB->SetValue(criteria.m_nLargerKB);
    m_pSmaller->setChecked(criteria.m_bSmaller != 0);
    m_pSmallerKB->SetValue(criteria.m_nSmallerKB);
    // Called explicitly because toggled fires only when a state really changes, and Fill may leave
    // every check state as it was.
    ApplyEnableRules();
}

CNumberEdit* CPageDate::InvalidField() const {
    // Checked in display order, so the first unacceptable field found is the one refused and
    // focused.
    for (CNumberEdit* pField : {m_pCount, m_pLargerKB, m_pSmallerKB}) {
        if (!pField->Value())
            return pField;
    }
    return nullptr;
}

void CPageDate::ReadBack(CSearchCriteria& criteria) const {
    criteria.m_bDate = m_pDate->isChecked() ? 1 : 0;
    // The index is written as shown, so a stored value outside the list comes back as 0 after a
    // load and save.
    criteria.m_nDateKind = m_pDateKind->currentIndex();
    criteria.m_nDateMode = m_pDuring->isChecked() ? 1 : 0;
    criteria.m_timeFrom = ReadTime(m_pFrom, m_timeFrom);
    criteria.m_timeTo = ReadTime(m_pTo, m_timeTo);
    // The fallback of 0 applies only if no check came first; COptionSheet refuses the save through
    // InvalidField before calling this.
    criteria.m_nPeriodCount = m_pCount->Value().value_or(0);
    criteria.m_nPeriodUnit = m_pUnit->currentIndex();
    criteria.m_bLarger = m_pLarger->isChecked() ? 1 : 0;
    criteria.m_nLargerKB = m_pLargerKB->Value().value_or(0);
    criteria.m_bSmaller = m_pSmaller->isChecked() ? 1 : 0;
    criteria.m_nSmallerKB = m_pSmallerKB->Value().value_or(0);
}

void CPageDate::ApplyEnableRules() {
    const bool bDate = m_pDate->isChecked();
    m_pDateKind->setEnabled(bDate);
    m_pBetween->setEnabled(bDate);
    m_pDuring->setEnabled(bDate);
    // The Between dates, and the During count and unit, are enabled only with Date checked and
    // their own mode chosen.
    const bool bBetween = bDate && m_pBetween->isChecked();
    m_pFrom->setEnabled(bBetween);
    m_pTo->setEnabled(bBetween);
    const bool bDuring = bDate && m_pDuring->isChecked();
    m_pCount->setEnabled(bDuring);
    m_pUnit->setEnabled(bDuring);
    // The size limits depend only on their own checkboxes, not on the Date check.
    m_pLargerKB->setEnabled(m_pLarger->isChecked());
    m_pSmallerKB->setEnabled(m_pSmaller->isChecked());
}
