#pragma once
#include <QMessageBox>
#include <QString>
#include <functional>

// Every message box of the window goes through ShowMessage, with the caption "Trawlex", so that
// tests can capture what would be shown (text, icon, buttons) and answer it without a modal loop.
struct CMessageRequest {
    QString strText;
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Shows the box modally on parent and returns the button pressed. UI thread only.
QMessageBox::StandardButton ShowMessage(QWidget* pParent, const CMessageRequest& request);
QMessageBox::StandardButton ShowMessage(QWidget* pParent, const QString& strText,
                                        QMessageBox::Icon icon = QMessageBox::Information);

// Asks a question with the buttons Yes and No, No the default (the safe answer to Enter); true
// when the user answers Yes.
bool AskYesNo(QWidget* pParent, const QString& strQuestion);

// Tests: while a handler is set, it answers every box instead of the user; an empty function
// restores the real boxes.
using MessageHandler = std::function<QMessageBox::StandardButton(const CMessageRequest&)>;
void SetMessageHandler(MessageHandler handler);
