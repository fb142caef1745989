#include "desktop/SearchNotifier.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEvent>
#include <QWidget>
#include <chrono>

#include "common/ByteText.h"
#include "engine/StatusTexts.h"

namespace {

// A search that ends sooner is one the user has most likely waited for.
constexpr qint64 kNoticeAfterMs = 10'000;
// The launcher the badge belongs to: the desktop file's name.
const char* kLauncherUri = "application://trawlex.desktop";

qint64 SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CSearchNotifier::CSearchNotifier(QWidget* pWindow)
    : QObject(pWindow), m_pWindow(pWindow), m_clock(SteadyMilliseconds) {
    setObjectName(QStringLiteral("searchNotifier"));
    pWindow->installEventFilter(this);
}

void CSearchNotifier::SearchStarted() {
    m_nStartMs = m_clock();
    m_bRunning = true;
    m_bAwaitingUser = false;
    m_nShownCount = 0;
    UpdateLauncher({{QStringLiteral("count"), qint64(0)},
                    {QStringLiteral("count-visible"), true},
                    {QStringLiteral("urgent"), false}});
}

void CSearchNotifier::SearchProgress(int nFound) {
    if (!m_bRunning || nFound == m_nShownCount)
        return;
    m_nShownCount = nFound;
    UpdateLauncher(
        {{QStringLiteral("count"), qint64(nFound)}, {QStringLiteral("count-visible"), true}});
}

void CSearchNotifier::SearchFinished(int nFound) {
    m_bRunning = false;
    // A window of the program (the main window or one of its dialogs) is in front: the user is
    // there and sees the result.
    if (m_clock() - m_nStartMs <= kNoticeAfterMs || QApplication::activeWindow()) {
        HideBadge();
        return;
    }
    Notify(QStringLiteral("Search finished: ") + FromBytes(FoundCountText(nFound)));
    m_bAwaitingUser = true;
    UpdateLauncher({{QStringLiteral("count"), qint64(nFound)},
                    {QStringLiteral("count-visible"), true},
                    {QStringLiteral("urgent"), true}});
}

bool CSearchNotifier::eventFilter(QObject* pWatched, QEvent* pEvent) {
    // The user is back and sees the result: the launcher need not call any more.
    if (pWatched == m_pWindow && pEvent->type() == QEvent::WindowActivate && m_bAwaitingUser)
        HideBadge();
    return QObject::eventFilter(pWatched, pEvent);
}

void CSearchNotifier::HideBadge() {
    m_bAwaitingUser = false;
    UpdateLauncher({{QStringLiteral("count-visible"), false}, {QStringLiteral("urgent"), false}});
}

void CSearchNotifier::Notify(const QString& strSummary) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("trawlex")}};
    message << QStringLiteral("Trawlex") << 0u << QStringLiteral("trawlex") << strSummary
            << QString() << QStringList() << hints << -1;
    // Sent without waiting: the answer (the notification's number, or an error when no
    // service runs) is of no use here.
    QDBusConnection::sessionBus().send(message);
}

void CSearchNotifier::UpdateLauncher(const QVariantMap& properties) {
    QDBusMessage message = QDBusMessage::createSignal(
        QStringLiteral("/trawlex"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    message << QString::fromLatin1(kLauncherUri) << properties;
    QDBusConnection::sessionBus().send(message);
}
