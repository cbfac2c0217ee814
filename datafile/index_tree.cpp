/*
 * Implements the counted B+tree for one key's record list. Nodes live in two vectors addressed by
 * index, and freed indices are kept on free lists for reuse. For each child, an inner node stores
 * the number of entries below it and the first record number below it, and leafOf maps each record
 * number back to its leaf. Build bulk-loads a list, while InsertAt and Erase change one entry at a
 * time; they keep counts current through AddToPath and first entries through SetFirstUpward,
 * splitting full nodes upward and dropping empty ones. Nodes are never merged, so a leaf may hold
 * anywhere from one entry to kLeafMax.
 */
#include "datafile/index_tree.h"

#include <algorithm>
#include <cstring>

namespace tessera {

// Returns the tree to the empty state, which every other method recognises by root being kNone.
void IndexTree::Clear() {
    leaves.clear();
    freeLeaves.clear();
    inners.clear();
    freeInners.clear();
    root = kNone;
    rootIsLeaf = true;
    total = 0;
    leafOf.clear();
}

// A reused leaf gets its parent and count reset but keeps stale record slots, which are only read
// up to n. Appending may reallocate leaves, so callers take references into it only after this
// call.
std::uint32_t IndexTree::NewLeaf() {
    if (!freeLeaves.empty()) {
        std::uint32_t i = freeLeaves.back();
        freeLeaves.pop_back();
        leaves[i].parent = kNone;
        leaves[i].n = 0;
        return i;
    }
    leaves.emplace_back();
    return static_cast<std::uint32_t>(leaves.size() - 1);
}

// A reused inner node keeps its old leafChildren flag, and every caller sets that flag before use.
// Appending may reallocate inners, so references are taken only after this call.
std::uint32_t IndexTree::NewInner() {
    if (!freeInners.empty()) {
        std::uint32_t i = freeInners.back();
        freeInners.pop_back();
        inners[i].parent = kNone;
        inners[i].n = 0;
        return i;
    }
    inners.emplace_back();
    return static_cast<std::uint32_t>(inners.size() - 1);
}

// Scans the parent's children in order and returns -1 when child is not among them.
int IndexTree::SlotInParent(std::uint32_t parent, std::uint32_t child) const {
    const Inner& in = inners[parent];
    for (int i = 0; i < in.n; ++i)
        if (in.child[i] == child) return i;
    return -1;
}

void IndexTree::Build(const std::uint32_t* recs, std::size_t n) {
    Clear();
    if (n == 0) return;
    std::uint32_t maxRec = *std::max_element(recs, recs + n);
    // leafOf is sized to the largest record number plus one, so its length follows the largest
    // number, not the entry count.
    leafOf.assign(static_cast<std::size_t>(maxRec) + 1, kNone);
    total = static_cast<std::uint32_t>(n);

    struct Item {
        std::uint32_t node, count, first;
    };
    std::vector<Item> level;
    // Leaves are filled to three quarters of kLeafMax, 96 entries, which leaves room for inserts
    // before the first split. Example: n = 200 gives 3 leaves holding 67, 67 and 66 entries,
    // because the remainder is spread over the first leaves.
    const std::size_t leafFill = kLeafMax * 3 / 4;
    std::size_t leafCount = (n + leafFill - 1) / leafFill;
    leaves.reserve(leafCount);
    std::size_t at = 0;
    for (std::size_t i = 0; i < leafCount; ++i) {
        std::size_t take = n / leafCount + (i < n % leafCount ? 1 : 0);
        std::uint32_t l = NewLeaf();
        Leaf& lf = leaves[l];
        lf.n = static_cast<std::uint16_t>(take);
        std::memcpy(lf.rec, recs + at, take * sizeof(std::uint32_t));
        for (std::size_t k = 0; k < take; ++k) leafOf[recs[at + k]] = l;
        level.push_back({l, static_cast<std::uint32_t>(take), recs[at]});
        at += take;
    }
    // Each pass groups the current level under new inner nodes filled to 48 children until a
    // single node remains. leafLevel tells whether the items being grouped are leaves, which
    // decides which parent field gets set.
    bool leafLevel = true;
    const std::size_t innerFill = kInnerMax * 3 / 4;
    while (level.size() > 1) {
        std::size_t groups = (level.size() + innerFill - 1) / innerFill;
        std::vector<Item> up;
        std::size_t pos = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            std::size_t take = level.size() / groups + (g < level.size() % groups ? 1 : 0);
            std::uint32_t p = NewInner();
            Inner& in = inners[p];
            in.leafChildren = leafLevel;
            in.n = static_cast<std::uint16_t>(take);
            std::uint32_t sum = 0;
            for (std::size_t k = 0; k < take; ++k) {
                const Item& it = level[pos + k];
                in.child[k] = it.node;
                in.count[k] = it.count;
                in.first[k] = it.first;
                sum += it.count;
                if (leafLevel)
                    leaves[it.node].parent = p;
                else
                    inners[it.node].parent = p;
            }
            up.push_back({p, sum, level[pos].first});
            pos += take;
        }
        level.swap(up);
        leafLevel = false;
    }
    // When one leaf held everything, the loop never ran and that leaf is the root.
    root = level[0].node;
    rootIsLeaf = leafLevel;
}

