// The reference items of the AI save stream: every item that names an object of this run of the
// level (an AI player, actor, game entity, waypoint, fire point, anchor, path, door, target
// receiver, actor properties, voice template), the one-byte enumeration, the growable texts, the
// 128-bit flag set, the zone element and the tagged value (Variant) with its message records.
//
// A reference never travels as a pointer the reader would use: a game object goes as the id the
// chunk writer gives it (ISave::GetSaveId) and comes back through the reader's registered
// pointers (ILoad::GetRegisteredPointer); an AI object goes as an index in its component's table,
// a name, or a waypoint's hash, id and persistent id, and comes back through the AI manager's
// components. The items and payloads that name the AI's own objects reach them through the
// codecs their folders register (AI_SaveReferenceCodecs.h). Every item starts with its one-byte
// mark (texts and flag sets have none), so a reader that lost its place fails with "Incorrect
// format" at the next item.
//
// Use: wrap the slot in its item and hand it to the pass, e.g.
//     Actor* target = ...;
//     ActorRef item{&target};
//     pass.Serialize(item);
// The item works in both directions; on load the slot receives the object found (or null).
#pragma once

#include <cstdint>

#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/BitSet.h"
#include "Core/BufString.h"

namespace Vesk::kavrel
{
class BaseEntity;
}

namespace Vesk::kavrel::ai
{
class Player;
class Actor;
class Door;
class IPath;
class BaseAnchor;
class FirePoint;
class ITargetReceiver;
struct ActorProperties;
struct VoiceTemplate;
struct MsgData;
} // namespace Vesk::kavrel::ai

