// The reference items of the AI save stream that name game entities and AI players, the target
// receivers, the message records and the rooms of the world (see AI_SaveReferences.h and
// AI_CustomSaver.h).
#include <cmath>
#include <cstring>

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/foundation/AI_SaveReferenceParts.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_Player.h"
#include "Client/app/BaseEntity.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "World/IWorld.h"

namespace Vesk::kavrel::ai::utility
{

namespace saveparts
{

// A game entity is saved under the id the writer gives its listener identity, which the entity
// saves with its own state and registers under when it is loaded again. A registered pointer is
// taken only when it is an entity that exists.
uint32_t SaveIdOf(ISave* save, const BaseEntity* entity)
{
    return BaseEntity::ListenerSaveIdOf(save, entity);
}

// The cast only computes the entity's address, which the live-entity table then vouches for
// before anything reads it.
__attribute__((no_sanitize("vptr"))) BaseEntity* RegisteredEntity(uint32_t id)
{
    void* pointer = ILoad::GetRegisteredPointer(id);
    if (pointer == nullptr)
        return nullptr;
    // The void pointer must become an IMessageListener again before the step down to BaseEntity.
    // If the listener base sat 8 bytes into the entity, this cast would subtract those 8, while a
    // direct cast from void would keep the wrong address.
    BaseEntity* entity = static_cast<BaseEntity*>(static_cast<IMessageListener*>(pointer));
    return BaseEntity::IsLiveEntity(entity) ? entity : nullptr;
}

// Compares the reported class id for equality, so a related class that reports another id does not
// match. A null entity has no class.
bool HasClass(const BaseEntity* entity, uint32_t classId)
{
    return entity != nullptr && entity->GetClassID().GetValue() == classId;
}

} // namespace saveparts

using namespace saveparts;

namespace
{

// Gives null when the manager or its level is missing, so callers test one result instead of
// three.
IWorld* WorldOf(IManager* manager)
{
    return manager != nullptr && manager->GetLevel() != nullptr ? manager->GetLevel()->GetWorld() : nullptr;
}

// The allocation may give null, and ReadMsgData tests for that in each branch before it fills the
// record.
template <class R> R* NewRecord()
{
    return new_dynamic<R>();
}

} // namespace

// Writes a presence mark, then the save id only for a non-null entity: null is a lone 0, an entity
// is 1 and its id. ReadEntityPayload relies on this layout, so the two must change together. The
// class is not checked here but on reading.
bool WriteEntityPayload(ISave* save, char* error, const BaseEntity* entity)
{
    const bool ok = save->WriteChar(entity != nullptr ? 1 : 0) && (entity == nullptr || save->WriteDword(SaveIdOf(save, entity)));
    if (!ok)
        SetText(error, "Can't save entity");
    return ok;
}

// Resolves a saved id in steps: read the head, find the live entity, check its class, and only
// then assign it. An absent reference counts as success. A requiredClass of 0 accepts an entity of
// whatever class.
bool ReadEntityPayload(ILoad* load, char* error, BaseEntity*& entity, uint32_t requiredClass, uint32_t options)
{
    bool present = false;
    uint32_t id = 0;
    if (!ReadReferenceHead(load, error, entity, present, id, "Can't load entity", "Can't load actor"))
        return false;
    if (!present)
        return true;
    BaseEntity* found = RegisteredEntity(id);
    if (found == nullptr)
    {
        SetText(error, "Can't find entity by save UID");
        // Without the option a missing entity is tolerated: the call returns true although the
        // error text has been set, so callers must judge by the result and not by the text.
        return (options & SerializerEx::OPTION_MISSING_OBJECT_IS_ERROR) == 0;
    }
    // A wrong class fails whatever the options say, because the id did resolve, but to something
    // the field cannot hold.
    if (requiredClass != 0 && !HasClass(found, requiredClass))
    {
        SetText(error, requiredClass == BASEWEAPON_CLASS_ID ? "Can't find weapon by save UID"
                                                            : "Can't find actor by save UID");
        return false;
    }
    entity = found;
    return true;
}

// The ref carries the address of the owner's entity pointer. Write follows it to the current
// entity, and Read stores the found one straight into the owner's field.
bool SerializeAdapterObject<CombatActorRef>::Write(ISave* s, char* e, const CombatActorRef& v, IManager*, uint32_t)
{
    return WriteEntityPayload(s, e, *v.entity);
}
bool SerializeAdapterObject<CombatActorRef>::Read(ILoad* l, char* e, CombatActorRef& v, IManager*, uint32_t options)
{
    return ReadEntityPayload(l, e, *v.entity, COMBAT_ACTOR_CLASS_ID, options);
}

bool SerializeAdapterObject<WeaponRef>::Write(ISave* s, char* e, const WeaponRef& v, IManager*, uint32_t)
{
    return WriteEntityPayload(s, e, *v.entity);
}
// The weapon class id does two things in ReadEntityPayload: it is the class the entity must
// report, and it selects the weapon wording of the error.
bool SerializeAdapterObject<WeaponRef>::Read(ILoad* l, char* e, WeaponRef& v, IManager*, uint32_t options)
{
    return ReadEntityPayload(l, e, *v.entity, BASEWEAPON_CLASS_ID, options);
}

// A player is saved through his character: the mark 1 and the save id of the actor entity, or id 0
// when he has no entity. A null player is the mark 0 alone.
bool WritePlayerPayload(ISave* save, char*, const Player* player)
{
    if (player == nullptr)
        return save->WriteChar(0);
    const BaseEntity* entity = player->GetActorEntity();
    return save->WriteChar(1) && save->WriteDword(entity != nullptr ? SaveIdOf(save, entity) : 0);
}

bool ReadPlayerPayload(ILoad* load, char* error, Player*& player, IManager* manager)
{
    bool present = false;
    uint32_t id = 0;
    if (!ReadReferenceHead(load, error, player, present, id, "", ""))
        return false;
    if (!present)
        return true;
    // The player is found by its character's address alone, so any registered entity may name it.
    BaseEntity* entity = RegisteredEntity(id);
    // No options reach this function, so a missing reference cannot be tolerated as it can for
    // plain entities. No live entity, no manager or no player for the entity each fail the read.
    if (entity == nullptr || manager == nullptr)
        return false;
    player = manager->FindPlayer(entity);
    return player != nullptr;
}

bool SerializeAdapterObject<PlayerRef>::Write(ISave* s, char* e, const PlayerRef& v, IManager*, uint32_t)
{
    return WritePlayerPayload(s, e, *v.player);
}
bool SerializeAdapterObject<PlayerRef>::Read(ILoad* l, char* e, PlayerRef& v, IManager* manager, uint32_t)
{
    return ReadPlayerPayload(l, e, *v.player, manager);
}

// Writes presence, then the receiver type, then a payload for an object only. The analyzer needs
// no payload, since the reader gets it from the manager as a component. Another type makes the
// write fail.
bool SerializeAdapterObject<TargetReceiverRef>::Write(ISave* s, char* e, const TargetReceiverRef& v,
                                                      IManager* manager, uint32_t)
{
    ITargetReceiver* receiver = *v.receiver;
    if (!s->WriteBool(receiver != nullptr))
        return false;
    if (receiver == nullptr)
        return true;
    const int32_t type = receiver->GetReceiverType();
    if (!s->WriteDword(uint32_t(type)))
        return false;
    if (type == ITargetReceiver::TR_CLASS_OBJECT)
        return WriteObjectPayload(s, e, dynamic_cast<const Object*>(receiver), manager);
    return type == ITargetReceiver::TR_CLASS_ANALYZER;
}
// Mirrors the writer: the type read here decides whether an object payload follows. The receiver
// is cleared once the presence mark is read, so a later failure leaves it null and not stale.
bool SerializeAdapterObject<TargetReceiverRef>::Read(ILoad* l, char* e, TargetReceiverRef& v, IManager* manager,
                                                     uint32_t options)
{
    bool present = false;
    if (!ReadPresence(l, e, present, "Incorrect format"))
        return false;
    *v.receiver = nullptr;
    if (!present)
        return true;
    uint32_t type = 0;
    if (!l->ReadDword(type))
        return false;
    if (type == uint32_t(ITargetReceiver::TR_CLASS_ANALYZER))
    {
        *v.receiver = ComponentOf<ITargetReceiver>(manager, COMPONENT_FIRE_POSITION_ANALYZER);
        return true;
    }
    if (type != uint32_t(ITargetReceiver::TR_CLASS_OBJECT))
        return false;
    // Read into a local first, because the payload yields an Object and the field needs its
    // ITargetReceiver side. A tolerated missing object stays null here and gives a null receiver.
    Object* object = nullptr;
    if (!ReadObjectPayload(l, e, object, manager, options))
        return false;
    *v.receiver = object != nullptr ? dynamic_cast<ITargetReceiver*>(object) : nullptr;
    return true;
}

// Each record starts with its kind and a size word, followed by fields in the exact order
// ReadMsgData takes them. The chained writes stop at the first failure. A null record is the
// invalid kind with size 0 and no fields.
bool WriteMsgData(ISave* save, char* error, const MsgData* record, IManager*, uint32_t)
{
    if (record == nullptr)
        return save->WriteDword(VESK_INVALID) && save->WriteDword(0);
    switch (record->kind)
    {
    case 0:
        // Two classes share kind 0, so a form word after the size tells the reader which one
        // follows. The dynamic_cast makes the choice here, as the kind alone cannot.
        if (const auto* dc = dynamic_cast<const DC_InfoMData*>(record))
            return save->WriteDword(0) && save->WriteDword(SAVED_DC_INFO_SIZE) &&
                   save->WriteDword(RECORD_FORM_DECAMOUFLAGE) && save->WriteDword(dc->info.dwId) &&
                   save->WriteDword(dc->info.dwFlags) && save->WriteFloat(dc->info.fMinRadius) &&
                   save->WriteFloat(dc->info.fMaxRadius) && save->WriteFloat(dc->info.fTime);
        if (const auto* text = dynamic_cast<const IManager::MsgStringData*>(record))
            return save->WriteDword(0) && save->WriteDword(SAVED_STRING_DATA_SIZE) &&
                   save->WriteDword(RECORD_FORM_TEXT) && save->WriteString(text->text.Get() != nullptr ? text->text.Get() : "");
        break;
    case 1:
        if (const auto* light = dynamic_cast<const SwitchLightInfo*>(record))
            // The scene node is found again by the light's id: its word is not kept.
            return save->WriteDword(1) && save->WriteDword(SAVED_SWITCH_LIGHT_SIZE) && save->WriteDword(0) &&
                   save->WriteDword(light->lightId) && WriteVector(save, light->position);
        break;
    case 2:
        if (const auto* zone = dynamic_cast<const IManager::MsgZoneInfo*>(record))
            return save->WriteDword(2) && save->WriteDword(SAVED_ZONE_INFO_SIZE) &&
                   save->WriteString(zone->name.Get() != nullptr ? zone->name.Get() : "") &&
                   save->WriteDword(uint32_t(zone->value));
        // This form only points at its name. It is written in the same layout as the one above, so
        // the reader needs a single branch and both come back as MsgZoneInfo.
        if (const auto* zone = dynamic_cast<const ZoneInfo*>(record))
            return save->WriteDword(2) && save->WriteDword(SAVED_ZONE_INFO_SIZE) &&
                   save->WriteString(zone->pZoneName != nullptr ? zone->pZoneName : "") &&
                   save->WriteDword(uint32_t(zone->value));
        break;
    case 3:
        if (const auto* bullet = dynamic_cast<const BulletEffectInfo*>(record))
            return save->WriteDword(3) && save->WriteDword(SAVED_BULLET_EFFECT_SIZE) &&
                   WriteVector(save, bullet->end) && WriteVector(save, bullet->direction) &&
                   WriteVector(save, bullet->start);
        break;
    case 4:
        if (const auto* damage = dynamic_cast<const RecieveDamageInfo*>(record))
            return save->WriteDword(4) && save->WriteDword(SAVED_RECEIVE_DAMAGE_SIZE) &&
                   WriteVector(save, damage->damage) && save->WriteDword(damage->kind4cc);
        break;
    case 5:
        if (const auto* hit = dynamic_cast<const HitInfo*>(record))
            // The hit kind travels as a 32-bit float: exact up to 2^24.
            return save->WriteDword(5) && save->WriteDword(SAVED_HIT_INFO_SIZE) &&
                   save->WriteFloat(float(hit->word)) && WriteActorPayload(save, error, hit->pActor) &&
                   WriteEntityPayload(save, error, hit->pBaseActor);
        break;
    default:
        break;
    }
    // A record whose class does not match its kind has no saved form: its kind alone.
    return save->WriteDword(VESK_INVALID) && save->WriteDword(0);
}

// Branches read their plain fields into locals before allocating, so a stream that ends early
// leaves no half-filled record behind. The caller's pointer is set last, and stays null on
// failure.
bool ReadMsgData(ILoad* load, char* error, MsgData*& record, IManager* manager, uint32_t options)
{
    record = nullptr;
    uint32_t kind = 0;
    uint32_t size = 0;
    if (!load->ReadDword(kind) || !load->ReadDword(size))
        return false;
    switch (kind)
    {
    case 0:
    {
        uint32_t form = 0;
        if (!load->ReadDword(form))
            return false;
        if (form == RECORD_FORM_DECAMOUFLAGE)
        {
            DC_Info info;
            if (!load->ReadDword(info.dwId) || !load->ReadDword(info.dwFlags) || !load->ReadFloat(info.fMinRadius) ||
                !load->ReadFloat(info.fMaxRadius) || !load->ReadFloat(info.fTime))
                return false;
            auto* dc = NewRecord<DC_InfoMData>();
            if (dc == nullptr)
                return false;
            dc->info = info;
            record = dc;
            return true;
        }
        if (form == RECORD_FORM_TEXT)
        {
            BufString<32, 0> text;
            if (!load->ReadString(text))
                return false;
            auto* data = NewRecord<IManager::MsgStringData>();
            if (data == nullptr)
                return false;
            data->text = text;
            record = data;
            return true;
        }
        // An unknown form fails the read, unlike an unknown kind, which gives a null record and
        // success.
        SetText(error, "Incorrect format");
        return false;
    }
    case 1:
    {
        // Takes up the 0 the writer puts in place of the scene node. It must be read, or lightId
        // would receive that word instead.
        uint32_t unusedWord = 0;
        uint32_t lightId = 0;
        Vector3 position;
        if (!load->ReadDword(unusedWord) || !load->ReadDword(lightId) || !ReadVector(load, position))
            return false;
        auto* light = NewRecord<SwitchLightInfo>();
        if (light == nullptr)
            return false;
        light->lightId = lightId;
        light->position = position;
        IWorld* world = WorldOf(manager);
        // The node pointer belongs to the running world, so it is looked up anew by light id.
        // Without a world it stays null and the record is still good.
        light->pNode = world != nullptr ? reinterpret_cast<void*>(uintptr_t(world->FindObjectByID(lightId))) : nullptr;
        record = light;
        return true;
    }
    case 2:
    {
        BufString<32, 0> name;
        uint32_t value = 0;
        if (!load->ReadString(name) || !load->ReadDword(value))
            return false;
        // The zone handlers read the record with its own copy of the name.
        auto* zone = NewRecord<IManager::MsgZoneInfo>();
        if (zone == nullptr)
            return false;
        zone->name = name;
        // Set after the name is assigned, so that it points at the record's own text. The local
        // buffer ends with this block and would leave the pointer dangling.
        zone->pZoneName = zone->name.Get();
        zone->value = int32_t(value);
        record = zone;
        return true;
    }
    case 3:
    {
        // The order is end, direction, start, as the writer has it. All three are vectors, so a
        // swap would read without error and only mix up the values.
        BulletEffectInfo read;
        if (!ReadVector(load, read.end) || !ReadVector(load, read.direction) || !ReadVector(load, read.start))
            return false;
        auto* bullet = NewRecord<BulletEffectInfo>();
        if (bullet == nullptr)
            return false;
        bullet->end = read.end;
        bullet->direction = read.direction;
        bullet->start = read.start;
        record = bullet;
        return true;
    }
    case 4:
    {
        Vector3 damage;
        uint32_t kind4cc = 0;
        if (!ReadVector(load, damage) || !load->ReadDword(kind4cc))
            return false;
        auto* data = NewRecord<RecieveDamageInfo>();
        if (data == nullptr)
            return false;
        data->damage = damage;
        data->kind4cc = kind4cc;
        record = data;
        return true;
    }
    case 5:
    {
        // Read as a float because the writer converts the integer to one. Beyond 2^24 neighbours
        // merge: 16777217 comes back as 16777216.
        float word = 0.0f;
        if (!load->ReadFloat(word))
            return false;
        Actor* actor = nullptr;
        BaseEntity* entity = nullptr;
        // The nested references follow the record's rule: one not found leaves its field null.
        char nested[SERIALIZER_ERROR_TEXT_SIZE] = {};
        const bool actorRead = ReadActorPayload(load, nested, actor, manager);
        // The text tells two failures apart. This exact message fails the whole record, while
        // another failure only leaves the actor unresolved and reading goes on to the entity. The
        // buffer starts zeroed, so the comparison also works when no text was set.
        if (!actorRead && std::strcmp(nested, "Can't load actor") == 0)
            return false;
        // Clearing the option turns an entity that is not found into success, so false here means
        // that the reference itself could not be read. Class 0 lets an entity of whatever class
        // through.
        if (!ReadEntityPayload(load, nested, entity, 0, options & ~SerializerEx::OPTION_MISSING_OBJECT_IS_ERROR))
            return false;
        auto* hit = NewRecord<HitInfo>();
        if (hit == nullptr)
            return false;
        // Converting a float outside the uint32_t range is undefined in C++, so NaN, infinity,
        // negatives and values from 2^32 (4294967296) up become 0. A value such as 3.0 gives 3.
        hit->word = std::isfinite(word) && word >= 0.0f && word < 4294967296.0f ? uint32_t(word) : 0;
        hit->pActor = actor;
        hit->pBaseActor = entity;
        record = hit;
        return true;
    }
    default:
        // The invalid kind written for null or mismatched records also lands here; the writer puts
        // no fields after its size 0.
        return true; // a kind this program does not know: a null record
    }
}

// ---- rooms of the world -----------------------------------------------------------------

bool SaveRoomRef(ISave* save, const void* value, IManager* manager)
{
    const int32_t room = *static_cast<const int32_t*>(value);
    if (!save->WriteDword(ROOM_REF_TAG))
        return false;
    // No room is settled before the manager is needed, so such a reference can be saved without
    // one.
    if (room == -1)
        return save->WriteInt(-1);
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
    IWorld* world = WorldOf(manager);
    // Without a world the room is saved as -1 and loads as no room.
    return save->WriteInt(world != nullptr ? world->GetAreaID(WorldHandle(room)) : -1);
}

// The room is written only on success; a wrong tag, a failed read or an unknown area leaves the
// old value in place.
bool LoadRoomRef(ILoad* load, void* value, IManager* manager)
{
    int32_t id = -1;
    if (!ReadCustomTag(load, ROOM_REF_TAG) || !load->ReadInt(id))
        return false;
    int32_t& room = *static_cast<int32_t*>(value);
    if (id == -1)
    {
        room = -1;
        return true;
    }
    IWorld* world = WorldOf(manager);
    const WorldHandle area = world != nullptr ? world->FindAreaByID(id) : WorldHandle(VESK_INVALID);
    // An id that no longer names an area, or a missing world, is a failure and not the same as the
    // saved -1, which loads as no room.
    if (area == WorldHandle(VESK_INVALID))
        return false;
    room = int32_t(area);
    return true;
}


} // namespace Vesk::kavrel::ai::utility
