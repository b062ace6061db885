// tvListLegacy.h
// The core library's older doubly linked list, kept for the code that walks
// its nodes directly (the path search's open, closed and result lists): head
// and tail are public and a walk goes from head along next. Every node is a
// separate allocation of the core allocator, so a node pointer stays valid
// until that node is erased or the list is cleared; the list owns its nodes.
#pragma once

#include "common/commoncore/tvMemory.h"

#include <new>
#include <utility>

namespace CommonCore
{
template <typename T>
class tvListLegacy
{
public:
    struct Node
    {
        T value;
        Node* next; // null at the tail
        Node* prev; // null at the head
    };

    // Both null when the list is empty.
    Node* head = nullptr;
    Node* tail = nullptr;

    tvListLegacy() = default;
    // Frees every node.
    ~tvListLegacy() { clear(); }
    // Nodes are owned: a copy would free them twice.
    tvListLegacy(const tvListLegacy&) = delete;
    tvListLegacy& operator=(const tvListLegacy&) = delete;
    // The nodes change hands; the source is left empty.
    tvListLegacy(tvListLegacy&& other) noexcept : head(other.head), tail(other.tail)
    {
        other.head = nullptr;
        other.tail = nullptr;
    }
    tvListLegacy& operator=(tvListLegacy&& other) noexcept
    {
        if (this != &other)
        {
            clear();
            head = std::exchange(other.head, nullptr);
            tail = std::exchange(other.tail, nullptr);
        }
        return *this;
    }

    bool empty() const { return head == nullptr; }

    // Appends value after the tail; the new node, or null (nothing appended)
    // when no memory could be had.
    Node* pushBack(const T& value)
    {
        Node* node = newNode(value);
        if (node == nullptr)
            return nullptr;
        node->prev = tail;
        if (tail != nullptr)
            tail->next = node;
        else
            head = node;
        tail = node;
        return node;
    }

    // Inserts value before the head; the new node, or null as pushBack.
    Node* pushFront(const T& value)
    {
        Node* node = newNode(value);
        if (node == nullptr)
            return nullptr;
        node->next = head;
        if (head != nullptr)
            head->prev = node;
        else
            tail = node;
        head = node;
        return node;
    }

    // Unlinks and frees node, which must belong to this list; returns the
    // node that followed it. Null for a null node or an empty list.
    Node* erase(Node* node)
    {
        if (node == nullptr || head == nullptr)
            return nullptr;
        Node* following = node->next;
        if (node->prev != nullptr)
            node->prev->next = following;
        else
            head = following;
        if (following != nullptr)
            following->prev = node->prev;
        else
            tail = node->prev;
        freeNode(node);
        return following;
    }

    // Frees every node from head onwards.
    void clear()
    {
        Node* node = head;
        while (node != nullptr)
        {
            Node* following = node->next;
            freeNode(node);
            node = following;
        }
        head = nullptr;
        tail = nullptr;
    }

private:
    static Node* newNode(const T& value)
    {
        void* memory = memoryAlloc(sizeof(Node), __FILE__, __LINE__, "Common/CommonCore/tvListLegacy");
        if (memory == nullptr)
            return nullptr;
        return ::new (memory) Node{value, nullptr, nullptr};
    }
    static void freeNode(Node* node)
    {
        node->~Node();
        memoryFree(node, __FILE__, __LINE__);
    }
};
} // namespace CommonCore