// Descends by subtracting the counts of the children it passes over; the last child takes whatever
// remains. Example: counts 96, 96, 8 and pos 100 pick the second child with pos 4.
std::uint32_t IndexTree::At(std::uint32_t pos) const {
    if (pos >= total || root == kNone) return kNone;
    std::uint32_t node = root;
    bool leaf = rootIsLeaf;
    while (!leaf) {
        const Inner& in = inners[node];
        int i = 0;
        while (i < in.n - 1 && pos >= in.count[i]) {
            pos -= in.count[i];
            ++i;
        }
        leaf = in.leafChildren;
        node = in.child[i];
    }
    const Leaf& lf = leaves[node];
    return pos < lf.n ? lf.rec[pos] : kNone;
}

// Finds rec's offset inside its leaf, then climbs to the root, adding at each level the counts of
// the siblings that come before the node on the path.
std::uint32_t IndexTree::PositionOf(std::uint32_t rec) const {
    if (!Contains(rec)) return kNone;
    std::uint32_t l = leafOf[rec];
    const Leaf& lf = leaves[l];
    std::uint32_t pos = 0;
    while (pos < lf.n && lf.rec[pos] != rec) ++pos;
    if (pos == lf.n) return kNone;
    std::uint32_t child = l;
    std::uint32_t p = lf.parent;
    while (p != kNone) {
        const Inner& in = inners[p];
        int s = SlotInParent(p, child);
        for (int i = 0; i < s; ++i) pos += in.count[i];
        child = p;
        p = in.parent;
    }
    return pos;
}

// Looks only inside rec's own leaf, so the first entry of a leaf gets no previous neighbour here
// even when the leaf before it has entries.
std::uint32_t IndexTree::NeighbourInLeaf(std::uint32_t rec, int step) const {
    if (!Contains(rec)) return kNone;
    const Leaf& lf = leaves[leafOf[rec]];
    int pos = 0;
    while (pos < lf.n && lf.rec[pos] != rec) ++pos;
    int next = pos + step;
    if (pos == lf.n || next < 0 || next >= lf.n) return kNone;
    return lf.rec[next];
}

// Adjusts the count that each ancestor keeps for the path through node; the sum is taken in 64
// bits so that a negative delta subtracts correctly.
void IndexTree::AddToPath(std::uint32_t node, bool isLeaf, std::int32_t delta) {
    std::uint32_t child = node;
    std::uint32_t p = isLeaf ? leaves[node].parent : inners[node].parent;
    while (p != kNone) {
        int s = SlotInParent(p, child);
        inners[p].count[s] = static_cast<std::uint32_t>(static_cast<std::int64_t>(inners[p].count[s]) + delta);
        child = p;
        p = inners[p].parent;
    }
}

// Records rec as node's first entry in its parent, and keeps climbing only while node is its
// parent's first child, because only then does the ancestor's first entry change.
void IndexTree::SetFirstUpward(std::uint32_t node, bool isLeaf, std::uint32_t rec) {
    std::uint32_t child = node;
    std::uint32_t p = isLeaf ? leaves[node].parent : inners[node].parent;
    while (p != kNone) {
        int s = SlotInParent(p, child);
        inners[p].first[s] = rec;
        if (s != 0) break;
        child = p;
        p = inners[p].parent;
    }
}

// For an inner node, the number of entries below it is the sum of its per-child counts.
std::uint32_t IndexTree::SubtreeCount(std::uint32_t node, bool isLeaf) const {
    if (isLeaf) return leaves[node].n;
    std::uint32_t sum = 0;
    const Inner& in = inners[node];
    for (int i = 0; i < in.n; ++i) sum += in.count[i];
    return sum;
}

