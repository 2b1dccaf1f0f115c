// The subkey list of the in-memory registry: a vector that also works at its front.
#include "platform/memory/front_vector.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace yx {
namespace {

// Counts every element it moves or copies: what shows that front work stays constant.
struct Counted {
    static inline std::size_t moves = 0;
    int value = 0;
    Counted() = default;
    explicit Counted(int v) : value(v) {}
    Counted(const Counted& other) : value(other.value) { ++moves; }
    Counted(Counted&& other) noexcept : value(other.value) { ++moves; }
    Counted& operator=(const Counted& other) {
        value = other.value;
        ++moves;
        return *this;
    }
    Counted& operator=(Counted&& other) noexcept {
        value = other.value;
        ++moves;
        return *this;
    }
};

TEST(FrontVectorTest, KeepsTheOrderADequeKeepsUnderAnyMixOfInsertsAndErases) {
    std::mt19937 random(7);
    FrontVector<int> list;
    std::deque<int> model;
    for (int step = 0; step < 20000; ++step) {
        const unsigned what = random() % 6;
        const std::size_t at = model.empty() ? 0 : random() % (model.size() + 1);
        if (what == 0 || model.empty()) {
            list.insert(list.begin(), step);
            model.push_front(step);
        } else if (what == 1) {
            list.push_back(step);
            model.push_back(step);
        } else if (what == 2) {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), step);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), step);
        } else if (what == 3 || what == 4) {
            list.erase(list.begin());
            model.pop_front();
        } else if (at < model.size()) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ASSERT_EQ(list.size(), model.size()) << "step " << step;
        ASSERT_EQ(list.empty(), model.empty());
        if (!model.empty()) {
            ASSERT_EQ(list.front(), model.front());
            ASSERT_EQ(list.back(), model.back());
            ASSERT_EQ(list[model.size() / 2], model[model.size() / 2]);
        }
    }
    EXPECT_TRUE(std::equal(list.begin(), list.end(), model.begin(), model.end()));
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
}

TEST(FrontVectorTest, WorkAtTheFrontGrowsLinearlyWithTheElements) {
    auto movesFor = [](int count) {
        FrontVector<Counted> list;
        Counted::moves = 0;
        for (int n = 0; n < count; ++n) {
            list.insert(list.begin(), Counted(n));
        }
        EXPECT_EQ(list.front().value, count - 1);
        EXPECT_EQ(list.back().value, 0);
        while (!list.empty()) {
            list.erase(list.begin());
        }
        return Counted::moves;
    };
    // A few moves per element at any size (room made ahead doubles), where a plain vector
    // would move half of what it holds for each.
    for (const int count : {1000, 10000}) {
        EXPECT_LE(movesFor(count), 8u * count) << count;
    }
}

}  // namespace
}  // namespace yx
