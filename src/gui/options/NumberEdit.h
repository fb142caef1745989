#pragma once
#include <QAbstractSpinBox>
#include <cstdint>
#include <optional>

// A field for an unsigned 32-bit number, with optional up/down buttons. Typing accepts digits
// only; up (button, arrow key, wheel) raises the value by one, Page Up by ten, within
// [minimum, maximum]. A field left empty or outside its range holds no value: Value() is empty
// and the page that reads it refuses it with RefuseNumber(). UI thread only.
class CNumberEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit CNumberEdit(QWidget* pParent = nullptr);

    void SetRange(uint32_t nMinimum, uint32_t nMaximum);
    void SetValue(uint32_t nValue);
    // The number shown, when the text is one within the range.
    std::optional<uint32_t> Value() const;

    void stepBy(int nSteps) override;
    QValidator::State validate(QString& strInput, int& nPos) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    StepEnabled stepEnabled() const override;
    // A field disabled while it holds no value shows its last value again, so that a field
    // the user cannot reach never blocks a search.
    void changeEvent(QEvent* pEvent) override;

private:
    uint32_t m_nMinimum = 0;
    uint32_t m_nMaximum = UINT32_MAX;
    uint32_t m_nLastValue = 0;
};

// Tells the user that pField holds no acceptable number ("Please enter a positive integer."),
// then puts the focus on it with its text selected.
void RefuseNumber(CNumberEdit* pField);
