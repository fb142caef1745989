#include "search/NamePass.h"

#include <gtest/gtest.h>

namespace {
std::vector<CListingPattern> Slots(std::initializer_list<const char*> patterns) {
    std::vector<CListingPattern> slots;
    for (const char* pattern : patterns)
        slots.emplace_back(pattern);
    return slots;
}
} // namespace

TEST(NamePass, SlotBySlotEachEntryOnceAtItsFirstMatchingSlot) {
    const std::vector<std::string_view> names = {"a.txt", "B1", "c.iso", "b2.txt", "d"};
    std::atomic<int> bStop{0};
    std::vector<std::size_t> taken;
    ASSERT_TRUE(TakeNameMatches(Slots({"b*", "*.txt", "*.*"}), names, bStop, taken));
    EXPECT_EQ(taken, (std::vector<std::size_t>{1, 3, 0, 2, 4}));
    ASSERT_TRUE(TakeNameMatches(Slots({"*.iso", "*.iso"}), names, bStop, taken));
    EXPECT_EQ(taken, (std::vector<std::size_t>{2}));
}

TEST(NamePass, AStopEndsThePass) {
    const std::vector<std::string_view> names = {"a", "b"};
    std::atomic<int> bStop{1};
    std::vector<std::size_t> taken = {7};
    EXPECT_FALSE(TakeNameMatches(Slots({"*"}), names, bStop, taken));
    EXPECT_TRUE(taken.empty());
}
