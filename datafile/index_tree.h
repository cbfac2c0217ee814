// The in-memory list of one key: record numbers in key order, kept in a
// counted B+tree so that inserting, removing and finding the position of an
// entry are logarithmic. Every leaf knows its parent and every record number
// knows its leaf, which gives the way back from a record number to its
// position. The tree itself never looks at keys: searches take a predicate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessera {

struct IndexTree {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr int kLeafMax = 128;
    static constexpr int kInnerMax = 64;

    struct Leaf {
        std::uint32_t parent = kNone;
        std::uint16_t n = 0;
        std::uint32_t rec[kLeafMax];
    };
    struct Inner {
        std::uint32_t parent = kNone;
        std::uint16_t n = 0;
        bool leafChildren = true;
        std::uint32_t child[kInnerMax];
        std::uint32_t count[kInnerMax];  // entries below each child
        std::uint32_t first[kInnerMax];  // first record number below each child
    };

    std::vector<Leaf> leaves;
    std::vector<std::uint32_t> freeLeaves;
    std::vector<Inner> inners;
    std::vector<std::uint32_t> freeInners;
    std::uint32_t root = kNone;
    bool rootIsLeaf = true;
    std::uint32_t total = 0;
    // The leaf that holds each record number, kNone when absent.
    std::vector<std::uint32_t> leafOf;

    void Clear();
    std::uint32_t Size() const { return total; }
    bool Contains(std::uint32_t rec) const {
        return rec < leafOf.size() && leafOf[rec] != kNone;
    }
    // Replaces the contents by the given order. Record numbers must be
    // distinct (the caller checks).
    void Build(const std::uint32_t* recs, std::size_t n);
    // The record number at a position (0-based); kNone when out of range.
    std::uint32_t At(std::uint32_t pos) const;
    // The position of a record number; kNone when absent.
    std::uint32_t PositionOf(std::uint32_t rec) const;
    // The entry just after (step 1) or before (step -1) rec when it lies in
    // the same leaf, which a walk finds without counting positions; kNone
    // otherwise.
    std::uint32_t NeighbourInLeaf(std::uint32_t rec, int step) const;
    // Inserts rec (not present) before the entry at pos (pos <= Size()).
    void InsertAt(std::uint32_t pos, std::uint32_t rec);
    // Removes rec; returns the position it had, kNone when absent.
    std::uint32_t Erase(std::uint32_t rec);
    // All entries in order.
    void Dump(std::vector<std::uint32_t>& out) const;
    // Structural checks (counts, parents, leaf map); for tests and verify.
    bool Check() const;

    // The number of leading entries for which before(rec) holds; before must
    // hold for a prefix of the list and fail for the rest.
    template <typename Before>
    std::uint32_t Partition(Before&& before) const {
        if (root == kNone) return 0;
        std::uint32_t offset = 0;
        std::uint32_t node = root;
        bool leaf = rootIsLeaf;
        while (!leaf) {
            const Inner& in = inners[node];
            // Largest j with before(first[j]).
            int lo = 0, hi = in.n;  // answer in [lo, hi): count of children whose first is before
            while (lo < hi) {
                int mid = lo + (hi - lo) / 2;
                if (before(in.first[mid]))
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo == 0) return offset;
            int j = lo - 1;
            for (int i = 0; i < j; ++i) offset += in.count[i];
            leaf = in.leafChildren;
            node = in.child[j];
        }
        const Leaf& lf = leaves[node];
        int lo = 0, hi = lf.n;
        while (lo < hi) {
            int mid = lo + (hi - lo) / 2;
            if (before(lf.rec[mid]))
                lo = mid + 1;
            else
                hi = mid;
        }
        return offset + static_cast<std::uint32_t>(lo);
    }

private:
    std::uint32_t NewLeaf();
    std::uint32_t NewInner();
    int SlotInParent(std::uint32_t parent, std::uint32_t child) const;
    void SetFirstUpward(std::uint32_t node, bool isLeaf, std::uint32_t rec);
    void AddToPath(std::uint32_t node, bool isLeaf, std::int32_t delta);
    void InsertChild(std::uint32_t parent, int slot, std::uint32_t child, bool childIsLeaf,
                     std::uint32_t count, std::uint32_t first);
    void SplitInner(std::uint32_t node);
    void RemoveChild(std::uint32_t parent, int slot);
    std::uint32_t SubtreeCount(std::uint32_t node, bool isLeaf) const;
    std::uint32_t SubtreeFirst(std::uint32_t node, bool isLeaf) const;
    bool CheckNode(std::uint32_t node, bool isLeaf, std::uint32_t parent, std::uint32_t* count,
                   std::uint32_t* first, int depth, int* leafDepth) const;
};

}  // namespace tessera