std::uint32_t IndexTree::SubtreeFirst(std::uint32_t node, bool isLeaf) const {
    if (isLeaf) return leaves[node].n ? leaves[node].rec[0] : kNone;
    return inners[node].n ? inners[node].first[0] : kNone;
}

// The counts of parent's ancestors already include the new entries, because InsertAt applied
// AddToPath before splitting, so this method only sets the slots of the nodes it creates or
// splits.
void IndexTree::InsertChild(std::uint32_t parent, int slot, std::uint32_t child, bool childIsLeaf,
                            std::uint32_t count, std::uint32_t first) {
    auto rawInsert = [&](std::uint32_t p, int s) {
        Inner& in = inners[p];
        for (int i = in.n; i > s; --i) {
            in.child[i] = in.child[i - 1];
            in.count[i] = in.count[i - 1];
            in.first[i] = in.first[i - 1];
        }
        in.child[s] = child;
        in.count[s] = count;
        in.first[s] = first;
        ++in.n;
        if (childIsLeaf)
            leaves[child].parent = p;
        else
            inners[child].parent = p;
    };
    // When there is room, this is a plain shift; inserting at slot 0 changes parent's first entry,
    // so the ancestors are updated too.
    if (inners[parent].n < kInnerMax) {
        rawInsert(parent, slot);
        if (slot == 0) SetFirstUpward(parent, false, first);
        return;
    }
    // Split the full parent: q takes the upper half.
    std::uint32_t q = NewInner();
    // half is 32: parent keeps children 0 to 31 and q takes the rest, which is 32 children for a
    // full node.
    const int half = kInnerMax / 2;
    {
        Inner& pin = inners[parent];
        Inner& qin = inners[q];
        qin.leafChildren = pin.leafChildren;
        qin.n = static_cast<std::uint16_t>(pin.n - half);
        for (int i = half; i < pin.n; ++i) {
            qin.child[i - half] = pin.child[i];
            qin.count[i - half] = pin.count[i];
            qin.first[i - half] = pin.first[i];
            if (pin.leafChildren)
                leaves[pin.child[i]].parent = q;
            else
                inners[pin.child[i]].parent = q;
        }
        pin.n = half;
    }
    // A slot up to and including half goes into parent, where slot half means appending at the
    // end; a later slot goes into q at slot minus half. Example: slot 40 becomes slot 8 of q.
    std::uint32_t target = slot <= half ? parent : q;
    int tslot = slot <= half ? slot : slot - half;
    rawInsert(target, tslot);
    std::uint32_t sumP = SubtreeCount(parent, false);
    std::uint32_t sumQ = SubtreeCount(q, false);
    std::uint32_t g = inners[parent].parent;
    // Splitting the root grows the tree by one level, with a new root over parent and q.
    if (g == kNone) {
        std::uint32_t r = NewInner();
        Inner& rin = inners[r];
        rin.leafChildren = false;
        rin.n = 2;
        rin.child[0] = parent;
        rin.count[0] = sumP;
        rin.first[0] = inners[parent].first[0];
        rin.child[1] = q;
        rin.count[1] = sumQ;
        rin.first[1] = inners[q].first[0];
        inners[parent].parent = r;
        inners[q].parent = r;
        root = r;
        rootIsLeaf = false;
        return;
    }
    int s = SlotInParent(g, parent);
    // parent's slot in g now counts only what parent kept; the moved entries are counted again in
    // q's new slot, so g's total stays unchanged.
    inners[g].count[s] = sumP;
    // Only an insert at parent's slot 0 can change parent's first entry; q's first entry is passed
    // on with its new slot.
    if (target == parent && tslot == 0) SetFirstUpward(parent, false, inners[parent].first[0]);
    InsertChild(g, s + 1, q, false, sumQ, inners[q].first[0]);
}

