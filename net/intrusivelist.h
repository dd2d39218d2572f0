#pragma once

// A list whose items carry their own links: adding and removing one costs the
// same however many there are, and nothing is allocated. T derives from
// IntrusiveList<T>::Node; an item is in at most one list.
template <typename T> class IntrusiveList {
public:
    // The links an item carries; only the list changes them.
    struct Node {
        T* listPrevious = nullptr;
        T* listNext = nullptr;
        bool listed = false;
    };

    T* first() const { return m_first; }
    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    void append(T* item) {
        Node& node = *item;
        node.listPrevious = m_last;
        node.listNext = nullptr;
        node.listed = true;
        (m_last ? static_cast<Node&>(*m_last).listNext : m_first) = item;
        m_last = item;
        ++m_size;
    }
    // False when the item was not in the list.
    bool remove(T* item) {
        Node& node = *item;
        if (!node.listed)
            return false;
        (node.listPrevious ? static_cast<Node&>(*node.listPrevious).listNext : m_first) = node.listNext;
        (node.listNext ? static_cast<Node&>(*node.listNext).listPrevious : m_last) = node.listPrevious;
        node.listPrevious = node.listNext = nullptr;
        node.listed = false;
        --m_size;
        return true;
    }

private:
    T* m_first = nullptr;
    T* m_last = nullptr;
    int m_size = 0;
};
