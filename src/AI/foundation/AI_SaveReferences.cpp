// The reference items of the AI save stream (see AI_SaveReferences.h).
#include "AI/foundation/AI_SaveReferences.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/manager/AI_ComponentFactory.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/tactics/AI_FirePoint.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Object.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/perception/AI_SoundSystem.h"
#include "AI/navigation/AI_UC_Path.h"
#include "AI/navigation/AI_WayPoint.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/objects/BaseEntity.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "World/IWorld.h"

namespace Vesk::kavrel::ai::utility
{

namespace
{

void SetText(char* error, const char* text)
{
    SafeStrCopy(error, text, SERIALIZER_ERROR_TEXT_SIZE);
}

template <class C> C* ComponentOf(IManager* manager, uint32_t id)
{
    return manager != nullptr ? dynamic_cast<C*>(manager->GetComponentSlot(id)) : nullptr;
}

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
    BaseEntity* entity = static_cast<BaseEntity*>(static_cast<IMessageListener*>(pointer));
    return BaseEntity::IsLiveEntity(entity) ? entity : nullptr;
}

bool HasClass(const BaseEntity* entity, uint32_t classId)
{
    return entity != nullptr && entity->GetClassID().GetValue() == classId;
}

const BaseEntity* ClientEntityOf(const Actor* actor)
{
    return actor != nullptr ? static_cast<const BaseEntity*>(actor->GetClientActor()) : nullptr;
}

// The flag byte of a reference: 0 or 1; false when it cannot be read or is another value.
bool ReadFlagByte(ILoad* load, uint8_t& flag)
{
    return load->ReadChar(flag);
}

// The head of a game-object reference: the flag byte and, for a present one, the save id. A
// failed flag read reports flagText, a failed id read idText (both may be empty); a flag other
// than 0 or 1 fails with an empty text. The slot is cleared once the flag is read.
template <class T>
bool ReadReferenceHead(ILoad* load, char* error, T*& slot, bool& present, uint32_t& id, const char* flagText,
                       const char* idText)
{
    uint8_t flag = 0;
    if (!ReadFlagByte(load, flag))
    {
        SetText(error, flagText);
        return false;
    }
    slot = nullptr;
    present = flag == 1;
    if (flag > 1)
        return false;
    if (present && !load->ReadDword(id))
    {
        SetText(error, idText);
        return false;
    }
    return true;
}

// The actor a value names, whether its pointer is the actor or the actor as an AI object.
Actor* ActorNamedBy(const void* pointer, IManager* manager)
{
    auto* actors = ComponentOf<ActorManager>(manager, COMPONENT_ACTOR_MANAGER);
    if (pointer == nullptr || actors == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < actors->NumActors(); ++i)
    {
        Actor* actor = actors->GetActor(i);
        if (actor != nullptr &&
            (static_cast<const void*>(actor) == pointer || static_cast<const void*>(static_cast<Object*>(actor)) == pointer))
            return actor;
    }
    return nullptr;
}

// ---- anchors ----
// A level anchor is named by its index in the anchor manager's table (fire points are named by
// their waypoints instead).
int32_t AnchorIndexOf(IManager* manager, const BaseAnchor* anchor)
{
    auto* anchors = ComponentOf<AnchorManager>(manager, COMPONENT_ANCHOR_MANAGER);
    if (anchor == nullptr || anchors == nullptr || anchor->IsFirePoint())
        return -1;
    return anchors->GetAnchorIndex(static_cast<const Anchor*>(anchor));
}

BaseAnchor* AnchorAt(IManager* manager, uint32_t index)
{
    auto* anchors = ComponentOf<AnchorManager>(manager, COMPONENT_ANCHOR_MANAGER);
    return anchors != nullptr && index <= uint32_t(INT32_MAX) ? anchors->GetAnchor(int32_t(index)) : nullptr;
}

// The fire point a waypoint carries, as an anchor.
BaseAnchor* FirePointAnchorOf(const WayPoint* waypoint)
{
    return waypoint != nullptr ? waypoint->m_FirePoint : nullptr;
}

// The texts of an actor reference whose stream was read but whose actor is not there.
bool IsActorNotFound(const char* error)
{
    return std::strcmp(error, "Can't find actor by save UID") == 0 ||
           std::strncmp(error, "WARNING: Can't load actor <", 27) == 0;
}

} // namespace

bool WriteItemMark(ISave* save, uint8_t mark)
{
    save->WriteChar(mark);
    return true;
}

// ---- players, actors, entities, objects -------------------------------------------------------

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
    if (entity == nullptr || manager == nullptr)
        return false;
    player = manager->FindPlayer(entity);
    return player != nullptr;
}

