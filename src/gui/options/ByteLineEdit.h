#pragma once
#include <QLineEdit>
#include <string>

// A text field over one of the core's byte strings. It shows the bytes decoded (FromBytes) and
// gives them back unchanged unless the user changed the text, so that a host or password read
// from a file in another encoding is never re-encoded just by passing through a dialog.
// UI thread only.
class CByteLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CByteLineEdit(QWidget* pParent = nullptr);

    void SetBytes(std::string strBytes);
    // The bytes given, while the text is what they showed; else the text as UTF-8.
    std::string GetBytes() const;

private:
    std::string m_strBytes;
    QString m_strShown;
};
