// The reference items of the AI save stream that belong to objects: an entity (mark 'e', by
// its save identifier), a dead body (mark 'd', by its index at the objects manager), an object
// (mark 'o', by type: a player by its client actor, another plain object by its index) and the
// light timer of an object (a timer with its limit and the end mark 't').
#pragma once

#include <cstdint>

#include "AI/manager/AI_Object.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "Core/BufString.h"

namespace Vesk::kavrel::ai::utility
{

// An entity reference: a pointer to the slot it is read into or written from.
struct EntityItem
{
    BaseEntity** entity;
};
// The dead-body reference of a record.
struct DeadBodyItem
{
    DeadBodyInfo** record;
};
// An object reference.
struct ObjectItem
{
    Object** object;
};
// The light timer of an object.
struct LightTimerItem
{
    LimitedTimer* timer;
};

template <> struct SerializeAdapterObject<EntityItem> : PlainAdapterBase<EntityItem>
{
    static constexpr uint32_t kSize = 4;
    static bool WriteFormat(ISave* s, char*) { return s->WriteChar('e'); }
    static bool ReadFormat(ILoad* l, char* e) { return ReadItemMark(l, e, 'e'); }
    static bool Write(ISave* s, char* e, const EntityItem& v, IManager*, uint32_t);
    static bool Read(ILoad* l, char* e, EntityItem& v, IManager*, uint32_t options);
};

template <> struct SerializeAdapterObject<DeadBodyItem> : PlainAdapterBase<DeadBodyItem>
{
    static constexpr uint32_t kSize = 4;
    static bool WriteFormat(ISave* s, char*) { return s->WriteChar('d'); }
    static bool ReadFormat(ILoad* l, char* e) { return ReadItemMark(l, e, 'd'); }
    static bool Write(ISave* s, char* e, const DeadBodyItem& v, IManager* manager, uint32_t);
    static bool Read(ILoad* l, char* e, DeadBodyItem& v, IManager* manager, uint32_t options);
};

template <> struct SerializeAdapterObject<ObjectItem> : PlainAdapterBase<ObjectItem>
{
    static constexpr uint32_t kSize = 4;
    static bool WriteFormat(ISave* s, char*) { return s->WriteChar('o'); }
    static bool ReadFormat(ILoad* l, char* e) { return ReadItemMark(l, e, 'o'); }
    static bool Write(ISave* s, char* e, const ObjectItem& v, IManager* manager, uint32_t);
    static bool Read(ILoad* l, char* e, ObjectItem& v, IManager* manager, uint32_t options);
};

template <> struct SerializeAdapterObject<LightTimerItem> : PlainAdapterBase<LightTimerItem>
{
    static constexpr uint32_t kSize = 12;
    static bool Write(ISave* s, char*, const LightTimerItem& v, IManager*, uint32_t);
    static bool Read(ILoad* l, char*, LightTimerItem& v, IManager*, uint32_t);
};

} // namespace Vesk::kavrel::ai::utility