bool WriteActorPayload(ISave* save, char* error, const Actor* actor)
{
    if (actor == nullptr)
    {
        if (!save->WriteChar(0))
        {
            SetText(error, "Can't save actor");
            return false;
        }
        return true;
    }
    // An actor is found again through its character: one without a character cannot be saved.
    const BaseEntity* entity = ClientEntityOf(actor);
    if (entity == nullptr || !save->WriteChar(1))
    {
        SetText(error, "Can't save actor");
        return false;
    }
    return save->WriteDword(SaveIdOf(save, entity));
}

bool ReadActorPayload(ILoad* load, char* error, Actor*& actor, IManager* manager)
{
    bool present = false;
    uint32_t id = 0;
    if (!ReadReferenceHead(load, error, actor, present, id, "Can't load actor", "Can't load actor"))
        return false;
    if (!present)
        return true;
    BaseEntity* entity = RegisteredEntity(id);
    if (!HasClass(entity, COMBAT_ACTOR_CLASS_ID))
    {
        SetText(error, "Can't find actor by save UID");
        return false;
    }
    auto* actors = ComponentOf<ActorManager>(manager, COMPONENT_ACTOR_MANAGER);
    actor = actors != nullptr ? actors->FindActorByEntity(entity) : nullptr;
    if (actor == nullptr)
    {
        std::snprintf(error, SERIALIZER_ERROR_TEXT_SIZE, "WARNING: Can't load actor <%s>",
                      entity->GetName() != nullptr ? entity->GetName() : "");
        return false;
    }
    return true;
}

bool WriteEntityPayload(ISave* save, char* error, const BaseEntity* entity)
{
    const bool ok = save->WriteChar(entity != nullptr ? 1 : 0) && (entity == nullptr || save->WriteDword(SaveIdOf(save, entity)));
    if (!ok)
        SetText(error, "Can't save entity");
    return ok;
}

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
        return (options & SerializerEx::OPTION_MISSING_OBJECT_IS_ERROR) == 0;
    }
    if (requiredClass != 0 && !HasClass(found, requiredClass))
    {
        SetText(error, requiredClass == BASEWEAPON_CLASS_ID ? "Can't find weapon by save UID"
                                                            : "Can't find actor by save UID");
        return false;
    }
    entity = found;
    return true;
}

bool WriteObjectPayload(ISave* save, char* error, const Object* object, IManager* manager)
{
    if (!save->WriteBool(object != nullptr))
        return false;
    if (object == nullptr)
        return true;
    const uint32_t type = object->GetType();
    if (!save->WriteDword(type))
        return false;
    if (type == Object::OBJECT_TYPE_NPC)
        return WriteActorPayload(save, error, dynamic_cast<const Actor*>(object));
    if (type == Object::OBJECT_TYPE_PLAYER)
        return WritePlayerPayload(save, error, dynamic_cast<const Player*>(object));
    auto* objects = ComponentOf<ObjectsManager>(manager, COMPONENT_OBJECTS_MANAGER);
    return save->WriteDword(uint32_t(objects != nullptr ? objects->GetObjectIndex(object) : -1));
}

bool ReadObjectPayload(ILoad* load, char* error, Object*& object, IManager* manager, uint32_t)
{
    bool present = false;
    if (!ReadPresence(load, error, present, "Incorrect format"))
        return false;
    object = nullptr;
    if (!present)
        return true;
    uint32_t type = 0;
    if (!load->ReadDword(type))
        return false;
    if (type == Object::OBJECT_TYPE_NPC)
    {
        // A character that came back without its AI actor (one knocked out or killed since) leaves
        // the reference null, as the records that hold objects expect; a broken stream fails.
        Actor* actor = nullptr;
        const bool read = ReadActorPayload(load, error, actor, manager);
        if (!read && !IsActorNotFound(error))
            return false;
        if (!read)
            error[0] = 0;
        object = actor;
        return true;
    }
    if (type == Object::OBJECT_TYPE_PLAYER)
    {
        Player* player = nullptr;
        if (!ReadPlayerPayload(load, error, player, manager))
            return false;
        object = player;
        return true;
    }
    uint32_t index = 0;
    if (!load->ReadDword(index))
        return false;
    auto* objects = ComponentOf<ObjectsManager>(manager, COMPONENT_OBJECTS_MANAGER);
    object = objects != nullptr && index < objects->GetNumObjects() ? objects->GetObjectByIndex(index) : nullptr;
    return object != nullptr;
}

// ---- navigation and tactics -----------------------------------------------------------------

bool WriteWayPointPayload(ISave* save, char* error, const WayPoint* waypoint, IManager* manager)
{
    return SerializeAdapterObject<WayPointItem>::Write(save, error, WayPointItem{&waypoint}, manager, 0);
}

bool ReadWayPointPayload(ILoad* load, char* error, const WayPoint*& waypoint, IManager* manager)
{
    WayPointItem item{&waypoint};
    return SerializeAdapterObject<WayPointItem>::Read(load, error, item, manager, 0);
}

