/*
 * Keeps the given bytes beside the text they decoded to, and returns those bytes while the field
 * still shows exactly that text.
 */
#include "options/ByteLineEdit.h"

#include "common/ByteText.h"

CByteLineEdit::CByteLineEdit(QWidget* pParent) : QLineEdit(pParent) {}

void CByteLineEdit::SetBytes(std::string strBytes) {
    m_strBytes = std::move(strBytes);
    m_strShown = FromBytes(m_strBytes);
    setText(m_strShown);
}

std::string CByteLineEdit::GetBytes() const {
    if (text() == m_strShown)
        return m_strBytes;
    return ToBytes(text());
}
