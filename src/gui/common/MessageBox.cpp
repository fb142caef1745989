/*
 * Sends every message box through one request type. The convenience overload and AskYesNo fill a
 * CMessageRequest and call the general ShowMessage, which either asks a test handler or runs a
 * modal box titled "Trawlex".
 */
#include "common/MessageBox.h"

namespace {
MessageHandler& Handler() {
    static MessageHandler handler;
    return handler;
}
} // namespace

QMessageBox::StandardButton ShowMessage(QWidget* pParent, const CMessageRequest& request) {
    if (Handler())
        return Handler()(request);
    QMessageBox box(request.icon, QStringLiteral("Trawlex"), request.strText, request.buttons,
                    pParent);
    // NoButton means no explicit default, which leaves the choice to QMessageBox.
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    // exec() returns the pressed standard button's value as an int, which is cast back here.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton ShowMessage(QWidget* pParent, const QString& strText,
                                        QMessageBox::Icon icon) {
    CMessageRequest request;
    request.strText = strText;
    request.icon = icon;
    return ShowMessage(pParent, request);
}

bool AskYesNo(QWidget* pParent, const QString& strQuestion) {
    CMessageRequest request;
    request.strText = strQuestion;
    request.icon = QMessageBox::Question;
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::No;
    return ShowMessage(pParent, request) == QMessageBox::Yes;
}

void SetMessageHandler(MessageHandler handler) {
    Handler() = std::move(handler);
}