bool WritePathPayload(ISave* save, char*, const IPath* path, IManager* manager)
{
    if (path == nullptr)
        return save->WriteChar(0);
    auto* paths = ComponentOf<PathManager>(manager, COMPONENT_PATH_MANAGER);
    const int32_t index = paths != nullptr ? paths->GetPathIndex(path) : -1;
    if (!save->WriteChar(1) || !save->WriteDword(uint32_t(index)))
        return false;
    if (index < 0)
    {
        LogWarning("WARNING: Can't find path <0x%X> at path manager", uint32_t(index));
        return false;
    }
    return true;
}

bool ReadPathPayload(ILoad* load, char*, IPath*& path, IManager* manager)
{
    uint8_t flag = 0;
    if (!ReadFlagByte(load, flag))
        return false;
    path = nullptr;
    if (flag == 0)
        return true;
    uint32_t index = 0;
    if (flag != 1 || !load->ReadDword(index))
        return false;
    auto* paths = ComponentOf<PathManager>(manager, COMPONENT_PATH_MANAGER);
    path = paths != nullptr && index < paths->GetPathCount() ? paths->GetPath(int32_t(index)) : nullptr;
    if (path == nullptr)
    {
        LogWarning("WARNING: Can't find path <0x%X> at path manager", index);
        return false;
    }
    return true;
}

bool WriteAnchorIndexPayload(ISave* save, char*, const BaseAnchor* anchor, IManager* manager)
{
    const int32_t index = AnchorIndexOf(manager, anchor);
    if (index < 0)
        return save->WriteBool(false);
    return save->WriteBool(true) && save->WriteDword(uint32_t(index));
}

bool ReadAnchorIndexPayload(ILoad* load, char* error, BaseAnchor*& anchor, IManager* manager)
{
    bool present = false;
    if (!ReadPresence(load, error, present, "Incorrect format"))
        return false;
    anchor = nullptr;
    if (!present)
        return true;
    uint32_t index = 0;
    if (!load->ReadDword(index))
        return false;
    anchor = AnchorAt(manager, index);
    return anchor != nullptr;
}

bool WriteDoorPayload(ISave* save, char*, const Door* door, IManager*)
{
    if (door == nullptr || door->m_DoorObject == nullptr)
        return save->WriteChar(0);
    return save->WriteChar(1) && save->WriteDword(door->m_DoorObject->m_WorldObjectHandle);
}

bool ReadDoorPayload(ILoad* load, char*, Door*& door, IManager* manager)
{
    uint8_t flag = 0;
    if (!ReadFlagByte(load, flag))
        return false;
    door = nullptr;
    if (flag == 0)
        return true;
    uint32_t handle = 0;
    if (!load->ReadDword(handle))
        return false;
    auto* rooms = ComponentOf<RoomAnalyzer>(manager, COMPONENT_ROOM_ANALYZER);
    door = rooms != nullptr ? rooms->FindDoorByHandle(handle) : nullptr;
    return true;
}

// ---- the adapters -------------------------------------------------------------------------

bool SerializeAdapterObject<PlayerRef>::Write(ISave* s, char* e, const PlayerRef& v, IManager*, uint32_t)
{
    return WritePlayerPayload(s, e, *v.player);
}
bool SerializeAdapterObject<PlayerRef>::Read(ILoad* l, char* e, PlayerRef& v, IManager* manager, uint32_t)
{
    return ReadPlayerPayload(l, e, *v.player, manager);
}

bool SerializeAdapterObject<ActorRef>::Write(ISave* s, char* e, const ActorRef& v, IManager*, uint32_t)
{
    return WriteActorPayload(s, e, *v.actor);
}
bool SerializeAdapterObject<ActorRef>::Read(ILoad* l, char* e, ActorRef& v, IManager* manager, uint32_t)
{
    return ReadActorPayload(l, e, *v.actor, manager);
}

bool SerializeAdapterObject<ActorRefOrNull>::Write(ISave* s, char* e, const ActorRefOrNull& v, IManager*,
                                                   uint32_t)
{
    return WriteActorPayload(s, e, *v.actor);
}
bool SerializeAdapterObject<ActorRefOrNull>::Read(ILoad* l, char* e, ActorRefOrNull& v, IManager* manager,
                                                  uint32_t)
{
    if (ReadActorPayload(l, e, *v.actor, manager))
        return true;
    if (!IsActorNotFound(e))
        return false;
    e[0] = 0;
    *v.actor = nullptr;
    return true;
}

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
bool SerializeAdapterObject<WeaponRef>::Read(ILoad* l, char* e, WeaponRef& v, IManager*, uint32_t options)
{
    return ReadEntityPayload(l, e, *v.entity, BASEWEAPON_CLASS_ID, options);
}