void IndexTree::InsertAt(std::uint32_t pos, std::uint32_t rec) {
    // leafOf grows to reach rec, and a position past the end is clamped so the entry is appended.
    if (rec >= leafOf.size()) leafOf.resize(static_cast<std::size_t>(rec) + 1, kNone);
    if (pos > total) pos = total;
    // An empty tree becomes a single leaf that is also the root.
    if (root == kNone) {
        std::uint32_t l = NewLeaf();
        leaves[l].n = 1;
        leaves[l].rec[0] = rec;
        leafOf[rec] = l;
        root = l;
        rootIsLeaf = true;
        total = 1;
        return;
    }
    std::uint32_t node = root;
    bool leaf = rootIsLeaf;
    while (!leaf) {
        const Inner& in = inners[node];
        int i = 0;
        // The strict comparison keeps a position equal to a child's count inside that child, so
        // appending at a boundary extends the left child without changing the right child's first
        // entry. Example: counts 96, 96 and pos 96 land at offset 96 of the first child.
        while (i < in.n - 1 && pos > in.count[i]) {
            pos -= in.count[i];
            ++i;
        }
        leaf = in.leafChildren;
        node = in.child[i];
    }
    std::uint32_t l = node;
    std::uint32_t o = pos;
    // Counts along the path are raised before any split, and InsertChild relies on that.
    ++total;
    AddToPath(l, true, +1);
    if (leaves[l].n < kLeafMax) {
        Leaf& lf = leaves[l];
        std::memmove(lf.rec + o + 1, lf.rec + o, (lf.n - o) * sizeof(std::uint32_t));
        lf.rec[o] = rec;
        ++lf.n;
        leafOf[rec] = l;
        if (o == 0) SetFirstUpward(l, true, rec);
        return;
    }
    // For a full leaf, the new leaf r takes the upper 64 entries and their leafOf entries are
    // moved to r; rec then goes into whichever half holds offset o. Example: o = 100 goes into r
    // at offset 36.
    std::uint32_t r = NewLeaf();
    const int half = kLeafMax / 2;
    {
        Leaf& lf = leaves[l];
        Leaf& rf = leaves[r];
        rf.n = static_cast<std::uint16_t>(lf.n - half);
        std::memcpy(rf.rec, lf.rec + half, rf.n * sizeof(std::uint32_t));
        lf.n = half;
        for (int i = 0; i < rf.n; ++i) leafOf[rf.rec[i]] = r;
        std::uint32_t t = o <= static_cast<std::uint32_t>(half) ? l : r;
        std::uint32_t to = t == l ? o : o - half;
        Leaf& tf = leaves[t];
        std::memmove(tf.rec + to + 1, tf.rec + to, (tf.n - to) * sizeof(std::uint32_t));
        tf.rec[to] = rec;
        ++tf.n;
        leafOf[rec] = t;
    }
    std::uint32_t p = leaves[l].parent;
    // A leaf root that splits gets a new inner root over both halves.
    if (p == kNone) {
        std::uint32_t nr = NewInner();
        Inner& rin = inners[nr];
        rin.leafChildren = true;
        rin.n = 2;
        rin.child[0] = l;
        rin.count[0] = leaves[l].n;
        rin.first[0] = leaves[l].rec[0];
        rin.child[1] = r;
        rin.count[1] = leaves[r].n;
        rin.first[1] = leaves[r].rec[0];
        leaves[l].parent = nr;
        leaves[r].parent = nr;
        root = nr;
        rootIsLeaf = false;
        return;
    }
    int s = SlotInParent(p, l);
    // AddToPath raised the parent's count for l, but l has since lost its upper half, so the slot
    // is reset to l's size; r's entries are counted by r's new slot.
    inners[p].count[s] = leaves[l].n;
    if (o == 0) SetFirstUpward(l, true, rec);
    InsertChild(p, s + 1, r, true, leaves[r].n, leaves[r].rec[0]);
}

// Removes a slot. An inner node left empty is freed and removed from its own parent in turn, and
// an emptied root leaves the tree empty.
void IndexTree::RemoveChild(std::uint32_t parent, int slot) {
    Inner& in = inners[parent];
    for (int i = slot; i + 1 < in.n; ++i) {
        in.child[i] = in.child[i + 1];
        in.count[i] = in.count[i + 1];
        in.first[i] = in.first[i + 1];
    }
    --in.n;
    if (in.n == 0) {
        std::uint32_t g = in.parent;
        freeInners.push_back(parent);
        if (g == kNone) {
            root = kNone;
            rootIsLeaf = true;
            return;
        }
        RemoveChild(g, SlotInParent(g, parent));
        return;
    }
    // Removing slot 0 changes parent's first entry, so the ancestors are updated.
    if (slot == 0) SetFirstUpward(parent, false, in.first[0]);
}

