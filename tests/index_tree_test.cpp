// The counted tree against a plain vector doing the same inserts and removals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "datafile/index_tree.h"

namespace tessera {
namespace {

// The tree's own Check runs first, then its size and its full in-order dump are compared with the
// model.
void ExpectSame(const IndexTree& t, const std::vector<std::uint32_t>& model) {
    ASSERT_TRUE(t.Check());
    ASSERT_EQ(t.Size(), model.size());
    std::vector<std::uint32_t> dump;
    t.Dump(dump);
    ASSERT_EQ(dump, model);
}

// Rounds 0 and 1 take 3000 steps and rounds 2 and 3 take 40000; round 1 only appends, and round 3
// inserts 45% of the time rather than 70%, so the tree also shrinks.
TEST(IndexTree, RandomInsertsAndErasesMatchAFlatList) {
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round) {
        IndexTree t;
        std::vector<std::uint32_t> model;
        std::vector<std::uint32_t> freeNums;
        std::uint32_t next = 0;
        int steps = round < 2 ? 3000 : 40000;
        for (int i = 0; i < steps; ++i) {
            bool insert = model.empty() || rng() % 100 < (round == 3 ? 45 : 70);
            if (insert) {
                std::uint32_t rec;
                // Half the time a freed number is reused, so a record can come back after its
                // erase; the model still holds each number at most once.
                if (!freeNums.empty() && rng() % 2) {
                    rec = freeNums.back();
                    freeNums.pop_back();
                } else {
                    rec = next++;
                }
                // The position ranges over 0 to size inclusive, so a draw equal to the size
                // appends at the end.
                std::uint32_t pos = static_cast<std::uint32_t>(rng() % (model.size() + 1));
                if (round == 1) pos = static_cast<std::uint32_t>(model.size());  // appends
                t.InsertAt(pos, rec);
                model.insert(model.begin() + pos, rec);
            } else {
                std::uint32_t pos = static_cast<std::uint32_t>(rng() % model.size());
                std::uint32_t rec = model[pos];
                ASSERT_EQ(t.PositionOf(rec), pos);
                // Erase answers the position the record held before removal, which must match the
                // model's index.
                ASSERT_EQ(t.Erase(rec), pos);
                model.erase(model.begin() + pos);
                freeNums.push_back(rec);
            }
            // The full dump is linear, so it runs only every 997 steps; single lookups are checked
            // on every step.
            if (i % 997 == 0) ExpectSame(t, model);
            if (!model.empty()) {
                std::uint32_t p = static_cast<std::uint32_t>(rng() % model.size());
                ASSERT_EQ(t.At(p), model[p]);
                ASSERT_EQ(t.PositionOf(model[p]), p);
                // A step of a walk: the neighbour when it shares the leaf.
                for (int step : {1, -1}) {
                    // A neighbour that is off either end or in another leaf comes back as kNone,
                    // which leafOf confirms.
                    std::uint32_t n = t.NeighbourInLeaf(model[p], step);
                    std::int64_t q = std::int64_t(p) + step;
                    if (n != IndexTree::kNone) {
                        ASSERT_TRUE(q >= 0 && q < std::int64_t(model.size()));
                        ASSERT_EQ(n, model[static_cast<std::size_t>(q)]);
                    } else {
                        ASSERT_TRUE(q < 0 || q >= std::int64_t(model.size()) ||
                                    t.leafOf[model[static_cast<std::size_t>(q)]] != t.leafOf[model[p]]);
                    }
                }
            }
        }
        ExpectSame(t, model);
        // Drain completely: the tree must end empty and usable.
        while (!model.empty()) {
            std::uint32_t rec = model[rng() % model.size()];
            t.Erase(rec);
            model.erase(std::find(model.begin(), model.end(), rec));
        }
        ExpectSame(t, model);
        // After a full drain the tree must still accept an insert.
        t.InsertAt(0, 5);
        model.push_back(5);
        ExpectSame(t, model);
    }
}

// Partition gives the count of leading records the predicate holds for; for key 500 that is 1500
// and 1503, and for key 3333 both bounds clamp at 10000.
TEST(IndexTree, BuildThenPartitionFindsBoundaries) {
    // Record numbers whose "key" is rec / 3: equal runs of three.
    std::vector<std::uint32_t> recs(10000);
    for (std::uint32_t i = 0; i < recs.size(); ++i) recs[i] = i;
    IndexTree t;
    t.Build(recs.data(), recs.size());
    ASSERT_TRUE(t.Check());
    for (std::uint32_t key : {0u, 1u, 500u, 3332u, 3333u, 4000u}) {
        std::uint32_t lower = t.Partition([&](std::uint32_t r) { return r / 3 < key; });
        std::uint32_t upper = t.Partition([&](std::uint32_t r) { return r / 3 <= key; });
        EXPECT_EQ(lower, std::min<std::uint32_t>(key * 3, 10000));
        EXPECT_EQ(upper, std::min<std::uint32_t>(key * 3 + 3, 10000));
    }
    // Inserting into a built tree keeps it sound.
    t.InsertAt(0, 20000);
    // Inserting at Size appends, so the record ends up at the last position.
    t.InsertAt(t.Size(), 20001);
    t.InsertAt(5000, 20002);
    ASSERT_TRUE(t.Check());
    EXPECT_EQ(t.At(0), 20000u);
    EXPECT_EQ(t.At(5000), 20002u);
    EXPECT_EQ(t.PositionOf(20001), t.Size() - 1);
    // Reading past the end and asking for an absent record both answer kNone.
    EXPECT_EQ(t.At(t.Size()), IndexTree::kNone);
    EXPECT_EQ(t.PositionOf(30000), IndexTree::kNone);
}

}  // namespace
}  // namespace tessera