bool SerializeAdapterObject<FirePointRef>::Write(ISave* s, char* e, const FirePointRef& v, IManager* manager,
                                                 uint32_t)
{
    // A fire point is named by the waypoint that carries it.
    const FirePoint* point = *v.firePoint;
    return WriteWayPointPayload(s, e, point != nullptr ? point->GetWayPoint() : nullptr, manager);
}
bool SerializeAdapterObject<FirePointRef>::Read(ILoad* l, char* e, FirePointRef& v, IManager* manager, uint32_t)
{
    const WayPoint* waypoint = nullptr;
    if (!ReadWayPointPayload(l, e, waypoint, manager) || waypoint == nullptr)
        return true; // a stored null or a failed waypoint leaves the target as it was
    *v.firePoint = waypoint->m_FirePoint;
    return true;
}

bool SerializeAdapterObject<AnchorIndexRef>::Write(ISave* s, char* e, const AnchorIndexRef& v, IManager* manager,
                                                   uint32_t)
{
    return WriteAnchorIndexPayload(s, e, *v.anchor, manager);
}
bool SerializeAdapterObject<AnchorIndexRef>::Read(ILoad* l, char* e, AnchorIndexRef& v, IManager* manager, uint32_t)
{
    return ReadAnchorIndexPayload(l, e, *v.anchor, manager);
}

bool SerializeAdapterObject<AnchorRef>::Write(ISave* s, char* e, const AnchorRef& v, IManager* manager, uint32_t)
{
    const BaseAnchor* anchor = *v.anchor;
    if (!s->WriteBool(anchor != nullptr))
        return false;
    if (anchor == nullptr)
        return true;
    const bool firePoint = anchor->IsFirePoint();
    if (!s->WriteBool(firePoint))
        return false;
    if (firePoint)
        return WriteWayPointPayload(s, e, anchor->GetBoundWayPoint(), manager);
    return WriteAnchorIndexPayload(s, e, anchor, manager);
}
bool SerializeAdapterObject<AnchorRef>::Read(ILoad* l, char* e, AnchorRef& v, IManager* manager, uint32_t)
{
    bool present = false;
    if (!ReadPresence(l, e, present, "Incorrect format"))
        return false;
    *v.anchor = nullptr;
    if (!present)
        return true;
    bool firePoint = false;
    if (!l->ReadBool(firePoint))
        return false;
    if (!firePoint)
        return ReadAnchorIndexPayload(l, e, *v.anchor, manager);
    const WayPoint* waypoint = nullptr;
    if (!ReadWayPointPayload(l, e, waypoint, manager))
        return false;
    *v.anchor = FirePointAnchorOf(waypoint);
    return *v.anchor != nullptr;
}

bool SerializeAdapterObject<PathRef>::Write(ISave* s, char* e, const PathRef& v, IManager* manager, uint32_t)
{
    return WritePathPayload(s, e, *v.path, manager);
}
bool SerializeAdapterObject<PathRef>::Read(ILoad* l, char* e, PathRef& v, IManager* manager, uint32_t)
{
    IPath* loaded = nullptr;
    const bool ok = ReadPathPayload(l, e, loaded, manager);
    IPath::Release(*v.path);
    *v.path = ok ? loaded : nullptr;
    if (*v.path != nullptr)
        (*v.path)->AddRef();
    return ok;
}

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
    Object* object = nullptr;
    if (!ReadObjectPayload(l, e, object, manager, options))
        return false;
    *v.receiver = object != nullptr ? dynamic_cast<ITargetReceiver*>(object) : nullptr;
    return true;
}

bool SerializeAdapterObject<DoorRef>::Write(ISave* s, char* e, const DoorRef& v, IManager* manager, uint32_t)
{
    return WriteDoorPayload(s, e, *v.door, manager);
}
bool SerializeAdapterObject<DoorRef>::Read(ILoad* l, char* e, DoorRef& v, IManager* manager, uint32_t)
{
    return ReadDoorPayload(l, e, *v.door, manager);
}

bool SerializeAdapterObject<ActorPropertiesRef>::Write(ISave* s, char*, const ActorPropertiesRef& v, IManager*,
                                                       uint32_t)
{
    const ActorProperties* properties = *v.properties;
    return s->WriteBool(properties != nullptr) &&
           (properties == nullptr || s->WriteString(properties->m_Name.Get() != nullptr ? properties->m_Name.Get() : ""));
}
bool SerializeAdapterObject<ActorPropertiesRef>::Read(ILoad* l, char* error, ActorPropertiesRef& v, IManager* manager,
                                                      uint32_t)
{
    bool present = false;
    if (!ReadPresence(l, error, present, "Incorrect format"))
        return false;
    *v.properties = nullptr;
    if (!present)
        return true;
    BufString<32, 0> name;
    if (!l->ReadString(name))
        return false;
    auto* records = ComponentOf<ActorPropertiesManager>(manager, COMPONENT_ACTOR_PROPERTIES_MANAGER);
    *v.properties = records != nullptr ? records->GetActorProperties(name.Get()) : nullptr;
    return true;
}

