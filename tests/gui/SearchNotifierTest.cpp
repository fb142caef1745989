// What the desktop hears of the window's searches, on a session bus of the test's own: a
// notification after a long search that ends in the background, and the launcher's badge.
#include <QDBusConnection>
#include <QDialog>

#include "GuiTestEnvironment.h"
#include "PrivateSessionBus.h"
#include "WindowTestSupport.h"
#include "desktop/SearchNotifier.h"

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

// The desktop's notification service, as far as the window uses it.
class CFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct CNotice {
        QString strApp, strIcon, strSummary, strBody;
        QVariantMap hints;
    };
    std::vector<CNotice> m_arrNotices;

public Q_SLOTS:
    uint Notify(const QString& strApp, uint, const QString& strIcon, const QString& strSummary,
                const QString& strBody, const QStringList&, const QVariantMap& hints, int) {
        m_arrNotices.push_back({strApp, strIcon, strSummary, strBody, hints});
        return uint(m_arrNotices.size());
    }
};

// Records the LauncherEntry signals that docks listen to.
class CLauncherListener : public QObject {
    Q_OBJECT
public:
    std::vector<std::pair<QString, QVariantMap>> m_arrUpdates;

    // The update that ends a search: it hides the badge or marks the launcher urgent.
    const QVariantMap* FinalUpdate() const {
        for (const auto& [strUri, properties] : m_arrUpdates)
            if (!properties.value(QStringLiteral("count-visible"), true).toBool() ||
                properties.value(QStringLiteral("urgent")).toBool())
                return &properties;
        return nullptr;
    }

public Q_SLOTS:
    void OnUpdate(const QString& strUri, const QVariantMap& properties) {
        m_arrUpdates.emplace_back(strUri, properties);
    }
};

} // namespace

class SearchNotifierTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The desktop's side: a connection of its own that owns the notification service and
    // listens for launcher updates.
    void initTestCase() {
        m_desktop =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
        QVERIFY(m_desktop.isConnected());
        QVERIFY(m_desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                         &m_notifications, QDBusConnection::ExportAllSlots));
        QVERIFY(m_desktop.connect(
            QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
            QStringLiteral("Update"), &m_launcher, SLOT(OnUpdate(QString, QVariantMap))));
    }

    void init() {
        ClearLog();
        m_notifications.m_arrNotices.clear();
        m_launcher.m_arrUpdates.clear();
    }

    void SearchEnds_data() {
        QTest::addColumn<qint64>("nDurationMs");
        // The program's window in front: none (null), "window" or "dialog".
        QTest::addColumn<QString>("front");
        QTest::addColumn<bool>("bServiceRuns");
        QTest::addColumn<bool>("bNotified");
        const QString none;
        QTest::newRow("longer than 10 s, in the background") << 10'001LL << none << true << true;
        QTest::newRow("10 s exactly") << 10'000LL << none << true << false;
        QTest::newRow("long, the window in front") << 600'000LL << "window" << true << false;
        QTest::newRow("long, a dialog in front") << 600'000LL << "dialog" << true << false;
        QTest::newRow("long, no notification service") << 600'000LL << none << false << false;
    }

    // A search in the last result (four items) that took nDurationMs by the notifier's clock.
    void SearchEnds() {
        QFETCH(qint64, nDurationMs);
        QFETCH(QString, front);
        QFETCH(bool, bServiceRuns);
        QFETCH(bool, bNotified);
        if (bServiceRuns)
            QVERIFY(m_desktop.registerService(kNotifications));
        auto unregister = qScopeGuard([this] { m_desktop.unregisterService(kNotifications); });

        CTempDir dir;
        CModalRecorder modal;
        CDaroVizaDlg window;
        QVERIFY(window.OpenResultFile(QString::fromStdString(WriteLocalResultFile(dir))));
        CSearchCriteria criteria;
        criteria.m_nTarget = TARGET_LAST_RESULT;
        SetCriteria(window, criteria);
        QDialog dialog(&window);
        if (front == QStringLiteral("window"))
            ShowAndActivate(window);
        if (front == QStringLiteral("dialog"))
            ShowAndActivate(dialog);
        qint64 nNowMs = 0;
        window.findChild<CSearchNotifier*>()->SetClock([&nNowMs] { return nNowMs; });

        QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
        QVERIFY(window.IsSearching());
        nNowMs = nDurationMs;
        QTRY_VERIFY_WITH_TIMEOUT(!window.IsSearching(), 60'000);
        QCOMPARE(window.StatusText(1), QStringLiteral("4 file(s) found"));
        QTRY_VERIFY_WITH_TIMEOUT(m_launcher.FinalUpdate(), 60'000);

        // The search's start shows an empty badge on the program's launcher.
        const auto& [strUri, started] = m_launcher.m_arrUpdates.front();
        QCOMPARE(strUri, QStringLiteral("application://trawlex.desktop"));
        QCOMPARE(started.value(QStringLiteral("count")).toLongLong(), 0);
        QVERIFY(started.value(QStringLiteral("count-visible")).toBool());

        // A notice is sent before the final update, on the same connection: whatever came,
        // came before it.
        const bool bCalls = nDurationMs > 10'000 && front.isNull();
        const QVariantMap ended = *m_launcher.FinalUpdate();
        QCOMPARE(ended.value(QStringLiteral("urgent")).toBool(), bCalls);
        QCOMPARE(ended.value(QStringLiteral("count-visible")).toBool(), bCalls);
        QCOMPARE(m_notifications.m_arrNotices.size(), std::size_t(bNotified ? 1 : 0));
        if (!bCalls)
            return;
        QCOMPARE(ended.value(QStringLiteral("count")).toLongLong(), 4);
        if (bNotified) {
            const CFakeNotifications::CNotice& notice = m_notifications.m_arrNotices[0];
            QCOMPARE(notice.strApp, QStringLiteral("Trawlex"));
            QCOMPARE(notice.strIcon, QStringLiteral("trawlex"));
            QCOMPARE(notice.strSummary, QStringLiteral("Search finished: 4 file(s) found"));
            QCOMPARE(notice.hints.value(QStringLiteral("desktop-entry")).toString(),
                     QStringLiteral("trawlex"));
        }

        // The user comes back: the launcher stops calling.
        m_launcher.m_arrUpdates.clear();
        ShowAndActivate(window);
        QTRY_VERIFY_WITH_TIMEOUT(!m_launcher.m_arrUpdates.empty(), 60'000);
        const QVariantMap& seen = m_launcher.m_arrUpdates.back().second;
        QVERIFY(!seen.value(QStringLiteral("urgent")).toBool());
        QVERIFY(!seen.value(QStringLiteral("count-visible")).toBool());
    }

private:
    QDBusConnection m_desktop{QString()};
    CFakeNotifications m_notifications;
    CLauncherListener m_launcher;
};

int main(int argc, char** argv) {
    CGuiTestEnvironment environment;
    CPrivateSessionBus bus;
    QApplication app(argc, argv);
    SearchNotifierTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SearchNotifierTest.moc"
