// The data of a registry value: bytes kept in the object itself while they fit, on the heap
// beyond.
#include "platform/memory/value_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace yx {
namespace {

// Draws one number from the generator for each byte and keeps its low eight bits, so the bytes
// depend only on the seed and the calls made before.
std::vector<std::uint8_t> Bytes(std::mt19937& random, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Every step crosses the border between the inline bytes and the heap sooner or later, in
// both directions; a vector beside it says what the bytes must be.
TEST(ValueBytesTest, HoldsWhatAVectorHoldsUnderAnyMixOfChanges) {
    // The fixed seed makes each run take the same steps, so the step number in a failure's trace
    // is enough to find it again.
    std::mt19937 random(11);
    ValueBytes bytes;
    std::vector<std::uint8_t> model;
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(step);
        switch (random() % 9) {
            case 0: {
                model = Bytes(random, random() % 40);
                bytes.assign(model.data(), model.data() + model.size());
                break;
            }
            case 1: {  // a part of its own bytes
                // The two zero checks avoid a remainder by zero. With 5 bytes and from 2, to lies
                // in 2..4, so the range may be empty but stays inside.
                const std::size_t from = model.empty() ? 0 : random() % model.size();
                const std::size_t to =
                    from + (model.size() == from ? 0 : random() % (model.size() - from));
                // The source lies in the very bytes being overwritten, so assign must cope with
                // overlap. The model builds a new vector, since a vector may not assign from its
                // own range.
                bytes.assign(bytes.data() + from, bytes.data() + to);
                model = std::vector<std::uint8_t>(model.begin() + from, model.begin() + to);
                break;
            }
            case 2: {
                const auto byte = static_cast<std::uint8_t>(random());
                bytes.push_back(byte);
                model.push_back(byte);
                break;
            }
            case 3: {
                const std::size_t size = random() % 30;
                // Bytes gained by growing must be zero, as the vector's are.
                bytes.resize(size);
                model.resize(size);
                break;
            }
            case 4:
                bytes.clear();
                model.clear();
                break;
            case 5:
                // The model stays as it is: only the storage may change, not the bytes.
                bytes.shrink_to_fit();
                break;
            case 6: {
                const ValueBytes copy = bytes;
                bytes = copy;
                EXPECT_TRUE(copy == bytes);
                break;
            }
            case 7: {
                ValueBytes moved = std::move(bytes);
                EXPECT_TRUE(bytes.empty());
                bytes = std::move(moved);
                break;
            }
            case 8: {
                model = Bytes(random, random() % 40);
                bytes = model;
                break;
            }
        }
        ASSERT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), model);
        ASSERT_EQ(bytes.size(), model.size());
    }
}

TEST(ValueBytesTest, EqualBytesCompareEqualWhereverTheyAreKept) {
    const std::vector<std::uint8_t> four{1, 2, 3, 4};
    ValueBytes onHeap;
    // Four bytes in room for 64 differ in capacity from the other operand, so equality must go by
    // the bytes alone.
    onHeap.reserve(64);
    onHeap.assign(four.data(), four.data() + four.size());
    EXPECT_TRUE(onHeap == ValueBytes({1, 2, 3, 4}));
    EXPECT_FALSE(onHeap == ValueBytes({1, 2, 3}));
    EXPECT_FALSE(onHeap == ValueBytes({1, 2, 3, 5}));
    EXPECT_TRUE(ValueBytes() == ValueBytes(four.data(), four.data()));
}

}  // namespace
}  // namespace yx
