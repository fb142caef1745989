// The texts the core formats must not change with the C library's locale, which a program with a
// window sets from the environment (German: no AM/PM, "1,00" for 1.00).
#include "EngineTestSupport.h"
#include "engine/CellText.h"
#include "search/FileTime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

namespace {

// Switches the whole process to the first of the locales that exists; back to "C" at the end.
class CLocaleSwitch {
public:
    explicit CLocaleSwitch(std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (std::setlocale(LC_ALL, name)) {
                m_bActive = true;
                return;
            }
    }
    ~CLocaleSwitch() { std::setlocale(LC_ALL, "C"); }
    bool IsActive() const { return m_bActive; }

private:
    bool m_bActive = false;
};

TEST(LocaleFreeTexts, SameUnderAGermanLocale) {
    CResultItem morning = MakeItem("a.txt", "/f", 1048577);
    morning.m_ftLastWrite = FileTimeFromLocal(2024, 3, 1, 8, 15, 0);
    CResultItem evening = morning;
    evening.m_ftLastWrite = FileTimeFromLocal(2024, 3, 1, 20, 5, 0);
    CSearchEngine engine;
    engine.AddResult(morning);
    engine.AddResult(MakeItem("big", "/f", 3ULL << 30));

    CLocaleSwitch german({"de_DE.UTF-8", "de_DE.utf8", "de_DE@euro", "de_DE"});
    if (!german.IsActive())
        GTEST_SKIP() << "no German locale on this system (scripts/install-deps.sh generates "
                        "de_DE.UTF-8)";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 1.0);
    ASSERT_STREQ(probe, "1,00") << "the locale is in effect";

    std::string strText;
    GetCellText(morning, COLUMN_MODIFIED, strText);
    EXPECT_EQ(strText, "03/01/2024 08:15 AM");
    GetCellText(evening, COLUMN_MODIFIED, strText);
    EXPECT_EQ(strText, "03/01/2024 08:05 PM");
    EXPECT_EQ(FormatIsoUtcFileTime(FileTimeFromUnix(1709280900)), "2024-03-01T08:15:00Z");
    EXPECT_EQ(engine.GetSelectionSummary({0}), "1 object(s) selected\t1.00 MB");
    EXPECT_EQ(engine.GetRangeSummary({{0, 2}}), "2 object(s) selected\t3.00 GB");
}

} // namespace
