// The codecs of the save stream's references to actors and AI objects and of the tagged value
// (Variant) with the script objects it may hold, and the actor properties item (see
// AI_SaveReferences.h and AI_SaveReferenceCodecs.h).
#include "AI/actors/AI_SaveReferencesActors.h"

#include <cstring>
#include <new>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_SaveReferenceCodecs.h"
#include "AI/foundation/AI_SaveReferenceParts.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_Player.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/BaseEntity.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai::utility
{

using namespace saveparts;

namespace
{

// The actor a value names, whether its pointer is the actor or the actor as an AI object.
Actor* ActorNamedBy(const void* pointer, IManager* manager)
{
    // The pointer is only compared with the known actors and never followed, so one that names no
    // current actor gives null. Both addresses are tried because an actor's Object part may lie at
    // another address than the actor.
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

const BaseEntity* ClientEntityOf(const Actor* actor)
{
    return actor != nullptr ? static_cast<const BaseEntity*>(actor->GetClientActor()) : nullptr;
}

// A null actor is the single mark 0. Any other is the mark 1 followed by the save id of its
// character, from which ReadActor finds the actor again.
bool WriteActor(ISave* save, char* error, const Actor* actor, IManager*, uint32_t)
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
    // The entity is tested first, so an actor that cannot be saved fails before its mark reaches
    // the stream.
    if (entity == nullptr || !save->WriteChar(1))
    {
        SetText(error, "Can't save actor");
        return false;
    }
    return save->WriteDword(SaveIdOf(save, entity));
}

// The id leads to the character and the character to the actor, so both must exist before a
// reference is read. An absent reference counts as success and nothing more is read for it.
bool ReadActor(ILoad* load, char* error, Actor*& actor, IManager* manager, uint32_t)
{
    bool present = false;
    uint32_t id = 0;
    if (!ReadReferenceHead(load, error, actor, present, id, "Can't load actor", "Can't load actor"))
        return false;
    if (!present)
        return true;
    BaseEntity* entity = RegisteredEntity(id);
    // The id may now belong to an entity that is no combat actor, so the class is checked before
    // the actor is looked up.
    if (!HasClass(entity, COMBAT_ACTOR_CLASS_ID))
    {
        SetText(error, "Can't find actor by save UID");
        return false;
    }
    auto* actors = ComponentOf<ActorManager>(manager, COMPONENT_ACTOR_MANAGER);
    actor = actors != nullptr ? actors->FindActorByEntity(entity) : nullptr;
    if (actor == nullptr)
    {
        // The buffer behind error must hold at least SERIALIZER_ERROR_TEXT_SIZE characters.
        // ReadObject passes the text to IsActorNotFound to decide whether the failure is forgiven,
        // so changing the wording can change what a load accepts.
        std::snprintf(error, SERIALIZER_ERROR_TEXT_SIZE, "WARNING: Can't load actor <%s>",
                      entity->GetName() != nullptr ? entity->GetName() : "");
        return false;
    }
    return true;
}

// Writes a presence flag, the type, and then a form that depends on the type: NPCs and players
// have their own payloads, and everything else is a position in the objects manager's list.
bool WriteObject(ISave* save, char* error, const Object* object, IManager* manager, uint32_t)
{
    if (!save->WriteBool(object != nullptr))
        return false;
    if (object == nullptr)
        return true;
    const uint32_t type = object->GetType();
    if (!save->WriteDword(type))
        return false;
    // WriteActor accepts null, so if the cast finds no Actor the payload is the mark for none.
    if (type == Object::OBJECT_TYPE_NPC)
        return WriteActor(save, error, dynamic_cast<const Actor*>(object), manager, 0);
    if (type == Object::OBJECT_TYPE_PLAYER)
        return WritePlayerPayload(save, error, dynamic_cast<const Player*>(object));
    auto* objects = ComponentOf<ObjectsManager>(manager, COMPONENT_OBJECTS_MANAGER);
    // An object that is not in the list gives -1, stored as 0xFFFFFFFF. On reading, that is never
    // below the object count, so the reference fails instead of naming a wrong object.
    return save->WriteDword(uint32_t(objects != nullptr ? objects->GetObjectIndex(object) : -1));
}

bool ReadObject(ILoad* load, char* error, Object*& object, IManager* manager, uint32_t)
{
    bool present = false;
    if (!ReadPresence(load, error, present, "Incorrect format"))
        return false;
    // Cleared before anything else is read, so an absent object and the later failures leave null
    // and not the caller's old pointer.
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
        const bool read = ReadActor(load, error, actor, manager, 0);
        if (!read && !IsActorNotFound(error))
            return false;
        // The failure is accepted here, so its text must go too, or the caller would find an error
        // message after a successful read.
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
    // The range is tested before the call because GetObjectByIndex asserts on a bad index. The
    // objects manager must have made its whole list by now, which its Load does before it reads
    // any object's data.
    object = objects != nullptr && index < objects->GetNumObjects() ? objects->GetObjectByIndex(index) : nullptr;
    return object != nullptr;
}

} // namespace

bool SerializeAdapterObject<ActorPropertiesRef>::Write(ISave* s, char*, const ActorPropertiesRef& v, IManager*,
                                                       uint32_t)
{
    // The item holds the address of the caller's pointer, which lets Read set that pointer and
    // Write look through it.
    const ActorProperties* properties = *v.properties;
    // The record is saved by name, so a load looks it up among the properties that exist then. A
    // record without a name is written with an empty one.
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
    // The name has been taken from the stream by now, so the stream stays in step even when there
    // is no manager; the pointer is then null and the read still succeeds.
    auto* records = ComponentOf<ActorPropertiesManager>(manager, COMPONENT_ACTOR_PROPERTIES_MANAGER);
    *v.properties = records != nullptr ? records->GetActorProperties(name.Get()) : nullptr;
    return true;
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
    // The value must have been stored as an ILuaObject address, since a cast from void* adjusts
    // nothing. In the searches below it is only compared, so a foreign pointer does no harm there.
    const auto* script = static_cast<const ::Vesk::ILuaObject*>(pointer);
    if (auto* actors = ComponentOf<ActorManager>(manager, COMPONENT_ACTOR_MANAGER))
        for (uint32_t i = 0; i < actors->NumActors(); ++i)
            if (Actor* actor = actors->GetActor(i);
                actor != nullptr && static_cast<const ::Vesk::ILuaObject*>(actor) == script)
                return s->WriteChar(1) && WriteActor(s, e, actor, manager, 0);
    // The manager is tested in the loop's condition, so without one no player is tried.
    for (uint32_t i = 0; manager != nullptr && i < MAX_PLAYERS; ++i)
        if (Player* player = manager->GetPlayer(i);
            player != nullptr && static_cast<const ::Vesk::ILuaObject*>(player) == script)
            return s->WriteChar(2) && WritePlayerPayload(s, e, player);
    if (auto* objects = ComponentOf<ObjectsManager>(manager, COMPONENT_OBJECTS_MANAGER))
        if (Object* object = objects->FindObjectByLuaObject(script))
            return s->WriteChar(3) && WriteObject(s, e, object, manager, 0);
    if (BaseEntity::IsLiveEntity(pointer))
        return s->WriteChar(4) && WriteEntityPayload(s, e, static_cast<const BaseEntity*>(pointer));
    // Scripts may hand any value: a warning, and the load takes it as nothing.
    LogWarning("WARNING: A saved script object stands for nothing the game knows; it loads as nothing");
    return s->WriteChar(5);
}

bool WriteVariant(ISave* s, char* e, const Variant& v, IManager* manager, uint32_t options)
{
    // The tag goes first because ReadVariant chooses by it what to read. Each case here must write
    // just what the case of the same tag reads there.
    if (!s->WriteDword(uint32_t(v.Type)))
        return false;
    switch (v.Type)
    {
    case Variant::VARIANT_TYPE_DWORD:
    case Variant::VARIANT_TYPE_INT:
    case Variant::VARIANT_TYPE_FLOAT:
        // The three types share one raw word. The float 1.0 goes out as the bits 0x3F800000, and
        // ReadFloat takes the same four bytes back.
        return s->WriteDword(v.GetWord(0));
    case Variant::VARIANT_TYPE_DWORD2:
        return s->WriteDword(v.GetWord(0)) && s->WriteDword(v.GetWord(1));
    case Variant::VARIANT_TYPE_VECTOR3:
        return s->WriteDword(v.GetWord(0)) && s->WriteDword(v.GetWord(1)) && s->WriteDword(v.GetWord(2));
    case Variant::VARIANT_TYPE_BOOL_VECTOR3:
    {
        Vector3 p;
        const bool present = v.GetBoolVector3(&p);
        // The flag is padded to four bytes and an unset point is written as zeros, so the value
        // takes 4 + 12 = 16 bytes whether it is set or not.
        const uint8_t head[4] = {uint8_t(present ? 1 : 0), 0, 0, 0};
        return s->WriteBytes(head, 4) && WriteVector(s, present ? p : Vector3(0.0f, 0.0f, 0.0f));
    }
    case Variant::VARIANT_TYPE_IPATH:
        return WritePathPayload(s, e, v.GetIPath(), manager);
    case Variant::VARIANT_TYPE_OBJECT:
        return WriteObject(s, e, static_cast<const Object*>(v.GetPointer()), manager, 0);
    case Variant::VARIANT_TYPE_ACTOR:
        // The variant may hold either address of the actor, so it is resolved through the actor
        // list. A pointer that matches none is saved as no actor.
        return WriteActor(s, e, ActorNamedBy(v.GetPointer(), manager), manager, 0);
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
        // A list without points is saved as empty whatever count it reports, which keeps the loop
        // below from reading through null.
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
    case 10:
    case Variant::VARIANT_TYPE_RESOURCES:
    case Variant::VARIANT_TYPE_UNSAFE_PTR:
    case Variant::VARIANT_TYPE_MEMORY_LISTENER:
        // These tags have no saved form: only the tag is in the stream, and ReadVariant reads
        // nothing after it, so the values that follow stay in step.
        VESK_ASSERT_TEXT(false, "FALSE");
        return true;
    default:
        return true;
    }
}

bool ReadVariant(ILoad* l, char* e, Variant& v, IManager* manager, uint32_t options)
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
        // With the flag at 0 the stored coordinates are dropped and the value becomes an unset
        // zero vector. They are still read, to move past their 12 bytes.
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
        if (!ReadObject(l, nested, object, manager, options))
            object = nullptr;
        v = Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, object);
        return true;
    }
    case Variant::VARIANT_TYPE_ACTOR:
    {
        Actor* actor = nullptr;
        if (!ReadActor(l, nested, actor, manager, 0))
            actor = nullptr;
        // This stores the actor's own address, one of the two forms ActorNamedBy accepts when the
        // value is saved again.
        v = Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, actor);
        return true;
    }
    case Variant::VARIANT_TYPE_STRING:
    {
        BufString<32, 0> text;
        if (!l->ReadString(text))
            return false;
        // The buffer ends with this case, so the variant needs a string of its own and not a
        // pointer into it.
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
        // The vector frees itself on the early return below, so a broken list leaves no block
        // behind.
        std::vector<Vector3> read;
        for (uint32_t i = 0; i < count; ++i)
        {
            Vector3 p;
            if (!ReadVector(l, p))
                return false;
            read.push_back(p);
        }
        // An empty list needs no block and keeps a null pointer, so only a null with a count above
        // 0 means that the allocation failed.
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
        // The message goes to e and not to nested, because a message record that cannot be read
        // fails the whole value.
        if (!ReadMsgData(l, e, record, manager, options))
            return false;
        v = Variant::MakePointer(Variant::VARIANT_TYPE_MSG_DATA, record);
        return true;
    }
    case Variant::VARIANT_TYPE_LUA_OBJECT:
    {
        // Set first so that an absent object, an unreadable kind and the kinds that stand for
        // nothing leave the number 0 and no pointer.
        v = Variant::MakeInt(0);
        bool present = false;
        if (!ReadPresence(l, e, present, "Incorrect format"))
            return false;
        if (!present)
            return true;
        uint8_t kind = 0;
        if (!l->ReadChar(kind))
            return false;
        // The value may come back under another tag than it was saved with: kind 1 becomes an
        // actor, kinds 2 and 3 an object, and only kind 4 stays a script object. For these four
        // the pointer is stored before the result is returned, so v holds null when the read
        // fails.
        switch (kind)
        {
        case 1:
        {
            Actor* actor = nullptr;
            const bool ok = ReadActor(l, e, actor, manager, 0);
            v = Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, ok ? actor : nullptr);
            return ok && actor != nullptr;
        }
        case 2:
        {
            Player* player = nullptr;
            const bool ok = ReadPlayerPayload(l, e, player, manager);
            // Converted to Object first because the variant keeps an untyped pointer, and
            // WriteVariant reads a pointer with this tag back as an Object.
            v = Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, ok ? static_cast<Object*>(player) : nullptr);
            return ok && player != nullptr;
        }
        case 3:
        {
            Object* object = nullptr;
            const bool ok = ReadObject(l, e, object, manager, options);
            v = Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, ok ? object : nullptr);
            return ok && object != nullptr;
        }
        case 4:
        {
            BaseEntity* entity = nullptr;
            const bool ok = ReadEntityPayload(l, nested, entity, COMBAT_ACTOR_CLASS_ID, 0);
            v = Variant::MakePointer(Variant::VARIANT_TYPE_LUA_OBJECT, ok ? static_cast<const void*>(entity) : nullptr);
            // The text is cleared on both outcomes, so an entity that is not found gives false
            // without a message.
            e[0] = 0;
            return ok && entity != nullptr;
        }
        default:
            // Kind 5 lands here, as does any number the writer does not use. Nothing more is read
            // and v keeps the 0 set above.
            return true;
        }
    }
    default:
        return true; // EMPTY and the tags without a saved form: nothing is read
    }
}

} // namespace

} // namespace Vesk::kavrel::ai::utility

namespace Vesk::kavrel::ai
{

// The codecs sit in unnamed namespaces, so other source files reach them only through this
// registry. It has to run before the first save or load that handles an actor, object or variant
// reference.
void RegisterActorsSaveReferences()
{
    utility::SaveReferenceCodecs& codecs = utility::SaveReferenceCodecs::Get();
    // Each writer is registered with its own reader, and the two must change together, since
    // nothing in the stream tells one layout from another.
    codecs.actor.Register(&utility::WriteActor, &utility::ReadActor);
    codecs.object.Register(&utility::WriteObject, &utility::ReadObject);
    codecs.variant.Register(&utility::WriteVariant, &utility::ReadVariant);
}

} // namespace Vesk::kavrel::ai