bool SerializeAdapterObject<VoiceTemplateRef>::Write(ISave* s, char*, const VoiceTemplateRef& v, IManager*, uint32_t)
{
    const VoiceTemplate* templ = *v.templ;
    return s->WriteBool(templ != nullptr) && (templ == nullptr || s->WriteString(templ->GetName()));
}
bool SerializeAdapterObject<VoiceTemplateRef>::Read(ILoad* l, char* error, VoiceTemplateRef& v, IManager* manager, uint32_t)
{
    bool present = false;
    if (!ReadPresence(l, error, present, "Incorrect format"))
        return false;
    *v.templ = nullptr;
    if (!present)
        return true;
    BufString<32, 0> name;
    if (!l->ReadString(name))
        return false;
    auto* sounds = ComponentOf<sound::SoundSystem>(manager, COMPONENT_SOUND_SYSTEM);
    *v.templ = sounds != nullptr ? sounds->GetTemplate(name.Get()) : nullptr;
    if (*v.templ == nullptr)
        LogPrintf("Warning! Can't load sound template <%s>", name.Get());
    return true;
}

bool SerializeAdapterObject<ZoneElement>::Write(ISave* s, char* e, const ZoneElement& v, IManager* manager, uint32_t)
{
    if (!s->WriteDword(v.kind))
        return false;
    if (v.kind == 0)
        return SaveRoomRef(s, &v.value, manager);
    if (v.kind == 1)
        return s->WriteDword(uint32_t(v.value));
    SetText(e, "Incorrect format");
    return false;
}
bool SerializeAdapterObject<ZoneElement>::Read(ILoad* l, char* e, ZoneElement& v, IManager* manager, uint32_t)
{
    uint32_t kind = 0;
    if (!l->ReadDword(kind))
        return false;
    if (kind == 0)
    {
        int32_t room = -1;
        if (!LoadRoomRef(l, &room, manager))
            return false;
        v.kind = kind;
        v.value = room;
        return true;
    }
    if (kind == 1)
    {
        uint32_t word = 0;
        if (!l->ReadDword(word))
            return false;
        v.kind = kind;
        v.value = int32_t(word);
        return true;
    }
    SetText(e, "Incorrect format");
    return false;
}

// ---- texts and flag sets --------------------------------------------------------------------

bool WriteSavedText(ISave* save, const char* text)
{
    const char* t = text != nullptr ? text : "";
    size_t length = std::strlen(t);
    if (length > 0xFFFE)
        length = 0xFFFE; // the WORD length holds at most 65534 characters
    return save->WriteWord(uint16_t(length + 1)) && (length == 0 || save->WriteBytes(t, uint32_t(length))) &&
           save->WriteChar(0);
}

bool ReadSavedText(ILoad* load, void (*assign)(void* target, const char* text, uint32_t length), void* target)
{
    uint16_t stored = 0;
    if (!ReadWordInto(load, stored))
        return false;
    char local[1024];
    std::vector<char> heap;
    char* bytes = local;
    if (stored >= sizeof(local))
    {
        heap.resize(stored);
        bytes = heap.data();
    }
    if (stored > 0 && !load->ReadBytes(bytes, stored))
        return false;
    uint32_t length = 0;
    while (length < stored && bytes[length] != '\0')
        ++length;
    assign(target, bytes, length);
    return true;
}

bool SerializeAdapterObject<BitSet<1>>::Write(ISave* s, char*, const BitSet<1>& v, IManager*, uint32_t)
{
    if (!s->WriteDword(BITSET_CODE) || !s->WriteInt(BASE_BITSET_SIZE))
        return false;
    for (int w = 0; w < BASE_BITSET_SIZE; ++w)
    {
        uint32_t word = 0;
        for (uint32_t b = 0; b < 32; ++b)
            if (v.Test(uint32_t(w) * 32 + b))
                word |= 1u << b;
        if (!s->WriteDword(word))
            return false;
    }
    return true;
}

bool SerializeAdapterObject<BitSet<1>>::Read(ILoad* l, char* e, BitSet<1>& v, IManager*, uint32_t)
{
    uint32_t code = 0;
    if (!l->ReadDword(code) || code != BITSET_CODE)
        return false;
    int32_t count = 0;
    if (!l->ReadInt(count))
        return false;
    // The set has four words: a stored count of another size is not a set of this program.
    if (count != BASE_BITSET_SIZE)
    {
        SetText(e, "Incorrect format");
        return false;
    }
    uint32_t words[BASE_BITSET_SIZE] = {};
    for (int w = 0; w < BASE_BITSET_SIZE; ++w)
        if (!l->ReadDword(words[w]))
            return false;
    v.Clear();
    for (int w = 0; w < BASE_BITSET_SIZE; ++w)
        for (uint32_t b = 0; b < 32; ++b)
            if ((words[w] >> b) & 1u)
                v.Set(uint32_t(w) * 32 + b, true);
    return true;
}

