// The codecs of the save stream's references to the AI's own objects. The reference items and
// their payload functions (AI_SaveReferences.h) are defined here in the foundation, but what an
// actor, an AI object, a waypoint, a path, an anchor, a door or a tagged value is saved as is known
// only to the folder that keeps those objects: each such folder registers the write and read of
// its kinds once at start-up (from the level AI's registration), and the items call them through
// this table. The bytes are the registered codec's alone; the table adds none.
//
// A kind without a codec fails its write or read with "WARNING: No save codec for <kind>
// references" in the error text (and the same warning in the log); nothing is read or written and
// the slot is not touched.
#pragma once

#include <atomic>
#include <cstdint>

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{
class IManager;
class Actor;
class Object;
class WayPoint;
class IPath;
class BaseAnchor;
class Door;
} // namespace Vesk::kavrel::ai

namespace Vesk::kavrel::ai::utility
{

class Variant;

// The write and read of one kind. Saved is what a write takes, Loaded the slot a read fills.
template <class Saved, class Loaded> class ReferenceCodec
{
public:
    using WriteFn = bool (*)(ISave* save, char* error, Saved value, IManager* manager, uint32_t options);
    using ReadFn = bool (*)(ILoad* load, char* error, Loaded slot, IManager* manager, uint32_t options);

    // Gives the kind its pair; registering again replaces it, and a null pair takes it out.
    void Register(WriteFn write, ReadFn read)
    {
        m_Write.store(write, std::memory_order_release);
        m_Read.store(read, std::memory_order_release);
    }
    WriteFn GetWrite() const { return m_Write.load(std::memory_order_acquire); }
    ReadFn GetRead() const { return m_Read.load(std::memory_order_acquire); }

private:
    std::atomic<WriteFn> m_Write{nullptr};
    std::atomic<ReadFn> m_Read{nullptr};
};

struct SaveReferenceCodecs
{
    // The actors: an actor by its character's save id, an AI object by its type, a tagged value.
    ReferenceCodec<const Actor*, Actor*&> actor;
    ReferenceCodec<const Object*, Object*&> object;
    ReferenceCodec<const Variant&, Variant&> variant;
    // The navigation: a waypoint, a path by its index at the path manager (as a value, and in a
    // slot that holds one reference of it), a door by its game door.
    ReferenceCodec<const WayPoint*, const WayPoint*&> waypoint;
    ReferenceCodec<const IPath*, IPath*&> path;
    ReferenceCodec<const IPath*, IPath*&> heldPath;
    ReferenceCodec<const Door*, Door*&> door;
    // The tactics: an anchor by its index at the anchor manager, and an anchor that may be a fire
    // point (then named by its waypoint).
    ReferenceCodec<const BaseAnchor*, BaseAnchor*&> anchorIndex;
    ReferenceCodec<const BaseAnchor*, BaseAnchor*&> anchor;

    // The process's table, the one the items read.
    static SaveReferenceCodecs& Get();
};

} // namespace Vesk::kavrel::ai::utility
