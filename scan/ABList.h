#pragma once
// ABList<T>: a doubly linked list that owns its nodes and the items they hold. Readers walk it through
// the public links (Head, Tail, Next, Prev) and move Current as their cursor; no operation touches
// Current. Whoever unlinks a node (Remove, Clear) deletes the node and its item.
// Count is atomic so that a timer on another thread may read it while the owner appends.
#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ablist {

// Fixed-size blocks carved from large slabs and recycled through a free list: no heap block header per node,
// and a list's nodes lie close together (the records, pooled the same way, lie apart from the path buffers).
// Thread-safe; slabs are never given back.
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

    // Stable sort by pred(a, b) = "item a belongs behind item b": equal items keep their order; no item is copied.
    // A predicate that also offers a static SortKey(const T*) returning a 64-bit integer, with
    // pred(a, b) == SortKey(a) > SortKey(b), is sorted by bucket: the distinct keys are sorted in an array, each
    // node is appended, in list order, to the chain of its key, and the chains are joined in key order. Beside
    // the list that takes 8 bytes a node for a moment, then 24 bytes a distinct key. Any other predicate sorts an
    // array of the nodes, which are then linked again in its order.
    template <typename Pred> void Sort(Pred pred)
    {
        if (!Head || !Head->Next)
            return;
        if constexpr (requires(const T* item) {
                          {
                              Pred::SortKey(item)
                              } -> std::convertible_to<std::int64_t>;
                      }) {
            std::vector<std::int64_t> keys;
            keys.reserve(static_cast<std::size_t>(std::max(Count.load(std::memory_order_relaxed), 2)));
            for (Node* n = Head; n; n = n->Next)
                keys.push_back(static_cast<std::int64_t>(Pred::SortKey(n->Item)));
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            keys.shrink_to_fit();
            // The chain of each key: its first and last node, chained through Next.
            std::vector<std::pair<Node*, Node*>> chains(keys.size());
            for (Node* n = Head; n;) {
                Node* next = n->Next;
                const auto at = static_cast<std::size_t>(
                    std::lower_bound(keys.begin(), keys.end(), static_cast<std::int64_t>(Pred::SortKey(n->Item))) -
                    keys.begin());
                auto& [first, last] = chains[at];
                if (last)
                    last->Next = n;
                else
                    first = n;
                n->Prev = last;
                last = n;
                n = next;
            }
            Node* prev = nullptr;
            for (auto& [first, last] : chains) {
                if (prev)
                    prev->Next = first;
                else
                    Head = first;
                first->Prev = prev;
                prev = last;
            }
            prev->Next = nullptr;
            Tail = prev;
        } else {
            std::vector<Node*> nodes;
            nodes.reserve(static_cast<std::size_t>(std::max(Count.load(std::memory_order_relaxed), 2)));
            for (Node* n = Head; n; n = n->Next)
                nodes.push_back(n);
            std::stable_sort(nodes.begin(), nodes.end(),
                             [&pred](const Node* a, const Node* b) { return pred(b->Item, a->Item); });
            Relink(nodes.size(), [&](std::size_t i) { return nodes[i]; });
        }
    }

private:
    // Links the n nodes At(0), At(1), ... in that order; they are every node of the list.
    template <typename Place> void Relink(std::size_t n, Place At)
    {
        Node* prev = nullptr;
        for (std::size_t i = 0; i < n; ++i) {
            Node* node = At(i);
            node->Prev = prev;
            if (prev)
                prev->Next = node;
            else
                Head = node;
            prev = node;
        }
        prev->Next = nullptr;
        Tail = prev;
    }
};
