#pragma once
// ABList<T>: a doubly linked list that owns its nodes and the items they hold. Readers walk it through
// the public links (Head, Tail, Next, Prev) and move Current as their cursor; no operation touches
// Current. Whoever unlinks a node (Remove, Clear) deletes the node and its item.
// Count is atomic so that a timer on another thread may read it while the owner appends.
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ablist {

// Fixed-size blocks carved from large slabs and recycled through a free list. Keeping a list's nodes
// close together in memory lets the sort walk a million links without a cache miss per node (the
// records, pooled the same way, lie apart from the path buffers). Thread-safe; slabs are never given back.
class NodePool
{
public:
    // Blocks are rounded up to `align` only (a 24-byte node takes 24 bytes, not a heap block's 32).
    explicit NodePool(std::size_t blockSize, std::size_t align = alignof(std::max_align_t))
        : blockSize_((blockSize + align - 1) / align * align)
    {
    }

    void* Allocate()
    {
        std::lock_guard lock(mutex_);
        if (free_) {
            void* block = free_;
            free_ = *static_cast<void**>(free_);
            return block;
        }
        if (slabs_.empty() || used_ == kBlocksPerSlab) {
            slabs_.push_back(
                std::make_unique_for_overwrite<std::byte[]>(blockSize_ * kBlocksPerSlab)); // pages count once used
            used_ = 0;
        }
        return slabs_.back().get() + blockSize_ * used_++;
    }

    void Release(void* block)
    {
        if (!block)
            return;
        std::lock_guard lock(mutex_);
        *static_cast<void**>(block) = free_;
        free_ = block;
    }

private:
    static constexpr std::size_t kBlocksPerSlab = 4096;
    const std::size_t blockSize_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<std::byte[]>> slabs_;
    std::size_t used_ = 0;
    void* free_ = nullptr;
};

} // namespace ablist

template <typename T> struct ABListNode
{
    T* Item = nullptr; // owned
    ABListNode* Next = nullptr;
    ABListNode* Prev = nullptr;

    static void* operator new(std::size_t) { return Pool().Allocate(); }
    static void operator delete(void* block) { Pool().Release(block); }

private:
    // Never destroyed: a worker thread may still unlink nodes while the process ends (closing the
    // window during a scan), and its nodes must not be freed under it by static destruction.
    static ablist::NodePool& Pool()
    {
        static ablist::NodePool* const pool = new ablist::NodePool(sizeof(ABListNode), alignof(ABListNode));
        return *pool;
    }
};

