/*
 * Checks CNumberEdit, an unsigned 32-bit number field. Arrow and page keys step the value and
 * clamp at both ends instead of wrapping. Typing rejects non-digits and any digit that would
 * overflow. A value outside a set range reads as no value. A disabled, emptied field reports its
 * last value. Each test builds its own field, so no state carries over between tests.
 */
#include <QApplication>
#include <QLineEdit>
#include <QtTest>

#include "GuiTestEnvironment.h"
#include "options/NumberEdit.h"

// The number field: up raises, the whole 32-bit range, digits only, and no value when empty
// or outside its range.
class NumberEditTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Page Up steps by ten, as 5 to 15 shows. At UINT32_MAX and at zero the step clamps rather
    // than wraps, so 4294967290 plus ten gives 4294967295.
    void ArrowsStepWithinTheRange_data() {
        QTest::addColumn<uint>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<uint>("result");
        QTest::newRow("up raises") << 5u << int(Qt::Key_Up) << 6u;
        QTest::newRow("down lowers") << 5u << int(Qt::Key_Down) << 4u;
        QTest::newRow("page up") << 5u << int(Qt::Key_PageUp) << 15u;
        QTest::newRow("past 100") << 100u << int(Qt::Key_Up) << 101u;
        QTest::newRow("stops at the top") << 4294967295u << int(Qt::Key_Up) << 4294967295u;
        QTest::newRow("page up to the top") << 4294967290u << int(Qt::Key_PageUp) << 4294967295u;
        QTest::newRow("stops at zero") << 0u << int(Qt::Key_Down) << 0u;
    }
    void ArrowsStepWithinTheRange() {
        QFETCH(uint, start);
        QFETCH(int, key);
        QFETCH(uint, result);
        CNumberEdit edit;
        edit.SetValue(start);
        // The key travels through the table as an int and is cast back to Qt::Key here.
        QTest::keyClick(&edit, Qt::Key(key));
        QCOMPARE(edit.Value(), std::optional<uint32_t>(result));
        // The shown text must match the value, so display and value cannot drift apart after a
        // step.
        QCOMPARE(edit.text(), QString::number(result));
    }

    void UpButtonRaises() {
        CNumberEdit edit;
        edit.SetValue(41);
        edit.stepUp(); // what the up button runs
        QCOMPARE(edit.Value(), std::optional<uint32_t>(42));
    }

    void TypingTakesDigitsOnly() {
        CNumberEdit edit;
        edit.clear();
        // The letter and the space are refused and the digits around them are kept, giving "123".
        QTest::keyClicks(&edit, "12a3 ");
        QCOMPARE(edit.text(), QString("123"));
        edit.clear();
        QVERIFY(!edit.Value());
        // The first ten digits form exactly 4294967295. The eleventh would overflow, so it is
        // refused and the text stays at UINT32_MAX.
        QTest::keyClicks(&edit, "42949672959"); // the last digit would leave 32 bits
        QCOMPARE(edit.text(), QString("4294967295"));
        QCOMPARE(edit.Value(), std::optional<uint32_t>(UINT32_MAX));
    }

    void ValuesOutsideTheRangeAreNoValue() {
        CNumberEdit port;
        port.SetRange(1, 65535);
        for (const char* pszText : {"0", "65536", "99999"}) {
            port.clear();
            QTest::keyClicks(&port, pszText);
            // The out-of-range text stays in the field while Value() reports nothing.
            QCOMPARE(port.text(), QString(pszText)); // typing may pass through them
            QVERIFY2(!port.Value(), pszText);
        }
        port.SetValue(65535);
        // Up at the top of the set range leaves 65535 unchanged.
        QTest::keyClick(&port, Qt::Key_Up);
        QCOMPARE(port.Value(), std::optional<uint32_t>(65535));
    }

    void DisablingAnEmptyFieldShowsItsLastValue() {
        CNumberEdit edit;
        edit.SetValue(1000);
        edit.clear();
        // The field is empty when it is disabled, yet Value() still returns the 1000 set before
        // clear().
        edit.setEnabled(false);
        QCOMPARE(edit.Value(), std::optional<uint32_t>(1000));
    }
};

TRAWLEX_GUI_TEST_MAIN(NumberEditTest)
#include "NumberEditTest.moc"
