#pragma once
#include <QList>
#include <QStringList>
#include <QWidget>

#include "common/MessageBox.h"

// The child of pParent with the given object name; the test ends when there is none.
template <class Widget> Widget* Find(QWidget* pParent, const QString& strName) {
    auto* pWidget = pParent->findChild<Widget*>(strName);
    if (!pWidget)
        qFatal("no widget %s", qPrintable(strName));
    return pWidget;
}

// Answers every message box with OK while it lives, keeping what would have been shown.
class CMessageCapture {
public:
    CMessageCapture() {
        SetMessageHandler([this](const CMessageRequest& request) {
            m_arrTexts.append(request.strText);
            m_arrIcons.append(request.icon);
            return QMessageBox::Ok;
        });
    }
    ~CMessageCapture() { SetMessageHandler({}); }
    CMessageCapture(const CMessageCapture&) = delete;
    CMessageCapture& operator=(const CMessageCapture&) = delete;

    QStringList m_arrTexts;
    QList<QMessageBox::Icon> m_arrIcons;
};
