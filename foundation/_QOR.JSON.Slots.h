// Storage for the values of one JSON container: elements are kept in chunks that are never
// reallocated, so a reference to an element stays valid until the storage is cleared, however
// many elements are added later. The first chunk is sized exactly when the count is known in
// advance (the reader adds what it has collected in one step); later chunks double the room.
// Not thread-safe; no exceptions but std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace QorJsonSlots {

// Untyped: the owner knows the type of its elements and names it on every call (a container
// holds either values or members).
class TSlots
{
public:
    TSlots() = default;
    TSlots(const TSlots &) = delete;
    TSlots &operator=(const TSlots &) = delete;
    // The owner clears the storage with its element type before it goes.
    ~TSlots() = default;

    uint32_t Count() const { return FCount; }

    // The element at an index below Count(); the first chunk is looked at first, as most
    // containers have only one.
    template<class T>
    T &At(uint32_t AIndex) const
    {
        if (AIndex < FFirst->Count) [[likely]]
            return FFirst->template Items<T>()[AIndex];
        return Find<T>(AIndex);
    }

    // Room for AMore elements more in the last chunk, so that as many appends do not start a
    // new chunk (a new chunk of exactly that room when the storage is empty).
    template<class T>
    void Reserve(uint32_t AMore)
    {
        TChunk *last = Last();
        if (AMore != 0 && (last == nullptr || last->Capacity - last->Count < AMore))
            NewChunk<T>(AMore);
    }

    // Constructs a new last element from the arguments.
    template<class T, class... TArgs>
    T &Append(TArgs &&...AArgs)
    {
        TChunk *last = Last();
        if (last == nullptr || last->Count == last->Capacity) [[unlikely]]
            last = NewChunk<T>(FCount < 4 ? 4 : FCount);
        T *item = new (last->template Items<T>() + last->Count) T(std::forward<TArgs>(AArgs)...);
        ++last->Count;
        ++FCount;
        return *item;
    }

    void Swap(TSlots &AOther) noexcept
    {
        std::swap(FFirst, AOther.FFirst);
        std::swap(FCount, AOther.FCount);
    }

    // Moves ACount elements in after the last one, with the room for them taken at once.
    template<class T>
    void AppendMoved(T *AItems, uint32_t ACount)
    {
        Reserve<T>(ACount);
        TChunk *last = Last();
        T *target = last->template Items<T>() + last->Count;
        for (uint32_t i = 0; i < ACount; ++i)
            new (target + i) T(std::move(AItems[i]));
        last->Count += ACount;
        FCount += ACount;
    }

    // Destroys every element and releases the chunks.
    template<class T>
    void Clear()
    {
        TChunk *chunk = FFirst;
        FFirst = nullptr;
        FCount = 0;
        while (chunk != nullptr) {
            TChunk *next = chunk->Next;
            T *items = chunk->template Items<T>();
            for (uint32_t i = 0; i < chunk->Count; ++i)
                items[i].~T();
            ::operator delete(chunk);
            chunk = next;
        }
    }

    // Calls AVisit(element) for every element in order.
    template<class T, class TVisit>
    void ForEach(TVisit AVisit) const
    {
        for (TChunk *chunk = FFirst; chunk != nullptr; chunk = chunk->Next) {
            T *items = chunk->template Items<T>();
            for (uint32_t i = 0; i < chunk->Count; ++i)
                AVisit(items[i]);
        }
    }

private:
    struct TChunk
    {
        TChunk *Next;
        TChunk *Last; // kept up to date in the first chunk only
        uint32_t Count;
        uint32_t Capacity;
        // Elements follow the header (24 bytes, enough for the alignment of any of them).
        template<class T>
        T *Items()
        {
            static_assert(alignof(T) <= alignof(TChunk) || sizeof(TChunk) % alignof(T) == 0);
            return reinterpret_cast<T *>(this + 1);
        }
    };

    TChunk *Last() const { return FFirst != nullptr ? FFirst->Last : nullptr; }

    template<class T>
    TChunk *NewChunk(uint32_t ACapacity)
    {
        void *room = ::operator new(sizeof(TChunk) + size_t(ACapacity) * sizeof(T));
        TChunk *chunk = new (room) TChunk {nullptr, nullptr, 0, ACapacity};
        if (FFirst != nullptr)
            FFirst->Last->Next = chunk;
        else
            FFirst = chunk;
        FFirst->Last = chunk;
        return chunk;
    }

    template<class T>
    T &Find(uint32_t AIndex) const
    {
        TChunk *chunk = FFirst;
        while (AIndex >= chunk->Count) {
            AIndex -= chunk->Count;
            chunk = chunk->Next;
        }
        return chunk->template Items<T>()[AIndex];
    }

    TChunk *FFirst = nullptr;
    uint32_t FCount = 0;
};

} // namespace QorJsonSlots
