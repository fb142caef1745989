#include <QApplication>
#include <QSignalSpy>
#include <QtTest>
#include <thread>

#include "GuiTestEnvironment.h"
#include "mainwnd/SearchBridge.h"

class SearchBridgeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Counts wake the UI thread once until it takes the count; other reports always post.
    void CountsPostOncePerTake() {
        CSearchBridge bridge;
        QSignalSpy pending(&bridge, &CSearchBridge::EventsPending);
        std::thread([&] {
            for (int n = 1; n <= 1000; ++n)
                bridge.OnResultCount(n);
        }).join();
        QCoreApplication::processEvents();
        QCOMPARE(pending.count(), 1);

        bridge.OnResultCount(1001);
        QCoreApplication::processEvents();
        QCOMPARE(pending.count(), 1); // the count was not taken yet
        QCOMPARE(bridge.TakeCount(), 1001);
        bridge.OnResultCount(999); // a report from a thread that fell behind
        QCoreApplication::processEvents();
        QCOMPARE(pending.count(), 2);
        QCOMPARE(bridge.TakeCount(), 1001);

        bridge.OnStatusText("/pub");
        QCoreApplication::processEvents();
        QCOMPARE(pending.count(), 3);
        QCOMPARE(bridge.TakeEvents().strStatus.value_or(""), std::string("/pub"));

        bridge.ResetCount();
        QCOMPARE(bridge.TakeCount(), 0);
        bridge.OnResultCount(5);
        QCoreApplication::processEvents();
        QCOMPARE(pending.count(), 4);
    }
};

TRAWLEX_GUI_TEST_MAIN(SearchBridgeTest)
#include "SearchBridgeTest.moc"
