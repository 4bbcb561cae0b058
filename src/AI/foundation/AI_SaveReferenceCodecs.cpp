// The references of the save stream to the AI's own objects (AI_SaveReferenceCodecs.h): the
// payload functions and the items, each handing its slot to the codec its kind has registered.
#include "AI/foundation/AI_SaveReferenceCodecs.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "AI/foundation/AI_SaveReferenceParts.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai::utility
{

using namespace saveparts;

SaveReferenceCodecs& SaveReferenceCodecs::Get()
{
    // Built on the first call, so a folder can register its codecs during start-up whatever the
    // order in which static objects are constructed.
    static SaveReferenceCodecs codecs;
    return codecs;
}

namespace
{

// Returns false so that the callers can use it directly as their own result. The error buffer must
// hold SERIALIZER_ERROR_TEXT_SIZE characters.
bool NoCodec(char* error, const char* kind)
{
    std::snprintf(error, SERIALIZER_ERROR_TEXT_SIZE, "WARNING: No save codec for %s references", kind);
    LogWarning("%s", error);
    return false;
}

// type_identity_t keeps value out of template deduction, so Saved comes from the codec alone.
// Without it, passing an Actor* to a codec whose Saved is const Actor* would deduce two different
// types and not compile.
template <class Saved, class Loaded>
bool WriteThrough(const ReferenceCodec<Saved, Loaded>& codec, const char* kind, ISave* save, char* error,
                  std::type_identity_t<Saved> value, IManager* manager, uint32_t options)
{
    // The pointer is loaded once and then both tested and called, so a Register running at the
    // same time cannot turn it null in between.
    const auto write = codec.GetWrite();
    return write != nullptr ? write(save, error, value, manager, options) : NoCodec(error, kind);
}

// Loaded is a reference type such as Actor*&, so the codec fills the caller's own slot, not a
// copy.
template <class Saved, class Loaded>
bool ReadThrough(const ReferenceCodec<Saved, Loaded>& codec, const char* kind, ILoad* load, char* error,
                 std::type_identity_t<Loaded> slot, IManager* manager, uint32_t options)
{
    const auto read = codec.GetRead();
    return read != nullptr ? read(load, error, slot, manager, options) : NoCodec(error, kind);
}

SaveReferenceCodecs& Codecs()
{
    return SaveReferenceCodecs::Get();
}

} // namespace

namespace saveparts
{

// The first text must match whole; the second only by its first 27 characters, up to and including
// '<', because what follows varies. Both must stay equal to what the actor codec reports, or
// ActorRefOrNull fails where it should load null. The missing-codec warning matches neither.
bool IsActorNotFound(const char* error)
{
    return std::strcmp(error, "Can't find actor by save UID") == 0 ||
           std::strncmp(error, "WARNING: Can't load actor <", 27) == 0;
}

} // namespace saveparts

// ---- payloads ------------------------------------------------------------------------------

bool WriteActorPayload(ISave* save, char* error, const Actor* actor)
{
    // This path has no manager to give, so the registered actor write must work with a null one.
    return WriteThrough(Codecs().actor, "actor", save, error, actor, nullptr, 0);
}
bool ReadActorPayload(ILoad* load, char* error, Actor*& actor, IManager* manager)
{
    return ReadThrough(Codecs().actor, "actor", load, error, actor, manager, 0);
}

bool WriteObjectPayload(ISave* save, char* error, const Object* object, IManager* manager)
{
    return WriteThrough(Codecs().object, "object", save, error, object, manager, 0);
}
bool ReadObjectPayload(ILoad* load, char* error, Object*& object, IManager* manager, uint32_t options)
{
    // The object read is the one payload here that passes the caller's options on; the others hand
    // their codec 0.
    return ReadThrough(Codecs().object, "object", load, error, object, manager, options);
}

bool WriteWayPointPayload(ISave* save, char* error, const WayPoint* waypoint, IManager* manager)
{
    return WriteThrough(Codecs().waypoint, "waypoint", save, error, waypoint, manager, 0);
}
bool ReadWayPointPayload(ILoad* load, char* error, const WayPoint*& waypoint, IManager* manager)
{
    return ReadThrough(Codecs().waypoint, "waypoint", load, error, waypoint, manager, 0);
}

bool WritePathPayload(ISave* save, char* error, const IPath* path, IManager* manager)
{
    // Takes the path codec, where the slot is a plain value. PathRef goes through heldPath
    // instead, whose slot owns a reference, so the two must not be swapped.
    return WriteThrough(Codecs().path, "path", save, error, path, manager, 0);
}
bool ReadPathPayload(ILoad* load, char* error, IPath*& path, IManager* manager)
{
    return ReadThrough(Codecs().path, "path", load, error, path, manager, 0);
}

bool WriteAnchorIndexPayload(ISave* save, char* error, const BaseAnchor* anchor, IManager* manager)
{
    return WriteThrough(Codecs().anchorIndex, "anchor index", save, error, anchor, manager, 0);
}
bool ReadAnchorIndexPayload(ILoad* load, char* error, BaseAnchor*& anchor, IManager* manager)
{
    return ReadThrough(Codecs().anchorIndex, "anchor index", load, error, anchor, manager, 0);
}

bool WriteDoorPayload(ISave* save, char* error, const Door* door, IManager* manager)
{
    return WriteThrough(Codecs().door, "door", save, error, door, manager, 0);
}
bool ReadDoorPayload(ILoad* load, char* error, Door*& door, IManager* manager)
{
    return ReadThrough(Codecs().door, "door", load, error, door, manager, 0);
}

// ---- items -------------------------------------------------------------------------------

// An item whose slot goes to its kind's codec as it is.
#define VESK_AI_ITEM_THROUGH(Item, codec, kind, slot)                                                        \
    bool SerializeAdapterObject<Item>::Write(ISave* s, char* e, const Item& v, IManager* manager,            \
                                             uint32_t options)                                               \
    {                                                                                                        \
        return WriteThrough(Codecs().codec, kind, s, e, slot, manager, options);                             \
    }                                                                                                        \
    bool SerializeAdapterObject<Item>::Read(ILoad* l, char* e, Item& v, IManager* manager, uint32_t options) \
    {                                                                                                        \
        return ReadThrough(Codecs().codec, kind, l, e, slot, manager, options);                              \
    }

// Each line expands to the Write and Read of one item. The last argument is the slot expression:
// *v.actor reaches the pointer variable the item points at, so a read stores straight into the
// owner's variable, while Variant is its own slot. The mark is handled by WriteFormat and
// ReadFormat, not here.
VESK_AI_ITEM_THROUGH(ActorRef, actor, "actor", *v.actor)
VESK_AI_ITEM_THROUGH(WayPointItem, waypoint, "waypoint", *v.waypoint)
VESK_AI_ITEM_THROUGH(PathRef, heldPath, "path", *v.path)
VESK_AI_ITEM_THROUGH(DoorRef, door, "door", *v.door)
VESK_AI_ITEM_THROUGH(AnchorIndexRef, anchorIndex, "anchor index", *v.anchor)
VESK_AI_ITEM_THROUGH(AnchorRef, anchor, "anchor", *v.anchor)
VESK_AI_ITEM_THROUGH(Variant, variant, "tagged value", v)
#undef VESK_AI_ITEM_THROUGH

bool SerializeAdapterObject<ActorRefOrNull>::Write(ISave* s, char* e, const ActorRefOrNull& v, IManager*,
                                                   uint32_t)
{
    // Uses the same actor codec as ActorRef; the two items differ in how a failed read is treated.
    return WriteActorPayload(s, e, *v.actor);
}
bool SerializeAdapterObject<ActorRefOrNull>::Read(ILoad* l, char* e, ActorRefOrNull& v, IManager* manager,
                                                  uint32_t)
{
    if (ReadActorPayload(l, e, *v.actor, manager))
        return true;
    // Only an actor that is gone may be forgiven. After any other failure the stream position
    // cannot be relied on, so the load has to stop.
    if (!IsActorNotFound(e))
        return false;
    // The codec has left its failure text in e; it is emptied so that a successful item does not
    // carry an error.
    e[0] = 0;
    *v.actor = nullptr;
    return true;
}

} // namespace Vesk::kavrel::ai::utility
