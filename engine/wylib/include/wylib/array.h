// wyArray: a contiguous array with an explicit capacity.
//
// The array never grows by itself: pushing into a full array is a contract
// violation. Owners test Full()/Remaining() and grow with SetCapacity or
// OffsetCapacity. Elements are plain records moved as raw bytes; no
// constructor or destructor of T ever runs. No locks: an owner that shares an
// array across threads guards it itself. Allocates only in SetCapacity.
#ifndef WY_ARRAY_H
#define WY_ARRAY_H

#include <string.h>
#include "wylib/shared_types.h"
#include "wylib/wyassert.h"

namespace wyArrayUtil
{
    // Reallocates the storage of an array to capacity elements of
    // element_size bytes, keeping min(size, capacity) elements. Capacity 0
    // frees the storage and sets all three pointers to 0. Equal capacity does
    // nothing.
    void SetCapacity(uint32 capacity, uint32 element_size, uintptr* first, uintptr* back, uintptr* end);
}

template <typename T>
class wyArray
{
public:
    wyArray() : m_Front(0), m_End(0), m_Back(0), m_UserAllocated(0) {}

    // Places the array over caller storage of capacity elements holding size
    // elements; such an array never changes capacity and frees nothing.
    wyArray(T* user_array, uint32 size, uint32 capacity)
    {
        WY_ASSERT(user_array != 0);
        WY_ASSERT(size <= capacity);
        m_Front = user_array;
        m_End = user_array + size;
        m_Back = user_array + capacity;
        m_UserAllocated = 1;
    }

    ~wyArray()
    {
        if (!m_UserAllocated && m_Front)
            wyArrayUtil::SetCapacity(0, sizeof(T), (uintptr*)&m_Front, (uintptr*)&m_Back, (uintptr*)&m_End);
    }

    T* Begin() { return m_Front; }
    const T* Begin() const { return m_Front; }
    T* End() { return m_End; }
    const T* End() const { return m_End; }

    T& Front() { WY_ASSERT(Size() > 0); return m_Front[0]; }
    const T& Front() const { WY_ASSERT(Size() > 0); return m_Front[0]; }
    T& Back() { WY_ASSERT(Size() > 0); return m_End[-1]; }
    const T& Back() const { WY_ASSERT(Size() > 0); return m_End[-1]; }

    uint32 Size() const { return (uint32)(m_End - m_Front); }
    uint32 Capacity() const { return (uint32)(m_Back - m_Front); }
    uint32 Remaining() const { return (uint32)(m_Back - m_End); }
    bool Full() const { return m_End == m_Back; }
    bool Empty() const { return m_End == m_Front; }

    T& operator[](uint32 i) { WY_ASSERT(i < Size()); return m_Front[i]; }
    const T& operator[](uint32 i) const { WY_ASSERT(i < Size()); return m_Front[i]; }

    void SetCapacity(uint32 capacity)
    {
        WY_ASSERT(!m_UserAllocated && "SetCapacity is not allowed for user-allocated arrays");
        wyArrayUtil::SetCapacity(capacity, sizeof(T), (uintptr*)&m_Front, (uintptr*)&m_Back, (uintptr*)&m_End);
    }

    // Grows (or shrinks, for a negative offset) the capacity by offset.
    void OffsetCapacity(int32 offset) { SetCapacity((uint32)((int32)Capacity() + offset)); }

    // Moves the end; new elements keep whatever bytes the storage held.
    void SetSize(uint32 size)
    {
        WY_ASSERT(size <= Capacity());
        m_End = m_Front + size;
    }

    void Push(const T& x)
    {
        WY_ASSERT(Capacity() - Size() > 0);
        memcpy((void*)m_End, (const void*)&x, sizeof(T));
        ++m_End;
    }

    void PushArray(const T* array, uint32 count)
    {
        WY_ASSERT(Capacity() - Size() >= count);
        if (count)
            memcpy((void*)m_End, (const void*)array, sizeof(T) * count);
        m_End += count;
    }

    void Pop()
    {
        WY_ASSERT(Size() > 0);
        --m_End;
    }

    // Copies the last element over element index; order is not kept.
    void EraseSwap(uint32 index)
    {
        WY_ASSERT(index < Size());
        if (m_Front + index != m_End - 1)
            memcpy((void*)(m_Front + index), (const void*)(m_End - 1), sizeof(T));
        --m_End;
        WY_ASSERT(m_End >= m_Front);
    }

    void Swap(wyArray<T>& rhs)
    {
        T* f = m_Front; T* e = m_End; T* b = m_Back; uint16 u = m_UserAllocated;
        m_Front = rhs.m_Front; m_End = rhs.m_End; m_Back = rhs.m_Back; m_UserAllocated = rhs.m_UserAllocated;
        rhs.m_Front = f; rhs.m_End = e; rhs.m_Back = b; rhs.m_UserAllocated = u;
    }

    T* m_Front;
    T* m_End;
    T* m_Back;
    uint16 m_UserAllocated : 1;

private:
    // Arrays own raw storage: copying would free it twice.
    wyArray(const wyArray<T>&);
    wyArray& operator=(const wyArray<T>&);
};

#endif
