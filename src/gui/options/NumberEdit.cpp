/*
 * Provides a spin box whose unsigned 32-bit value lives only in its text. Value() parses the line
 * edit on each call and checks it against the range. m_nLastValue remembers the last acceptable
 * number, which serves as the base for stepping from an empty or bad text and as the value
 * restored when the field is disabled while empty. validate lets typing pass through empty and
 * out-of-range states, but rejects any non-digit.
 */
#include "options/NumberEdit.h"

#include <QEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <algorithm>

#include "common/MessageBox.h"

namespace {
// The digits of the largest value, which also sizes the field.
const QString g_strWidest = QStringLiteral("4294967295");

// The number the text spells, when it is digits only and fits 32 bits.
std::optional<uint32_t> ParseDigits(const QString& strText) {
    // More than ten digits cannot fit 32 bits, and the length cap also keeps the 64-bit
    // accumulation below far from overflow.
    if (strText.isEmpty() || strText.size() > g_strWidest.size())
        return std::nullopt;
    uint64_t nValue = 0;
    for (QChar c : strText) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Example: "4294967296" accumulates to 4294967296 in 64 bits and is refused below, where a
        // 32-bit sum would have wrapped to 0.
        nValue = nValue * 10 + uint64_t(c.unicode() - u'0');
    }
    if (nValue > UINT32_MAX)
        return std::nullopt;
    return uint32_t(nValue);
}
} // namespace

CNumberEdit::CNumberEdit(QWidget* pParent) : QAbstractSpinBox(pParent) {
    setAccelerated(true);
    SetValue(0);
    // Each acceptable text becomes the last value, so stepping and disabling later start from what
    // the user last had right.
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        if (std::optional<uint32_t> nValue = Value())
            m_nLastValue = *nValue;
    });
}

void CNumberEdit::SetRange(uint32_t nMinimum, uint32_t nMaximum) {
    m_nMinimum = nMinimum;
    // A maximum below the minimum is raised to it, keeping the range non-empty; the last value is
    // then pulled inside the new range.
    m_nMaximum = std::max(nMinimum, nMaximum);
    m_nLastValue = std::clamp(m_nLastValue, m_nMinimum, m_nMaximum);
}

void CNumberEdit::SetValue(uint32_t nValue) {
    m_nLastValue = nValue;
    lineEdit()->setText(QString::number(nValue));
}

std::optional<uint32_t> CNumberEdit::Value() const {
    std::optional<uint32_t> nValue = ParseDigits(text());
    if (!nValue || *nValue < m_nMinimum || *nValue > m_nMaximum)
        return std::nullopt;
    return nValue;
}

void CNumberEdit::stepBy(int nSteps) {
    // Signed 64-bit arithmetic lets 0 minus one, or UINT32_MAX plus ten, be clamped rather than
    // wrap. Example: with range 1..65535, an empty text and a last value of 21, a step up gives
    // 22, while 65535 stepped up stays at 65535.
    const int64_t nFrom = Value() ? int64_t(*Value()) : int64_t(m_nLastValue);
    const int64_t nTo = std::clamp<int64_t>(nFrom + nSteps, m_nMinimum, m_nMaximum);
    SetValue(uint32_t(nTo));
    // Selecting the result lets the next keystroke replace it.
    selectAll();
}

QValidator::State CNumberEdit::validate(QString& strInput, int& /*nPos*/) const {
    // An empty text is allowed so the user can clear the field before typing, and Value() stays
    // empty meanwhile.
    if (strInput.isEmpty())
        return QValidator::Intermediate;
    std::optional<uint32_t> nValue = ParseDigits(strInput);
    if (!nValue)
        return QValidator::Invalid;
    // Typing may pass through values outside the range; reading the field refuses them.
    if (*nValue < m_nMinimum || *nValue > m_nMaximum)
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled CNumberEdit::stepEnabled() const {
    if (isReadOnly())
        return StepNone;
    // An empty or out-of-range text enables the arrows as for the last acceptable value.
    const uint32_t nValue = Value().value_or(m_nLastValue);
    StepEnabled enabled = StepNone;
    if (nValue < m_nMaximum)
        enabled |= StepUpEnabled;
    if (nValue > m_nMinimum)
        enabled |= StepDownEnabled;
    return enabled;
}

void CNumberEdit::changeEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::EnabledChange && !isEnabled() && !Value())
        SetValue(m_nLastValue);
    QAbstractSpinBox::changeEvent(pEvent);
}

QSize CNumberEdit::sizeHint() const {
    // Wide enough for the widest number in the field's range, plus frame and buttons.
    ensurePolished();
    // The trailing space adds slack after the widest number. With the default maximum, that is ten
    // digits.
    const QString strWidest = QString::number(m_nMaximum) + u' ';
    const int nTextWidth = fontMetrics().horizontalAdvance(strWidest);
    const QSize lineSize = lineEdit()->sizeHint();
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    QSize size(nTextWidth + 4, lineSize.height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, size, this);
}

QSize CNumberEdit::minimumSizeHint() const {
    return sizeHint();
}

void RefuseNumber(CNumberEdit* pField) {
    ShowMessage(pField, QStringLiteral("Please enter a positive integer."), QMessageBox::Warning);
    pField->setFocus(Qt::OtherFocusReason);
    pField->selectAll();
}