template <typename T> class ABList
{
public:
    using Node = ABListNode<T>;

    Node* Head = nullptr;
    Node* Current = nullptr;
    Node* Tail = nullptr;
    std::atomic<std::int32_t> Count{0};

    ABList() = default;
    ABList(const ABList&) = delete;
    ABList& operator=(const ABList&) = delete;
    ~ABList() { Clear(); }

    // Adds a node holding item at the end and takes ownership of item.
    void Append(T* item)
    {
        Node* node = new Node{item, nullptr, Tail};
        if (!Head)
            Head = node;
        if (Tail)
            Tail->Next = node;
        Tail = node;
        Count.store(Count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    // Unlinks node and deletes it with its item (an open handle in the item is not closed).
    void Remove(Node* node)
    {
        if (node->Prev)
            node->Prev->Next = node->Next;
        else
            Head = node->Next;
        if (node->Next)
            node->Next->Prev = node->Prev;
        else
            Tail = node->Prev;
        delete node->Item;
        delete node;
        Count.store(Count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }

    // Moves node directly behind after, or to the front when after is null. Meant for a node that is
    // not Head and an after that lies before it; a node already in place is left alone.
    void MoveAfter(Node* node, Node* after)
    {
        if (after == node || (after && after->Next == node) || (!after && node == Head))
            return;
        Node* prev = node->Prev;
        if (prev)
            prev->Next = node->Next;
        if (node->Next)
            node->Next->Prev = prev;
        if (node == Tail)
            Tail = prev;
        if (node == Head)
            Head = node->Next;
        if (!after) {
            if (Head)
                Head->Prev = node;
            node->Next = Head;
            Head = node;
        } else {
            if (after->Next)
                after->Next->Prev = node;
            node->Next = after->Next;
            after->Next = node;
            if (after == Tail)
                Tail = node;
        }
        node->Prev = after;
    }

    // Deletes every node and item; afterwards the list is empty (all four fields zero).
    void Clear()
    {
        Node* node = Head;
        while (node) {
            Node* next = node->Next;
            delete node->Item;
            delete node;
            node = next;
        }
        Head = Current = Tail = nullptr;
        Count.store(0, std::memory_order_relaxed);
    }

    // Stable sort by pred(a, b) = "item a belongs behind item b": a merge sort that relinks the nodes
    // in place, allocating nothing and copying no item. Equal items keep their order, so the result
    // is the order of a stable insertion sort. n log n comparisons.
    // A predicate that also offers a static SortKey(const T*) returning a 64-bit integer, with
    // pred(a, b) == SortKey(a) > SortKey(b), is sorted on keys held in the nodes' Prev fields while the
    // sort runs (the back links are rebuilt at the end): one memory access per visit instead of two.
    template <typename Pred> void Sort(Pred pred)
    {
        if (!Head || !Head->Next)
            return;
        if constexpr (sizeof(Node*) >= sizeof(std::int64_t) && requires(const T* item) {
                          {
                              Pred::SortKey(item)
                              } -> std::convertible_to<std::int64_t>;
                      }) {
            for (Node* n = Head; n; n = n->Next)
                n->Prev = KeyAsLink(Pred::SortKey(n->Item));
            SortRuns([](const Node* a, const Node* b) { return LinkAsKey(a->Prev) > LinkAsKey(b->Prev); });
        } else {
            SortRuns([&pred](const Node* a, const Node* b) { return pred(a->Item, b->Item); });
        }
    }

private:
    static Node* KeyAsLink(std::int64_t key)
    {
        return reinterpret_cast<Node*>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(key)));
    }
    static std::int64_t LinkAsKey(const Node* link)
    {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(link)));
    }

    // The merge sort over the Next chain; behind(a, b) compares two nodes. Rebuilds Prev, Head and Tail.
    template <typename Behind> void SortRuns(Behind behind)
    {
        // bins[i] holds a sorted run of 2^i nodes (chained by Next only), older runs in higher bins.
        Node* bins[64] = {};
        int used = 0;
        Node* node = Head;
        while (node) {
            Node* next = node->Next;
            node->Next = nullptr;
            Node* run = node;
            int i = 0;
            for (; i < used && bins[i]; ++i) {
                run = Merge(bins[i], run, behind);
                bins[i] = nullptr;
            }
            if (i == used && used < 63)
                ++used;
            bins[i] = run;
            node = next;
        }
        Node* sorted = nullptr;
        for (int i = 0; i < used; ++i) {
            if (bins[i])
                sorted = sorted ? Merge(bins[i], sorted, behind) : bins[i];
        }
        // Restore the back links and the ends.
        Head = sorted;
        Node* prev = nullptr;
        for (Node* n = sorted; n; n = n->Next) {
            n->Prev = prev;
            prev = n;
        }
        Tail = prev;
    }

    // Merges two sorted runs; every node of `left` came before every node of `right`, and a right
    // node goes first only when the left one belongs behind it, which keeps the merge stable.
    template <typename Behind> static Node* Merge(Node* left, Node* right, Behind& behind)
    {
        Node head;
        Node* tail = &head;
        while (left && right) {
            if (behind(left, right)) {
                tail->Next = right;
                right = right->Next;
            } else {
                tail->Next = left;
                left = left->Next;
            }
            tail = tail->Next;
        }
        tail->Next = left ? left : right;
        return head.Next;
    }
};
