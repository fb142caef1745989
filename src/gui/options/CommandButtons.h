#pragma once
#include <QBoxLayout>
#include <QList>
#include <QPushButton>
#include <initializer_list>

// One button of a page's button column: its text, its object name and the command it runs.
template <class Receiver> struct CCommandButton {
    const char* pszText;
    const char* pszName;
    void (Receiver::*command)();
};

// Adds a column of buttons to pLayout, each running its command on pReceiver when clicked,
// with a stretch below them. The buttons are children of pParent and never default buttons
// (Enter in a page's fields must not run a list command).
template <class Receiver>
QList<QPushButton*> AddCommandButtons(QWidget* pParent, QBoxLayout* pLayout, Receiver* pReceiver,
                                      std::initializer_list<CCommandButton<Receiver>> buttons) {
    QList<QPushButton*> arrButtons;
    for (const CCommandButton<Receiver>& button : buttons) {
        auto* pButton = new QPushButton(QString::fromLatin1(button.pszText), pParent);
        pButton->setObjectName(QString::fromLatin1(button.pszName));
        pButton->setAutoDefault(false);
        QObject::connect(pButton, &QPushButton::clicked, pReceiver, button.command);
        pLayout->addWidget(pButton);
        arrButtons.append(pButton);
    }
    pLayout->addStretch();
    return arrButtons;
}
