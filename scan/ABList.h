#pragma once
// ABList<T>: a doubly linked list that owns its nodes and the items they hold. Readers walk it through
// the public links (Head, Tail, Next, Prev) and move Current as their cursor; no operation touches
// Current. Whoever unlinks a node (Remove, Clear) deletes the node and its item.
// Count is atomic so that a timer on another thread may read it while the owner appends.
#include <atomic>
#include <cstdint>

template <typename T> struct ABListNode
{
    T* Item = nullptr; // owned
    ABListNode* Next = nullptr;
    ABListNode* Prev = nullptr;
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
    template <typename Pred> void Sort(Pred pred)
    {
        if (!Head || !Head->Next)
            return;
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
                run = Merge(bins[i], run, pred);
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
                sorted = sorted ? Merge(bins[i], sorted, pred) : bins[i];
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

private:
    // Merges two sorted runs; every node of `left` came before every node of `right`, and a right
    // node goes first only when the left one belongs behind it, which keeps the merge stable.
    template <typename Pred> static Node* Merge(Node* left, Node* right, Pred& pred)
    {
        Node head;
        Node* tail = &head;
        while (left && right) {
            if (pred(left->Item, right->Item)) {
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