// ---- message records ------------------------------------------------------------------------

namespace
{

IWorld* WorldOf(IManager* manager)
{
    return manager != nullptr && manager->GetLevel() != nullptr ? manager->GetLevel()->GetWorld() : nullptr;
}

template <class R> R* NewRecord()
{
    return new_dynamic<R>();
}

bool WriteVector(ISave* save, const Vector3& v)
{
    return save->WriteFloat(v.x) && save->WriteFloat(v.y) && save->WriteFloat(v.z);
}

bool ReadVector(ILoad* load, Vector3& v)
{
    return ReadFloatsInto(load, &v.x, 3);
}

} // namespace

bool WriteMsgData(ISave* save, char* error, const MsgData* record, IManager*, uint32_t)
{
    if (record == nullptr)
        return save->WriteDword(VESK_INVALID) && save->WriteDword(0);
    switch (record->kind)
    {
    case 0:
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
        SetText(error, "Incorrect format");
        return false;
    }
    case 1:
    {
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
        zone->pZoneName = zone->name.Get();
        zone->value = int32_t(value);
        record = zone;
        return true;
    }
    case 3:
    {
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
        float word = 0.0f;
        if (!load->ReadFloat(word))
            return false;
        Actor* actor = nullptr;
        BaseEntity* entity = nullptr;
        // The nested references follow the record's rule: one not found leaves its field null.
        char nested[SERIALIZER_ERROR_TEXT_SIZE] = {};
        const bool actorRead = ReadActorPayload(load, nested, actor, manager);
        if (!actorRead && std::strcmp(nested, "Can't load actor") == 0)
            return false;
        if (!ReadEntityPayload(load, nested, entity, 0, options & ~SerializerEx::OPTION_MISSING_OBJECT_IS_ERROR))
            return false;
        auto* hit = NewRecord<HitInfo>();
        if (hit == nullptr)
            return false;
        hit->word = std::isfinite(word) && word >= 0.0f && word < 4294967296.0f ? uint32_t(word) : 0;
        hit->pActor = actor;
        hit->pBaseActor = entity;
        record = hit;
        return true;
    }
    default:
        return true; // a kind this program does not know: a null record
    }
}

// ---- Variant --------------------------------------------------------------------------------

namespace
{
// A script object is saved as what it is the script object of, tried in this order: an actor (1),
// a player (2), an object of the objects manager (3) or a live game entity (4, its save id). One
// that is none of these is written as kind 5, which a load takes as nothing.
bool WriteScriptObject(ISave* s, char* e, const void* pointer, IManager* manager)
{
    if (pointer == nullptr)
        return s->WriteBool(false);
    if (!s->WriteBool(true))
        return false;
    const auto* script = static_cast<const ::Vesk::ILuaObject*>(pointer);
    if (auto* actors = ComponentOf<ActorManager>(manager, COMPONENT_ACTOR_MANAGER))
        for (uint32_t i = 0; i < actors->NumActors(); ++i)
            if (Actor* actor = actors->GetActor(i);
                actor != nullptr && static_cast<const ::Vesk::ILuaObject*>(actor) == script)
                return s->WriteChar(1) && WriteActorPayload(s, e, actor);
    for (uint32_t i = 0; manager != nullptr && i < MAX_PLAYERS; ++i)
        if (Player* player = manager->GetPlayer(i);
            player != nullptr && static_cast<const ::Vesk::ILuaObject*>(player) == script)
            return s->WriteChar(2) && WritePlayerPayload(s, e, player);
    if (auto* objects = ComponentOf<ObjectsManager>(manager, COMPONENT_OBJECTS_MANAGER))
        if (Object* object = objects->FindObjectByLuaObject(script))
            return s->WriteChar(3) && WriteObjectPayload(s, e, object, manager);
    if (BaseEntity::IsLiveEntity(pointer))
        return s->WriteChar(4) && WriteEntityPayload(s, e, static_cast<const BaseEntity*>(pointer));
    // Scripts may hand any value: a warning, and the load takes it as nothing.
    LogWarning("WARNING: A saved script object stands for nothing the game knows; it loads as nothing");
    return s->WriteChar(5);
}
} // namespace

