#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <optional>

#include "GuiTestEnvironment.h"
#include "OptionTestSupport.h"
#include "options/NumberEdit.h"
#include "options/OptionSheet.h"
#include "options/SearchCriteria.h"

namespace {

// Every field the pages own set away from its default; Latin-1 bytes in the texts.
CSearchCriteria FullRecord() {
    CSearchCriteria criteria(std::time_t(1700000000));
    criteria.m_strNames = "caf\xe9*.txt;*.iso";
    criteria.m_bIncludeSubfolders = 0;
    criteria.m_nFileType = 2;
    criteria.m_nTarget = TARGET_LAST_RESULT;
    criteria.m_nFolderMode = 2;
    criteria.m_arrFolderPatterns = {"Alpha", "b\xe9ta", "gamma/delta"};
    criteria.m_bDate = 1;
    criteria.m_nDateKind = 2;
    criteria.m_nDateMode = 1;
    criteria.m_nPeriodUnit = 2;
    criteria.m_nPeriodCount = 4294967295u;
    criteria.m_bLarger = 1;
    criteria.m_nLargerKB = 4294967295u;
    criteria.m_bSmaller = 0;
    criteria.m_nSmallerKB = 0;
    criteria.m_timeFrom = 1000000007;
    criteria.m_timeTo = 2000000003;
    criteria.m_ftpServers.Append({"ftp://h\xf6st.example/pub", "m\xfcller", "p\xe4ss", 1, 2121, 1});
    criteria.m_ftpServers.Append({"ftp://plain.example", "", "", 0, 21, 0});
    return criteria;
}

} // namespace

// The option sheet on its own: start state, enable rules, refusals, targets, and the exchange
// with the criteria record.
class OptionSheetTest : public QObject {
    Q_OBJECT
private:
    std::optional<CMessageCapture> m_messages;

private Q_SLOTS:
    void init() { m_messages.emplace(); }
    void cleanup() { m_messages.reset(); }

    void StartState() {
        COptionSheet sheet;
        QCOMPARE(sheet.count(), 4);
        QCOMPARE(sheet.tabText(0), QString("Main"));
        QCOMPARE(sheet.tabText(1), QString("Folders"));
        QCOMPARE(sheet.tabText(2), QString("Date and Size"));
        QCOMPARE(sheet.tabText(3), QString("Log"));
        QCOMPARE(sheet.currentIndex(), 0);
        auto* pNames = Find<QLineEdit>(&sheet, "nameEdit");
        QVERIFY(pNames->text().isEmpty());
        QCOMPARE(sheet.focusWidget(), pNames);
        auto* pTarget = Find<QComboBox>(&sheet, "targetCombo");
        QCOMPARE(pTarget->count(), 2);
        QCOMPARE(pTarget->currentText(), QString("Ftp Servers list below"));
        QCOMPARE(pTarget->itemText(1), QString("Last search result"));
        QCOMPARE(Find<QComboBox>(&sheet, "typeCombo")->currentText(),
                 QString("All files and folders"));
        QVERIFY(Find<QCheckBox>(&sheet, "subfoldersCheck")->isChecked());
        QVERIFY(Find<QRadioButton>(&sheet, "folderMode0")->isChecked());
        QVERIFY(!Find<QCheckBox>(&sheet, "dateCheck")->isChecked());
        QVERIFY(!Find<QComboBox>(&sheet, "dateKindCombo")->isEnabled());
        QVERIFY(!Find<QCheckBox>(&sheet, "smallerCheck")->isChecked());
        QCOMPARE(Find<CNumberEdit>(&sheet, "smallerEdit")->text(), QString("1000"));
        QCOMPARE(Find<CNumberEdit>(&sheet, "countEdit")->text(), QString("1"));
        QCOMPARE(Find<QComboBox>(&sheet, "unitCombo")->currentText(), QString("month(s)"));
    }

