// Lists of numbers converted beside the reading: every list comes back in
// its order with its own values or its failure, whether a worker thread
// took it or the reader's thread did, and lists never asked for are dropped
// without waiting on anything.
#include "luminaire/number_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace luminaire {
namespace {

TEST(NumberLists, EveryListComesBackInItsOrder)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 2000; ++i) {
        std::string t;
        for (int k = 0; k < 50; ++k) t += std::to_string(i) + "." + std::to_string(k % 10) + " ";
        texts.push_back(i % 500 == 7 ? t + "x" : t);
    }
    NumberLists lists;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string scratch = texts[i];
        // Every other list is handed over in a buffer that is gone right after.
        lists.Add(i % 2 ? std::string_view(texts[i]) : std::string_view(scratch), i % 2 == 0, i);
    }
    size_t index = 0;
    for (const NumberLists::List& list : lists.All()) {
        ASSERT_EQ(list.key, index);
        if (index % 500 == 7) {
            EXPECT_EQ(list.result, E_FAIL);
        } else {
            ASSERT_EQ(list.result, S_OK);
            ASSERT_EQ(list.values.size(), 50u);
            EXPECT_EQ(list.values[3], static_cast<double>(index) + 0.3);
        }
        ++index;
    }
    EXPECT_EQ(index, texts.size());
}

TEST(NumberLists, ListsNeverAskedForAreDropped)
{
    const std::string text(100000, '1');
    NumberLists lists;
    for (int i = 0; i < 100; ++i) lists.Add(text, false, 0);
}

}  // namespace
}  // namespace luminaire
