// The logic machines' own memory space "AI:Logic" (512 KiB): states, transitions, links, custom
// values and the texts the machines copy live here, away from the general heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "AI/foundation/AI_StdAllocator.h"

namespace Vesk::kavrel::ai::logic
{

inline constexpr uint32_t LOGIC_SPACE_SIZE = 0x80000;

// A block of the logic space; null when the space is exhausted.
void* lgc_new(size_t size);
// Returns a block to the logic space; null does nothing.
void lgc_delete(void* ptr);
// Whether a non-null pointer lies inside the logic space.
bool IsLogicPointer(const void* ptr);
// Bytes currently allocated from the space (tests and statistics).
uint32_t LogicSpaceAllocated();

// Objects in the logic space: null when the space cannot supply the block. A constructor that
// throws (a copy whose containers run out of logic memory) returns the block first.
template <class T, class... Args> T* lgc_create(Args&&... args)
{
    void* block = lgc_new(sizeof(T));
    if (block == nullptr)
        return nullptr;
    try
    {
        return ::new (block) T(std::forward<Args>(args)...);
    }
    catch (...)
    {
        lgc_delete(block);
        throw;
    }
}

template <class T> void lgc_destroy(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    lgc_delete(object);
}

// Copies a text into the logic space; null when the space is exhausted.
char* lgc_strdup(const char* text);

// Standard-container allocator over the logic space. An exhausted space throws std::bad_alloc,
// which the loaders, the cloning and the step catch at their entry and report as out of logic
// memory, so a container never hands out a null block.
struct LogicSpace
{
    static void* Alloc(size_t size) { return lgc_new(size); }
    static void Free(void* ptr) { lgc_delete(ptr); }
};
template <class T> using LgcAllocator = SpaceStdAllocator<T, LogicSpace>;

template <class T> using LgcVector = std::vector<T, LgcAllocator<T>>;
using LgcString = std::basic_string<char, std::char_traits<char>, LgcAllocator<char>>;

// Whether a value-initialised T is all zero bytes: numbers and pointers, and a record that says
// so with a member `static constexpr bool kZeroBytesAreDefault = true` (its members numbers and
// pointers defaulting to zero).
template <class T, class = void> struct LgcZeroBytesAreDefault
    : std::bool_constant<std::is_arithmetic_v<T> || std::is_pointer_v<T>>
{
};
template <class T>
struct LgcZeroBytesAreDefault<T, std::void_t<decltype(T::kZeroBytesAreDefault)>>
    : std::bool_constant<T::kZeroBytesAreDefault && std::is_trivially_copyable_v<T>>
{
};

// A per-call array of count value-initialised entries: N inside the caller's frame, the logic
// space beyond. Only the count entries asked for are made, so a short array in a large frame
// costs only its own entries.
template <class T, size_t N = 128> class LgcScratch
{
    static_assert(std::is_trivially_destructible_v<T>, "the frame's entries are never destroyed");

public:
    explicit LgcScratch(size_t count)
    {
        if (count > N)
        {
            m_Heap.resize(count);
            m_Data = m_Heap.data();
            return;
        }
        if constexpr (LgcZeroBytesAreDefault<T>::value)
            ClearBytes(m_Inline, count * sizeof(T));
        else
            for (size_t i = 0; i < count; ++i)
                ::new (static_cast<void*>(m_Inline + i * sizeof(T))) T();
        m_Data = std::launder(reinterpret_cast<T*>(m_Inline));
    }
    LgcScratch(const LgcScratch&) = delete;
    LgcScratch& operator=(const LgcScratch&) = delete;

    T* data() { return m_Data; }

private:
    // A few hundred bytes at most, cleared 64 at a time (the frame is rounded up to whole
    // blocks): a string instruction's start-up would cost more than the stores, and four stores
    // a turn keep the loop's own jumps few.
    static void ClearBytes(unsigned char* bytes, size_t size)
    {
        for (size_t i = 0; i < size; i += 64)
        {
            uint64_t zero[8] = {};
            std::memcpy(bytes + i, zero, 64);
        }
    }

    alignas(T) alignas(64) unsigned char m_Inline[(N * sizeof(T) + 63) / 64 * 64];
    LgcVector<T> m_Heap;
    T* m_Data = nullptr;
};

// An array whose first N entries live inside the object and all of them in the logic space once
// there are more, so that small arrays cost the space nothing. Growing past N throws
// std::bad_alloc when the space is full and leaves the array as it was.
template <class T, size_t N> class LgcBufArray
{
public:
    LgcBufArray() = default;
    LgcBufArray(const LgcBufArray& other) { *this = other; }
    LgcBufArray& operator=(const LgcBufArray& other)
    {
        if (this != &other)
        {
            resize(other.m_Size);
            for (size_t i = 0; i < m_Size; ++i)
                data()[i] = other.data()[i];
        }
        return *this;
    }

    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    T* data() { return m_Heap.empty() ? m_Inline : m_Heap.data(); }
    const T* data() const { return m_Heap.empty() ? m_Inline : m_Heap.data(); }
    T* begin() { return data(); }
    T* end() { return data() + m_Size; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_Size; }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T& back() { return data()[m_Size - 1]; }

    // The entry is made before the array grows, so a full logic space leaves the array as it was.
    void push_back(T value)
    {
        if (m_Size < N && m_Heap.empty())
        {
            m_Inline[m_Size++] = std::move(value);
            return;
        }
        PushGrowing(std::move(value));
    }
    void pop_back() { resize(m_Size - 1); }
    // Removes entry i; the later entries move down one place.
    void erase(size_t i)
    {
        for (T* p = data() + i; p + 1 < end(); ++p)
            *p = std::move(p[1]);
        pop_back();
    }

    // New entries are value-initialised; entries cut off are reset so that they hold nothing.
    void resize(size_t count)
    {
        if (!m_Heap.empty())
        {
            // Once in the space the array stays there; an empty one keeps a cleared entry.
            m_Heap.resize(count > 0 ? count : 1);
            if (count == 0)
                m_Heap[0] = T();
        }
        else if (count > N)
        {
            // Inline, the size never passes N (said again for the compiler's bounds checks).
            const size_t used = m_Size < N ? m_Size : N;
            LgcVector<T> heap;
            heap.reserve(count > 2 * N ? count : 2 * N);
            heap.assign(m_Inline, m_Inline + used);
            heap.resize(count);
            m_Heap.swap(heap);
            for (size_t i = 0; i < used; ++i)
                m_Inline[i] = T();
        }
        else
        {
            for (size_t i = m_Size; i < count; ++i)
                m_Inline[i] = T();
            for (size_t i = count; i < m_Size; ++i)
                m_Inline[i] = T();
        }
        m_Size = count;
    }

private:
    // A push_back that moves the array into the space or grows it there.
    [[gnu::noinline]] void PushGrowing(T value)
    {
        resize(m_Size + 1);
        back() = std::move(value);
    }

    // Entries past the size are set when the array grows over them, so that a large inline part
    // costs nothing until it is used.
    T m_Inline[N];
    LgcVector<T> m_Heap;
    size_t m_Size = 0;
};

// Owns an object of the logic space until it is handed to the structure that keeps it.
struct LgcDeleter
{
    template <class T> void operator()(T* object) const noexcept { lgc_destroy(object); }
};
template <class T> using LgcPtr = std::unique_ptr<T, LgcDeleter>;

} // namespace Vesk::kavrel::ai::logic