namespace Vesk::kavrel::ai::utility
{

// ---- marks and class ids --------------------------------------------------------------------

enum SaveMark : uint8_t
{
    MARK_ACTOR = 'a',      // AI actor; animation record; animation
    MARK_CLASSED = 'b',    // game entity whose class is checked: combat actor or weapon
    MARK_DOOR = 'd',       // dead body; AI door; fire point runtime data
    MARK_ENTITY = 'e',     // game entity of any class
    MARK_FIRE_POINT = 'f', // fire point, by its waypoint
    MARK_ANCHOR_INDEX = 'H',
    MARK_ANCHOR = 'h',
    MARK_OBJECT = 'o',
    MARK_PLAYER = 'p', // AI player; path; actor properties
    MARK_RECEIVER = 'r',
    MARK_VOICE = 's',
    MARK_ENUM = 't',
    MARK_VARIANT = 'v',
    MARK_WAYPOINT = 'w',
    MARK_ZONE_ELEMENT = 'z',
};

// The class ids that the classed entity items check on load.
inline constexpr uint32_t COMBAT_ACTOR_CLASS_ID = 0x14143;
inline constexpr uint32_t BASEWEAPON_CLASS_ID = 0x5750;

// Writes one mark byte (failures show in the writes that follow).
bool WriteItemMark(ISave* save, uint8_t mark);

// ---- payloads, for items that nest another item's payload ------------------------------------
// Each writes or reads the payload without the mark. Loads fill the error text (256 characters)
// on failure and set the slot to null once the presence flag has been read.

// AI player: flag byte, the save id of the player's client entity.
bool WritePlayerPayload(ISave* save, char* error, const Player* player);
bool ReadPlayerPayload(ILoad* load, char* error, Player*& player, IManager* manager);
// AI actor: flag byte, the save id of the actor's client entity.
bool WriteActorPayload(ISave* save, char* error, const Actor* actor);
bool ReadActorPayload(ILoad* load, char* error, Actor*& actor, IManager* manager);
// Game entity: flag byte, the save id. requiredClass 0 takes any class; otherwise the object must
// have that class id. options: the pass's (OPTION_MISSING_OBJECT_IS_ERROR).
bool WriteEntityPayload(ISave* save, char* error, const BaseEntity* entity);
bool ReadEntityPayload(ILoad* load, char* error, BaseEntity*& entity, uint32_t requiredClass, uint32_t options);
// AI object: flag bool, type, then the actor payload (NPC), the player payload (player) or the
// index at the objects manager.
bool WriteObjectPayload(ISave* save, char* error, const Object* object, IManager* manager);
bool ReadObjectPayload(ILoad* load, char* error, Object*& object, IManager* manager, uint32_t options);
// Waypoint: flag bool, then -1 and the position (temporary waypoint) or hash, id, persistent id.
bool WriteWayPointPayload(ISave* save, char* error, const WayPoint* waypoint, IManager* manager);
bool ReadWayPointPayload(ILoad* load, char* error, const WayPoint*& waypoint, IManager* manager);
// Path: flag byte, index at the path manager. The slot is not touched (see PathRef).
bool WritePathPayload(ISave* save, char* error, const IPath* path, IManager* manager);
bool ReadPathPayload(ILoad* load, char* error, IPath*& path, IManager* manager);
// Anchor by index at the anchor manager: flag bool, index.
bool WriteAnchorIndexPayload(ISave* save, char* error, const BaseAnchor* anchor, IManager* manager);
bool ReadAnchorIndexPayload(ILoad* load, char* error, BaseAnchor*& anchor, IManager* manager);
// Door: flag byte, the world-object handle of its game door.
bool WriteDoorPayload(ISave* save, char* error, const Door* door, IManager* manager);
bool ReadDoorPayload(ILoad* load, char* error, Door*& door, IManager* manager);

// ---- reference items ----------------------------------------------------------------------

struct PlayerRef // 'p'
{
    Player** player;
};
struct ActorRef // 'a'
{
    Actor** actor;
};
// 'a', as ActorRef; an actor that is not there any more (its character was not restored, or has
// no AI actor now) loads as null, and the item succeeds.
struct ActorRefOrNull
{
    Actor** actor;
};
struct CombatActorRef // 'b': an entity that must be a combat actor
{
    BaseEntity** entity;
};
struct WeaponRef // 'b': an entity that must be a weapon
{
    BaseEntity** entity;
};
struct FirePointRef // 'f': by the waypoint that carries it
{
    FirePoint** firePoint;
};
struct AnchorIndexRef // 'H'
{
    BaseAnchor** anchor;
};
struct AnchorRef // 'h': a fire point anchor by its waypoint, another by index
{
    BaseAnchor** anchor;
};
// 'p': a path. The slot holds one reference of its path: loading releases the old one and holds
// the loaded one with one added reference (null on failure).
struct PathRef
{
    IPath** path;
};
struct TargetReceiverRef // 'r'
{
    ITargetReceiver** receiver;
};
struct DoorRef // 'd'
{
    Door** door;
};
// 'w': a waypoint (the waypoint payload).
struct WayPointItem
{
    const WayPoint** waypoint;
};
struct ActorPropertiesRef // 'p': by name
{
    const ActorProperties** properties;
};
struct VoiceTemplateRef // 's': by name
{
    VoiceTemplate** templ;
};
// 't': a 32-bit enumeration stored in its low byte, loaded zero-extended.
template <class E> struct ByteEnum
{
    E* value;
};
// 'z': the 8-byte zone element of the zone manager: a value and its kind (0 a room, 1 a word).
struct ZoneElement
{
    int32_t value = -1;
    uint32_t kind = 0;
};

#define VESK_AI_REFERENCE_ADAPTER(Item, Mark, Size)                                                          \
    template <> struct SerializeAdapterObject<Item> : PlainAdapterBase<Item>                                 \
    {                                                                                                        \
        static constexpr uint32_t kSize = Size;                                                              \
        static bool WriteFormat(ISave* s, char*) { return WriteItemMark(s, Mark); }                          \
        static bool ReadFormat(ILoad* l, char* e) { return ReadItemMark(l, e, Mark); }                       \
        static bool Write(ISave* s, char* e, const Item& v, IManager* manager, uint32_t options);            \
        static bool Read(ILoad* l, char* e, Item& v, IManager* manager, uint32_t options);                   \
    };

VESK_AI_REFERENCE_ADAPTER(PlayerRef, MARK_PLAYER, 4)
VESK_AI_REFERENCE_ADAPTER(ActorRef, MARK_ACTOR, 4)
VESK_AI_REFERENCE_ADAPTER(ActorRefOrNull, MARK_ACTOR, 4)
VESK_AI_REFERENCE_ADAPTER(CombatActorRef, MARK_CLASSED, 4)
VESK_AI_REFERENCE_ADAPTER(WeaponRef, MARK_CLASSED, 4)
VESK_AI_REFERENCE_ADAPTER(FirePointRef, MARK_FIRE_POINT, 4)
VESK_AI_REFERENCE_ADAPTER(AnchorIndexRef, MARK_ANCHOR_INDEX, 4)
VESK_AI_REFERENCE_ADAPTER(AnchorRef, MARK_ANCHOR, 4)
VESK_AI_REFERENCE_ADAPTER(PathRef, MARK_PLAYER, 4)
VESK_AI_REFERENCE_ADAPTER(TargetReceiverRef, MARK_RECEIVER, 4)
VESK_AI_REFERENCE_ADAPTER(DoorRef, MARK_DOOR, 4)
VESK_AI_REFERENCE_ADAPTER(WayPointItem, MARK_WAYPOINT, 4)
VESK_AI_REFERENCE_ADAPTER(ActorPropertiesRef, MARK_PLAYER, 4)
VESK_AI_REFERENCE_ADAPTER(VoiceTemplateRef, MARK_VOICE, 4)
VESK_AI_REFERENCE_ADAPTER(ZoneElement, MARK_ZONE_ELEMENT, 8)
VESK_AI_REFERENCE_ADAPTER(Variant, MARK_VARIANT, Variant::SAVED_SIZE)
#undef VESK_AI_REFERENCE_ADAPTER

template <class E> struct SerializeAdapterObject<ByteEnum<E>> : PlainAdapterBase<ByteEnum<E>>
{
    static_assert(sizeof(E) == 4, "a one-byte enumeration item holds a 32-bit value");
    static constexpr uint32_t kSize = 4;
    static bool WriteFormat(ISave* s, char*) { return WriteItemMark(s, MARK_ENUM); }
    static bool ReadFormat(ILoad* l, char* e) { return ReadItemMark(l, e, MARK_ENUM); }
    static bool Write(ISave* s, char*, const ByteEnum<E>& v, IManager*, uint32_t)
    {
        return s->WriteChar(uint8_t(uint32_t(*v.value) & 0xFF));
    }
    static bool Read(ILoad* l, char*, ByteEnum<E>& v, IManager*, uint32_t)
    {
        uint8_t low = 0;
        if (!l->ReadChar(low))
            return false;
        *v.value = E(uint32_t(low));
        return true;
    }
};

// ---- texts and flag sets (no mark) -----------------------------------------------------------

// A growable text: WORD length + 1, the text and its terminating zero. Shared by every inline size.
bool WriteSavedText(ISave* save, const char* text);
// Reads one saved text and hands it (zero-terminated, cut at its first zero) to assign.
bool ReadSavedText(ILoad* load, void (*assign)(void* target, const char* text, uint32_t length), void* target);

template <uint32_t N> struct GrowableTextAdapter : PlainAdapterBase<BufString<N, 0>>
{
    static constexpr uint32_t kSize = N + 8;
    static bool Write(ISave* s, char*, const BufString<N, 0>& v, IManager*, uint32_t)
    {
        return WriteSavedText(s, v.Get());
    }
    static bool Read(ILoad* l, char*, BufString<N, 0>& v, IManager*, uint32_t)
    {
        return ReadSavedText(
            l, [](void* target, const char* text, uint32_t length) {
                static_cast<BufString<N, 0>*>(target)->Assign(text, length);
            },
            &v);
    }
};
// The 32-character text is AI_ObjectItems.h's.
template <> struct SerializeAdapterObject<BufString<4, 0>> : GrowableTextAdapter<4>
{
};
template <> struct SerializeAdapterObject<BufString<16, 0>> : GrowableTextAdapter<16>
{
};
template <> struct SerializeAdapterObject<BufString<24, 0>> : GrowableTextAdapter<24>
{
};

// The 128-bit flag set: the code 'BITS', the word count 4 and the four words. A load refuses
// another code; another word count keeps the first four words stored (missing ones zero).
inline constexpr uint32_t BITSET_CODE = 0x42495453; // 'BITS'
template <> struct SerializeAdapterObject<BitSet<1>> : PlainAdapterBase<BitSet<1>>
{
    static constexpr uint32_t kSize = 16;
    static bool Write(ISave* s, char* e, const BitSet<1>& v, IManager*, uint32_t);
    static bool Read(ILoad* l, char* e, BitSet<1>& v, IManager*, uint32_t);
};

// ---- message records ------------------------------------------------------------------------

// The size each record kind declares in the stream (the record's 32-bit layout).
inline constexpr uint32_t SAVED_SWITCH_LIGHT_SIZE = 32;
inline constexpr uint32_t SAVED_ZONE_INFO_SIZE = 20;
inline constexpr uint32_t SAVED_BULLET_EFFECT_SIZE = 48;
inline constexpr uint32_t SAVED_RECEIVE_DAMAGE_SIZE = 28;
inline constexpr uint32_t SAVED_HIT_INFO_SIZE = 24;
inline constexpr uint32_t SAVED_DC_INFO_SIZE = 40;
inline constexpr uint32_t SAVED_STRING_DATA_SIZE = 48;

// Kind-0 records carry a form word after the size that tells which record follows.
enum SavedRecordForm : uint32_t
{
    RECORD_FORM_DECAMOUFLAGE = 1, // DC_InfoMData: the action's id, flags and three floats
    RECORD_FORM_TEXT = 2,         // MsgStringData: its text
};

// A message record: kind, size and the kind's fields. Loading makes a new record in the AI
// dynamic memory (the one the message handlers read for that kind), or null for an unknown kind.
bool WriteMsgData(ISave* save, char* error, const MsgData* record, IManager* manager, uint32_t options);
bool ReadMsgData(ILoad* load, char* error, MsgData*& record, IManager* manager, uint32_t options);

} // namespace Vesk::kavrel::ai::utility