std::uint32_t IndexTree::Erase(std::uint32_t rec) {
    // PositionOf both confirms that rec is present and gives the position to return, so it must
    // run before the entry is removed.
    std::uint32_t pos = PositionOf(rec);
    if (pos == kNone) return kNone;
    std::uint32_t l = leafOf[rec];
    Leaf& lf = leaves[l];
    std::uint32_t o = 0;
    while (lf.rec[o] != rec) ++o;
    std::memmove(lf.rec + o, lf.rec + o + 1, (lf.n - o - 1) * sizeof(std::uint32_t));
    --lf.n;
    leafOf[rec] = kNone;
    --total;
    // Ancestors' counts drop before an emptied leaf is unlinked, so the slot removed from the
    // parent already counts zero.
    AddToPath(l, true, -1);
    if (leaves[l].n == 0) {
        std::uint32_t p = leaves[l].parent;
        freeLeaves.push_back(l);
        if (p == kNone) {
            root = kNone;
            rootIsLeaf = true;
        } else {
            RemoveChild(p, SlotInParent(p, l));
        }
    } else if (o == 0) {
        SetFirstUpward(l, true, leaves[l].rec[0]);
    }
    // A root with a single child gives way to that child.
    while (root != kNone && !rootIsLeaf && inners[root].n == 1) {
        std::uint32_t old = root;
        bool leafKid = inners[old].leafChildren;
        root = inners[old].child[0];
        rootIsLeaf = leafKid;
        if (leafKid)
            leaves[root].parent = kNone;
        else
            inners[root].parent = kNone;
        freeInners.push_back(old);
    }
    return pos;
}

// A leaf root is copied directly. Otherwise the method walks the inner nodes depth first with an
// explicit stack of (node, next child) frames and appends each leaf's entries in order.
void IndexTree::Dump(std::vector<std::uint32_t>& out) const {
    out.clear();
    out.reserve(total);
    if (root == kNone) return;
    struct Frame {
        std::uint32_t node;
        int next;
    };
    if (rootIsLeaf) {
        const Leaf& lf = leaves[root];
        out.insert(out.end(), lf.rec, lf.rec + lf.n);
        return;
    }
    std::vector<Frame> stack{{root, 0}};
    while (!stack.empty()) {
        Frame& fr = stack.back();
        const Inner& in = inners[fr.node];
        if (fr.next >= in.n) {
            stack.pop_back();
            continue;
        }
        std::uint32_t c = in.child[fr.next++];
        if (in.leafChildren) {
            const Leaf& lf = leaves[c];
            out.insert(out.end(), lf.rec, lf.rec + lf.n);
        } else {
            stack.push_back({c, 0});
        }
    }
}

// Checks a subtree recursively: parent links, non-empty nodes within capacity, leafOf pointing
// back at each leaf, every leaf at the same depth as the first leaf met, and each stored count and
// first entry matching what the child reports.
bool IndexTree::CheckNode(std::uint32_t node, bool isLeaf, std::uint32_t parent,
                          std::uint32_t* count, std::uint32_t* first, int depth,
                          int* leafDepth) const {
    if (isLeaf) {
        if (node >= leaves.size()) return false;
        const Leaf& lf = leaves[node];
        if (lf.parent != parent || lf.n == 0 || lf.n > kLeafMax) return false;
        for (int i = 0; i < lf.n; ++i)
            if (lf.rec[i] >= leafOf.size() || leafOf[lf.rec[i]] != node) return false;
        if (*leafDepth < 0) *leafDepth = depth;
        if (*leafDepth != depth) return false;
        *count = lf.n;
        *first = lf.rec[0];
        return true;
    }
    if (node >= inners.size()) return false;
    const Inner& in = inners[node];
    if (in.parent != parent || in.n == 0 || in.n > kInnerMax) return false;
    std::uint32_t sum = 0;
    for (int i = 0; i < in.n; ++i) {
        std::uint32_t c = 0, f = 0;
        if (!CheckNode(in.child[i], in.leafChildren, node, &c, &f, depth + 1, leafDepth))
            return false;
        if (c != in.count[i] || f != in.first[i]) return false;
        sum += c;
    }
    *count = sum;
    *first = in.first[0];
    return true;
}

// leafOf must map exactly total record numbers and the root's subtree must hold total entries; an
// empty tree is valid only when total is zero.
bool IndexTree::Check() const {
    std::size_t mapped = 0;
    for (std::uint32_t l : leafOf)
        if (l != kNone) ++mapped;
    if (mapped != total) return false;
    if (root == kNone) return total == 0;
    std::uint32_t c = 0, f = 0;
    int leafDepth = -1;
    if (!CheckNode(root, rootIsLeaf, kNone, &c, &f, 0, &leafDepth)) return false;
    return c == total;
}

}  // namespace tessera
