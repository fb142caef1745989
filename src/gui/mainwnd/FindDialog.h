#pragma once
#include <QDialog>

class QLineEdit;

// Asks for the name pattern to find in the result: "Find what (e.g. play*.mp3)", a line of text
// (given the last find text, all of it selected), OK and Cancel.
class CFindDialog : public QDialog {
    Q_OBJECT
public:
    CFindDialog(const QString& strText, QWidget* pParent = nullptr);
    QString Text() const;

private:
    QLineEdit* m_pEdit = nullptr;
};