    void DateEnableRules_data() {
        QTest::addColumn<bool>("date");
        QTest::addColumn<bool>("during");
        QTest::addColumn<bool>("choices"); // kind list and both radio buttons
        QTest::addColumn<bool>("dates");   // the two date fields
        QTest::addColumn<bool>("period");  // count and unit
        QTest::newRow("off, between") << false << false << false << false << false;
        QTest::newRow("off, during") << false << true << false << false << false;
        QTest::newRow("on, between") << true << false << true << true << false;
        QTest::newRow("on, during") << true << true << true << false << true;
    }
    void DateEnableRules() {
        QFETCH(bool, date);
        QFETCH(bool, during);
        QFETCH(bool, choices);
        QFETCH(bool, dates);
        QFETCH(bool, period);
        COptionSheet sheet;
        Find<QCheckBox>(&sheet, "dateCheck")->setChecked(true); // radio buttons clickable
        Find<QRadioButton>(&sheet, during ? "duringRadio" : "betweenRadio")->click();
        Find<QCheckBox>(&sheet, "dateCheck")->setChecked(date);
        QCOMPARE(Find<QComboBox>(&sheet, "dateKindCombo")->isEnabled(), choices);
        QCOMPARE(Find<QRadioButton>(&sheet, "betweenRadio")->isEnabled(), choices);
        QCOMPARE(Find<QRadioButton>(&sheet, "duringRadio")->isEnabled(), choices);
        QCOMPARE(Find<QDateEdit>(&sheet, "fromDate")->isEnabled(), dates);
        QCOMPARE(Find<QDateEdit>(&sheet, "toDate")->isEnabled(), dates);
        QCOMPARE(Find<CNumberEdit>(&sheet, "countEdit")->isEnabled(), period);
        QCOMPARE(Find<QComboBox>(&sheet, "unitCombo")->isEnabled(), period);
    }

    void SizeAndFolderEnableRules() {
        COptionSheet sheet;
        auto* pLarger = Find<QCheckBox>(&sheet, "largerCheck");
        auto* pSmaller = Find<QCheckBox>(&sheet, "smallerCheck");
        for (bool bLarger : {false, true}) {
            for (bool bSmaller : {false, true}) {
                pLarger->setChecked(bLarger);
                pSmaller->setChecked(bSmaller);
                QCOMPARE(Find<CNumberEdit>(&sheet, "largerEdit")->isEnabled(), bLarger);
                QCOMPARE(Find<CNumberEdit>(&sheet, "smallerEdit")->isEnabled(), bSmaller);
            }
        }
        const char* const arrFolderControls[] = {"folderList",         "addFolderButton",
                                                 "removeFolderButton", "clearFoldersButton",
                                                 "loadFoldersButton",  "saveFoldersButton"};
        for (int nMode : {0, 1, 2, 0}) {
            Find<QRadioButton>(&sheet, qPrintable(QString("folderMode%1").arg(nMode)))->click();
            for (const char* pszName : arrFolderControls)
                QVERIFY2(Find<QWidget>(&sheet, pszName)->isEnabled() == (nMode != 0), pszName);
        }
    }

    void LeavingAPageWithAnEmptyNumberIsRefused() {
        COptionSheet sheet;
        sheet.setCurrentIndex(2);
        Find<QCheckBox>(&sheet, "largerCheck")->setChecked(true);
        auto* pLarger = Find<CNumberEdit>(&sheet, "largerEdit");
        pLarger->clear();
        sheet.setCurrentIndex(3);
        QCOMPARE(m_messages->m_arrTexts, QStringList{"Please enter a positive integer."});
        QCOMPARE(m_messages->m_arrIcons, QList<QMessageBox::Icon>{QMessageBox::Warning});
        QCOMPARE(sheet.currentIndex(), 2);
        QCOMPARE(sheet.focusWidget(), pLarger);

        // Clearing the check disables the field, which shows its last number again.
        Find<QCheckBox>(&sheet, "largerCheck")->setChecked(false);
        sheet.setCurrentIndex(3);
        QCOMPARE(sheet.currentIndex(), 3);
        QCOMPARE(m_messages->m_arrTexts.size(), 1);
    }

    void SaveWithAnEmptyNumberChangesNothing() {
        COptionSheet sheet;
        sheet.setCurrentIndex(2);
        Find<QCheckBox>(&sheet, "dateCheck")->setChecked(true);
        Find<QRadioButton>(&sheet, "duringRadio")->click();
        auto* pCount = Find<CNumberEdit>(&sheet, "countEdit");
        pCount->clear();
        Find<QLineEdit>(&sheet, "nameEdit")->setText("*.txt");

        const CSearchCriteria before = FullRecord();
        CSearchCriteria criteria = before;
        QVERIFY(!sheet.ExchangeCriteria(criteria, true));
        QVERIFY(criteria == before);
        QCOMPARE(m_messages->m_arrTexts, QStringList{"Please enter a positive integer."});
        QCOMPARE(sheet.currentIndex(), 2);
        QCOMPARE(sheet.focusWidget(), pCount);

        QTest::keyClicks(pCount, "3");
        QVERIFY(sheet.ExchangeCriteria(criteria, true));
        QCOMPARE(criteria.m_nPeriodCount, 3u);
        QCOMPARE(criteria.m_strNames, std::string("*.txt"));
    }