bool SerializeAdapterObject<Variant>::Write(ISave* s, char* e, const Variant& v, IManager* manager, uint32_t options)
{
    if (!s->WriteDword(uint32_t(v.Type)))
        return false;
    switch (v.Type)
    {
    case Variant::VARIANT_TYPE_DWORD:
    case Variant::VARIANT_TYPE_INT:
    case Variant::VARIANT_TYPE_FLOAT:
        return s->WriteDword(v.GetWord(0));
    case Variant::VARIANT_TYPE_DWORD2:
        return s->WriteDword(v.GetWord(0)) && s->WriteDword(v.GetWord(1));
    case Variant::VARIANT_TYPE_VECTOR3:
        return s->WriteDword(v.GetWord(0)) && s->WriteDword(v.GetWord(1)) && s->WriteDword(v.GetWord(2));
    case Variant::VARIANT_TYPE_BOOL_VECTOR3:
    {
        Vector3 p;
        const bool present = v.GetBoolVector3(&p);
        const uint8_t head[4] = {uint8_t(present ? 1 : 0), 0, 0, 0};
        return s->WriteBytes(head, 4) && WriteVector(s, present ? p : Vector3(0.0f, 0.0f, 0.0f));
    }
    case Variant::VARIANT_TYPE_IPATH:
        return WritePathPayload(s, e, v.GetIPath(), manager);
    case Variant::VARIANT_TYPE_OBJECT:
        return WriteObjectPayload(s, e, static_cast<const Object*>(v.GetPointer()), manager);
    case Variant::VARIANT_TYPE_ACTOR:
        return WriteActorPayload(s, e, ActorNamedBy(v.GetPointer(), manager));
    case Variant::VARIANT_TYPE_STRING:
        return s->WriteString(v.GetString() != nullptr ? v.GetString() : "");
    case Variant::VARIANT_TYPE_ANCHOR:
        return WriteAnchorIndexPayload(s, e, static_cast<const BaseAnchor*>(v.GetPointer()), manager);
    case Variant::VARIANT_TYPE_CONST_WAYPOINT:
        return WriteWayPointPayload(s, e, v.GetConstWaypoint(), manager);
    case Variant::VARIANT_TYPE_POSITION_LIST:
    {
        uint32_t count = 0;
        const Vector3* points = v.GetPositionList(&count);
        if (points == nullptr)
            count = 0;
        if (!s->WriteDword(count))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!WriteVector(s, points[i]))
                return false;
        return true;
    }
    case Variant::VARIANT_TYPE_DOOR:
        return WriteDoorPayload(s, e, v.GetDoor(), manager);
    case Variant::VARIANT_TYPE_BOOL:
        return s->WriteBool(v.GetBool());
    case Variant::VARIANT_TYPE_MSG_DATA:
        return WriteMsgData(s, e, v.GetMsgData(), manager, options);
    case Variant::VARIANT_TYPE_LUA_OBJECT:
        return WriteScriptObject(s, e, v.GetPointer(), manager);
    case Variant::VARIANT_TYPE_RESOURCES:
    case Variant::VARIANT_TYPE_UNSAFE_PTR:
    case Variant::VARIANT_TYPE_MEMORY_LISTENER:
        VESK_ASSERT_TEXT(false, "FALSE");
        return true;
    default:
        return true;
    }
}

