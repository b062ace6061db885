// PSSGSimpleListElement.h
// An intrusive singly linked list: T derives from PSimpleListElement<T>
// and carries the next pointer itself; a list is a T* head owned by whoever
// keeps the list. Nothing is allocated or locked, and an element can be in
// only one list of its kind at a time.
#pragma once

#include <cstdint>

namespace PSSG
{
template <typename T>
class PSimpleListElement
{
public:
    constexpr PSimpleListElement() = default;

    // The next element, null at the end.
    T* getNext() const { return m_next; }
    void setNext(T* next) { m_next = next; }

    // Puts the owner at the front of the list.
    void addElementToList(T** head)
    {
        m_next = *head;
        *head = owner();
    }

    // Puts the owner at the end of the list; its next becomes null.
    void addElementToListEnd(T** head)
    {
        T** link = head;
        while (*link != nullptr)
            link = &(*link)->PSimpleListElement<T>::m_next;
        *link = owner();
        m_next = nullptr;
    }

    // Links the owner before `before`: at the front when before is the head
    // (also when both are null), at the end when before is null. Answers the
    // owner, or null with nothing changed when before is not in the list.
    T* insertBefore(T** head, T* before)
    {
        T** link = head;
        while (*link != before)
        {
            if (*link == nullptr)
                return nullptr;
            link = &(*link)->PSimpleListElement<T>::m_next;
        }
        m_next = before;
        *link = owner();
        return owner();
    }

    // Unlinks the owner (its next becomes null) and answers it; null when it
    // is not in the list.
    T* removeElementFromList(T** head)
    {
        T** link = head;
        while (*link != nullptr)
        {
            if (*link == owner())
            {
                *link = m_next;
                m_next = nullptr;
                return owner();
            }
            link = &(*link)->PSimpleListElement<T>::m_next;
        }
        return nullptr;
    }

    // True when the owner is reachable from first (false for null).
    bool findElementInList(const T* first) const
    {
        for (const T* element = first; element != nullptr; element = element->PSimpleListElement<T>::m_next)
        {
            if (element == owner())
                return true;
        }
        return false;
    }

    // The number of elements from first to the end.
    static uint32_t countElements(const T* first)
    {
        uint32_t count = 0;
        for (const T* element = first; element != nullptr; element = element->PSimpleListElement<T>::m_next)
            ++count;
        return count;
    }

private:
    T* owner() { return static_cast<T*>(this); }
    const T* owner() const { return static_cast<const T*>(this); }

    T* m_next = nullptr;
};

} // namespace PSSG