    void TargetMapping_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("searched");
        QTest::newRow("local computer") << 0 << 0 << int(TARGET_FTP);
        QTest::newRow("network") << 1 << 0 << int(TARGET_FTP);
        QTest::newRow("ftp") << 2 << 0 << int(TARGET_FTP);
        QTest::newRow("last result") << 3 << 1 << int(TARGET_LAST_RESULT);
        QTest::newRow("unknown") << 4 << 0 << int(TARGET_FTP);
        QTest::newRow("negative") << -1 << 0 << int(TARGET_FTP);
    }
    void TargetMapping() {
        QFETCH(int, stored);
        QFETCH(int, shown);
        QFETCH(int, searched);
        COptionSheet sheet;
        CSearchCriteria criteria;
        criteria.m_nTarget = stored;
        sheet.ExchangeCriteria(criteria, false);
        QCOMPARE(Find<QComboBox>(&sheet, "targetCombo")->currentIndex(), shown);
        QVERIFY(sheet.ExchangeCriteria(criteria, true));
        QCOMPARE(criteria.m_nTarget, searched);
    }

    void ChoicesNeverWrittenShowTheDefault() {
        COptionSheet sheet;
        CSearchCriteria criteria;
        criteria.m_nFileType = 7;
        criteria.m_nFolderMode = -1;
        criteria.m_nDateKind = 3;
        criteria.m_nPeriodUnit = 9;
        sheet.ExchangeCriteria(criteria, false);
        QVERIFY(sheet.ExchangeCriteria(criteria, true));
        QCOMPARE(criteria.m_nFileType, 0);
        QCOMPARE(criteria.m_nFolderMode, 0);
        QCOMPARE(criteria.m_nDateKind, 0);
        QCOMPARE(criteria.m_nPeriodUnit, 0);
    }

    void LoadThenSaveGivesTheSameRecord() {
        COptionSheet sheet;
        sheet.setCurrentIndex(3);
        const CSearchCriteria loaded = FullRecord();
        CSearchCriteria source = loaded;
        sheet.ExchangeCriteria(source, false);
        QCOMPARE(sheet.currentIndex(), 0);

        // The fields no page owns are left as they are in the record saved into.
        CSearchCriteria saved;
        saved.m_bNameListA = 1;
        saved.m_arrNameListB = {"kept"};
        QVERIFY(sheet.ExchangeCriteria(saved, true));
        CSearchCriteria expected = loaded;
        expected.m_bNameListA = 1;
        expected.m_arrNameListB = {"kept"};
        QVERIFY(saved == expected);
        QVERIFY(m_messages->m_arrTexts.isEmpty());
    }

    void ChangedFieldsAreSavedAsUtf8() {
        COptionSheet sheet;
        CSearchCriteria criteria = FullRecord();
        sheet.ExchangeCriteria(criteria, false);
        Find<QLineEdit>(&sheet, "nameEdit")->setText(QString::fromUtf8("caf\xc3\xa9"));
        const QDate newFrom(2020, 2, 29);
        Find<QDateEdit>(&sheet, "fromDate")->setDate(newFrom);
        QVERIFY(sheet.ExchangeCriteria(criteria, true));
        QCOMPARE(criteria.m_strNames, std::string("caf\xc3\xa9"));
        const QDateTime from = QDateTime::fromSecsSinceEpoch(criteria.m_timeFrom);
        QCOMPARE(from.date(), newFrom);
        QCOMPARE(from.time(), QDateTime::fromSecsSinceEpoch(1000000007).time());
    }

    void ResetAndShowLog() {
        COptionSheet sheet;
        CSearchCriteria criteria = FullRecord();
        sheet.ExchangeCriteria(criteria, false);
        sheet.ShowLogPage();
        QCOMPARE(sheet.currentIndex(), 3);
        sheet.ResetSheet();
        QCOMPARE(sheet.currentIndex(), 0);
        QVERIFY(Find<QLineEdit>(&sheet, "nameEdit")->text().isEmpty());
        // Only the name box: the other values wait for the next exchange.
        QCOMPARE(Find<QComboBox>(&sheet, "targetCombo")->currentIndex(), 1);
        QCOMPARE(Find<QListWidget>(&sheet, "folderList")->count(), 3);
    }
};

TRAWLEX_GUI_TEST_MAIN(OptionSheetTest)
#include "OptionSheetTest.moc"