bool SerializeAdapterObject<Variant>::Read(ILoad* l, char* e, Variant& v, IManager* manager, uint32_t options)
{
    uint32_t tag = 0;
    if (!l->ReadDword(tag))
        return false;
    // Nested references that cannot be resolved leave a null pointer under their tag; only
    // a failed read of the stream fails the item.
    char nested[SERIALIZER_ERROR_TEXT_SIZE] = {};
    switch (int32_t(tag))
    {
    case Variant::VARIANT_TYPE_DWORD:
    {
        uint32_t w = 0;
        if (!l->ReadDword(w))
            return false;
        v = Variant::MakeDWORD(w);
        return true;
    }
    case Variant::VARIANT_TYPE_DWORD2:
    {
        uint32_t a = 0;
        uint32_t b = 0;
        if (!l->ReadDword(a) || !l->ReadDword(b))
            return false;
        v = Variant::MakeDWORD2(a, b);
        return true;
    }
    case Variant::VARIANT_TYPE_INT:
    {
        int32_t i = 0;
        if (!l->ReadInt(i))
            return false;
        v = Variant::MakeInt(i);
        return true;
    }
    case Variant::VARIANT_TYPE_FLOAT:
    {
        float f = 0.0f;
        if (!l->ReadFloat(f))
            return false;
        v = Variant::MakeFloat(f);
        return true;
    }
    case Variant::VARIANT_TYPE_VECTOR3:
    {
        Vector3 p;
        if (!ReadVector(l, p))
            return false;
        v = Variant::MakeVector3(p);
        return true;
    }
    case Variant::VARIANT_TYPE_BOOL_VECTOR3:
    {
        uint8_t head[4] = {};
        Vector3 p;
        if (!l->ReadBytes(head, 4) || !ReadVector(l, p))
            return false;
        v = Variant::MakeBoolVector3(head[0] != 0 ? p : Vector3(0.0f, 0.0f, 0.0f), head[0] != 0);
        return true;
    }
    case Variant::VARIANT_TYPE_IPATH:
    {
        IPath* path = nullptr;
        if (!ReadPathPayload(l, nested, path, manager))
            path = nullptr;
        v = Variant::MakePointer(Variant::VARIANT_TYPE_IPATH, path);
        return true;
    }
    case Variant::VARIANT_TYPE_OBJECT:
    {
        Object* object = nullptr;
        if (!ReadObjectPayload(l, nested, object, manager, options))
            object = nullptr;
        v = Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, object);
        return true;
    }
    case Variant::VARIANT_TYPE_ACTOR:
    {
        Actor* actor = nullptr;
        if (!ReadActorPayload(l, nested, actor, manager))
            actor = nullptr;
        v = Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, actor);
        return true;
    }
    case Variant::VARIANT_TYPE_STRING:
    {
        BufString<32, 0> text;
        if (!l->ReadString(text))
            return false;
        v = Variant::MakeOwnedString(text.Get());
        return true;
    }
    case Variant::VARIANT_TYPE_ANCHOR:
    {
        BaseAnchor* anchor = nullptr;
        if (!ReadAnchorIndexPayload(l, nested, anchor, manager))
            anchor = nullptr;
        v = Variant::MakePointer(Variant::VARIANT_TYPE_ANCHOR, anchor);
        return true;
    }
    case Variant::VARIANT_TYPE_CONST_WAYPOINT:
    {
        const WayPoint* waypoint = nullptr;
        if (!ReadWayPointPayload(l, nested, waypoint, manager))
            waypoint = nullptr;
        v = Variant::MakePointer(Variant::VARIANT_TYPE_CONST_WAYPOINT, waypoint);
        return true;
    }
    case Variant::VARIANT_TYPE_POSITION_LIST:
    {
        uint32_t count = 0;
        if (!l->ReadDword(count))
            return false;
        // Each position takes 12 bytes of the stream: a count no chunk can hold is refused at
        // once, and the positions are read before the block is made, so a count beyond the
        // stream fails at its end without a block of that size.
        if (count > ILoad::kMaxChunkSize / 12)
        {
            SetText(e, "Incorrect format");
            return false;
        }
        std::vector<Vector3> read;
        for (uint32_t i = 0; i < count; ++i)
        {
            Vector3 p;
            if (!ReadVector(l, p))
                return false;
            read.push_back(p);
        }
        Vector3* points = count > 0 ? static_cast<Vector3*>(AllocDynamic(sizeof(Vector3) * count)) : nullptr;
        if (count > 0 && points == nullptr)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            new (&points[i]) Vector3(read[i]);
        v = Variant::MakePositionList(points, count);
        return true;
    }
    case Variant::VARIANT_TYPE_DOOR:
    {
        Door* door = nullptr;
        if (!ReadDoorPayload(l, nested, door, manager))
            return false;
        v = Variant::MakePointer(Variant::VARIANT_TYPE_DOOR, door);
        return true;
    }
    case Variant::VARIANT_TYPE_BOOL:
    {
        bool b = false;
        if (!l->ReadBool(b))
            return false;
        v = Variant::MakeBool(b);
        return true;
    }
    case Variant::VARIANT_TYPE_MSG_DATA:
    {
        MsgData* record = nullptr;
        if (!ReadMsgData(l, e, record, manager, options))
            return false;
        v = Variant::MakePointer(Variant::VARIANT_TYPE_MSG_DATA, record);
        return true;
    }
    case Variant::VARIANT_TYPE_LUA_OBJECT:
    {
        v = Variant::MakeInt(0);
        bool present = false;
        if (!ReadPresence(l, e, present, "Incorrect format"))
            return false;
        if (!present)
            return true;
        uint8_t kind = 0;
        if (!l->ReadChar(kind))
            return false;
        switch (kind)
        {
        case 1:
        {
            Actor* actor = nullptr;
            const bool ok = ReadActorPayload(l, e, actor, manager);
            v = Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, ok ? actor : nullptr);
            return ok && actor != nullptr;
        }
        case 2:
        {
            Player* player = nullptr;
            const bool ok = ReadPlayerPayload(l, e, player, manager);
            v = Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, ok ? static_cast<Object*>(player) : nullptr);
            return ok && player != nullptr;
        }
        case 3:
        {
            Object* object = nullptr;
            const bool ok = ReadObjectPayload(l, e, object, manager, options);
            v = Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, ok ? object : nullptr);
            return ok && object != nullptr;
        }
        case 4:
        {
            BaseEntity* entity = nullptr;
            const bool ok = ReadEntityPayload(l, nested, entity, COMBAT_ACTOR_CLASS_ID, 0);
            v = Variant::MakePointer(Variant::VARIANT_TYPE_LUA_OBJECT, ok ? static_cast<const void*>(entity) : nullptr);
            e[0] = 0;
            return ok && entity != nullptr;
        }
        default:
            return true;
        }
    }
    default:
        return true; // EMPTY and the tags without a saved form: nothing is read
    }
}

} // namespace Vesk::kavrel::ai::utility
