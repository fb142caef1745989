/*
 * Table-driven Qt Test check that FromBytes shows valid UTF-8 as UTF-8 and any other byte string
 * as Latin-1, byte for byte.
 */
#include <QApplication>
#include <QtTest>

#include "GuiTestEnvironment.h"
#include "common/ByteText.h"

class ByteTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void DecodesUtf8ElseLatin1_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ascii") << QByteArray("a.txt") << QString("a.txt");
        QTest::newRow("utf8") << QByteArray("caf\xc3\xa9") << QString::fromUtf8("caf\xc3\xa9");
        QTest::newRow("latin1") << QByteArray("caf\xe9") << QString::fromLatin1("caf\xe9");
        // These bytes must come back as Latin-1, so FromBytes does not accept them as UTF-8.
        QTest::newRow("surrogate")
            << QByteArray("\xed\xa0\x80") << QString::fromLatin1("\xed\xa0\x80");
    }
    void DecodesUtf8ElseLatin1() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        // FromBytes takes std::string, hence the conversion from QByteArray.
        QCOMPARE(FromBytes(bytes.toStdString()), shown);
    }
};

TRAWLEX_GUI_TEST_MAIN(ByteTextTest)
#include "ByteTextTest.moc"
