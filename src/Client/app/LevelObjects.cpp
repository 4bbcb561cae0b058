// The level's objects: characters and items made from templates through the class factories,
// the items' two ways out of the level, and the look-ups by id, pointer and name.
#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/BaseClassTemplate.h"
#include "Client/app/BaseEntity.h"

#include "Client/app/LevelAI.h"

#include "Client/app/LevelItems.h"
#include "Client/app/LevelTagPoints.h"
#include "Client/app/TemplateManager.h"
#include "Client/app/WorldObjects.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/MSpace.h"

// The memory space of the level's dynamic objects (the wear forms): made by the application at
// start-up, kept with the level's objects so that every program with the game objects has it.
Vesk::MSpace* g_DynamicObjectMemory = nullptr;

namespace Vesk::kavrel
{

namespace
{

// The search compares addresses and does not read through the argument, so a stale pointer or one
// of unknown type can be asked about. FindActor and HasItem rely on this.
bool InList(const ListStructContainer& list, const void* object)
{
    if (object == nullptr)
        return false;
    // The link is cast to ObjectClass before the comparison, because a base class may lie at
    // another address than the object itself. Callers must therefore pass the ObjectClass address,
    // not that of another base.
    for (const ListStruct* l = list.BeginIt; l != nullptr; l = l->NextIt)
        if (static_cast<const void*>(static_cast<const ObjectClass*>(l)) == object)
            return true;
    return false;
}

// Makes the object of the template and binds it to the level; null (the object deleted) when
// either step fails.
BaseEntity* MakeEntity(Level* level, BaseClassTemplate* tmpl, const ItemInitParams* params, const char* failure,
                       const char* name)
{
    const ObjectClassID id = tmpl->GetClassID();
    ObjectClass* object = ObjectClass::Create(id);
    if (object == nullptr)
    {
        // The caller's text is the format string here and has to take two integers: the super
        // class, then the sub class.
        LogWarning(failure, int(id.SuperClassID()), int(id.SubClassID()));
        return nullptr;
    }
    // The factory answers with a plain ObjectClass. One that is not a BaseEntity cannot be
    // initialized below, so it is destroyed here instead of leaking.
    auto* entity = dynamic_cast<BaseEntity*>(object);
    if (entity == nullptr)
    {
        object->DeleteThis();
        return nullptr;
    }
    // The name is set ahead of Initialize, so it is already in place while the object sets itself
    // up. Items pass null and are not named here.
    if (name != nullptr)
        entity->SetName(name);
    const ItemInitParams none;
    if (!entity->Initialize(level, params != nullptr ? params : &none, tmpl))
    {
        entity->DeleteThis();
        return nullptr;
    }
    return entity;
}

} // namespace

BaseActor* Level::CreateActorFromTemplate(const char* name, const ItemInitParams* params)
{
    // The manager is kept in m_ActorTemplates after the first successful look-up. A failed one
    // leaves the member null, so the next call tries again.
    if (m_ActorTemplates == nullptr)
        m_ActorTemplates = BaseTemplateManager::FindByKeyword("Actor");
    if (m_ActorTemplates == nullptr)
    {
        LogWarning("WARNING: Actor template manager not found");
        return nullptr;
    }
    ObjectClassID managerID;
    m_ActorTemplates->GetClassIDByKeyword(managerID, "Actor");
    BaseClassTemplate* tmpl = m_ActorTemplates->FindTemplate(managerID, name != nullptr ? name : "");
    if (tmpl == nullptr)
    {
        LogWarning("WARNING: Unknown actor template <%s>", name != nullptr ? name : "");
        return nullptr;
    }
    // Named by the four-character code the parameters give, or the template's own.
    uint32_t code = params != nullptr ? params->m_UniqueID : 0xFFFFFFFFu;
    // The value 0xFFFFFFFF means that no id was given. PlaceOnTagPoint puts it in the spawn
    // parameters, so the players made by SpawnPlayers take the id of their template.
    if (code == 0xFFFFFFFFu)
        code = tmpl->GetUniqueId();
    char codeName[8];
    FourCCToString(code, codeName, sizeof(codeName));
    BaseEntity* entity = MakeEntity(this, tmpl, params, "WARNINF: Failed to create actor class<%d,%d>", codeName);
    BaseActor* actor = CharacterOfEntity(entity);
    // An entity that is no character must not reach m_Actors: FindActorById and GetStatistics take
    // every entry there for a character. If MakeEntity failed there is nothing to delete.
    if (entity != nullptr && actor == nullptr)
    {
        entity->DeleteThis();
        return nullptr;
    }
    if (actor != nullptr)
    {
        // Written after Initialize, so the object is found by FindActorById under the same code
        // that named it, wherever the code came from.
        entity->m_UniqueID = code;
        m_Actors.AddTail(entity);
    }
    return actor;
}

ObjectClass* Level::CreateItemFromTemplate(const char* name, const char* keyword, const ItemInitParams* params)
{
    ObjectClassID id;
    // The keyword selects the manager and also fills in the class id, which the template search
    // below needs beside the name.
    BaseTemplateManager* manager = BaseTemplateManager::FindClassIDByKeyword(keyword != nullptr ? keyword : "", id);
    if (manager == nullptr)
        return nullptr;
    BaseClassTemplate* tmpl = manager->FindTemplate(id, name != nullptr ? name : "");
    if (tmpl == nullptr)
    {
        LogWarning("WARNING: Unknown item template <%s,%s>", name != nullptr ? name : "", keyword);
        return nullptr;
    }
    return CreateItem(tmpl, params);
}

ObjectClass* Level::CreateItem(BaseClassTemplate* tmpl, const ItemInitParams* params)
{
    if (tmpl == nullptr)
        return nullptr;
    BaseEntity* item = MakeEntity(this, tmpl, params, "WARNING: Failed to create item class <%d,%d>", nullptr);
    if (item == nullptr)
        return nullptr;
    // The list is chosen here by the template's super class, but UnlinkItem chooses by the item's
    // own. The two must agree, or the removal would work on the wrong list.
    if (tmpl->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID)
        m_WeaponItems.AddTail(item);
    else
        m_GeneralItems.AddTail(item);
    return item;
}

// Takes the item off its list without destroying it. After true the caller has to delete the item
// or list it elsewhere; after false it must not touch it.
bool Level::UnlinkItem(ObjectClass* item, const char* operation)
{
    // An item of another level (or none) is reported and left alone.
    if (item == nullptr || !HasItem(item))
    {
        LogWarning("WARNING: %s: not an item of this level (item->GetLevel()==this)", operation);
        return false;
    }
    if (item->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID)
        m_WeaponItems.Remove(item);
    else
        m_GeneralItems.Remove(item);
    return true;
}

void Level::DeleteItem(ObjectClass* item)
{
    // The AI forgets a knife or a grenade that goes. The smoke grenade is told as a grenade: the
    // message's word is an object kind, which the item's address is not.
    const ILevelItems* items = GetLevelItems();
    // The order of the conditions matters: HasItem proves that the pointer is a listed item before
    // GetClassID reads through it. A null or foreign item yields no weapon and is reported by
    // UnlinkItem below.
    BaseCombatWeapon* weapon = m_AI != nullptr && items != nullptr && item != nullptr && HasItem(item) &&
                                       item->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID
                                   ? items->WeaponOf(item)
                                   : nullptr;
    if (weapon != nullptr)
    {
        const int32_t weaponClass = items->ClassOf(*weapon);
        // The value -1 marks a weapon class the AI is not told about; such a weapon goes without a
        // message.
        int32_t kind = -1;
        if (weaponClass == WeaponClasses::CLASS_KNIFE)
            kind = ai::OBJECT_TYPE_KNIFE;
        else if (weaponClass == WeaponClasses::CLASS_GRENADE ||
                 weaponClass == WeaponClasses::CLASS_SMOKEGRENADE)
            kind = ai::OBJECT_TYPE_GRENADE;
        // The message is posted while the item still exists, because its entity is taken from it.
        // The last argument carries the kind as a number in a pointer-sized word and must not be
        // dereferenced.
        if (kind >= 0)
            m_AI->PostMessage(ai::MSG_DISAPPEAR_ENTITY, items->EntityOf(weapon),
                              reinterpret_cast<const void*>(uintptr_t(kind)));
    }
    if (UnlinkItem(item, "DeleteItem"))
        item->DeleteThis();
}

void Level::ReleaseItem(ObjectClass* item)
{
    if (!UnlinkItem(item, "ReleaseItem"))
        return;
    // A released item lives on without a level. It is in neither item list any more, so HasItem
    // answers false and a later DeleteItem or ReleaseItem refuses it with a warning.
    if (auto* entity = dynamic_cast<BaseEntity*>(item))
        entity->m_Level = nullptr;
    m_ReleasedItems.AddTail(item);
}

BaseActor* Level::FindActorById(uint32_t id) const
{
    // Every entry is a character: only the one found is asked for as one.
    for (ListStruct* l = m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* entity = static_cast<BaseEntity*>(static_cast<ObjectClass*>(l));
        // The first match wins. SetPlayerActor moves the steered character to the head of the
        // list, so he is found before another with the same id.
        if (entity->m_UniqueID == id)
            return CharacterOfEntity(entity);
    }
    return nullptr;
}

BaseActor* Level::FindActor(const void* object) const
{
    if (!InList(m_Actors, object))
        return nullptr;
    // InList has matched the pointer against ObjectClass addresses, which is what makes this cast
    // from an untyped pointer valid.
    return ListedCharacter(static_cast<ObjectClass*>(const_cast<void*>(object)));
}

bool Level::HasItem(const void* object) const
{
    return InList(m_WeaponItems, object) || InList(m_GeneralItems, object);
}

BaseDoor* Level::FindDoorById(uint32_t id) const
{
    for (int32_t i = 0; i < m_Doors.Size(); ++i)
        if (GetLevelDoors()->DoorId(m_Doors[i]) == id)
            return m_Doors[i];
    return nullptr;
}

BaseDoor* Level::FindDoorByObject(uint32_t value, bool byHandle) const
{
    // The flag selects which of the door's values is compared, so it has to fit the kind of value
    // the caller holds.
    for (int32_t i = 0; i < m_Doors.Size(); ++i)
        if (GetLevelDoors()->DoorWorldObject(m_Doors[i], byHandle) == value)
            return m_Doors[i];
    return nullptr;
}

bool Level::HasDoor(const void* door) const
{
    // An empty slot would equal a null argument, so the match itself still answers false for null.
    for (int32_t i = 0; i < m_Doors.Size(); ++i)
        if (m_Doors[i] == door)
            return door != nullptr;
    return false;
}

BaseLift* Level::FindLiftById(uint32_t id) const
{
    for (int32_t i = 0; i < m_Lifts.Size(); ++i)
        if (GetLevelDoors()->LiftId(m_Lifts[i]) == id)
            return m_Lifts[i];
    return nullptr;
}

GeomHelper* Level::FindClimbObject(uint32_t id) const
{
    for (int32_t i = 0; i < m_NumGeomHelpers; ++i)
        if (m_GeomHelpers[i]->GetID() == id)
            return m_GeomHelpers[i];
    return nullptr;
}

WallSnapHelper* Level::FindWallSnapHelper(uint32_t id) const
{
    for (int32_t i = 0; i < m_NumWallSnapHelpers; ++i)
        if (m_WallSnapHelpers[i]->GetID() == id)
            return m_WallSnapHelpers[i];
    return nullptr;
}

WorldHandle Level::FindFlare(uint32_t id) const
{
    for (int32_t i = 0; i < m_NumFlares; ++i)
        if (m_Flares[i].id == id)
            return m_Flares[i].handle;
    return VESK_INVALID;
}

TagPoint* Level::FindTagPoint(const char* name) const
{
    const ILevelTagPoints* points = GetLevelTagPoints();
    if (name == nullptr || points == nullptr)
        return nullptr;
    for (ListStruct* l = m_TagPoints.BeginIt; l != nullptr; l = l->NextIt)
    {
        TagPoint* point = points->PointOf(static_cast<ObjectClass*>(l));
        if (faststricmp(points->NameOf(*point), name))
            return point;
    }
    return nullptr;
}

namespace
{
// Both pointers stay null until their setters run. The setters store the address without taking
// ownership, so the registered object must outlive its use here.
const ILevelTagPoints* s_TagPoints = nullptr;
const ILevelItems* s_Items = nullptr;
} // namespace

const ILevelTagPoints* GetLevelTagPoints()
{
    return s_TagPoints;
}

void SetLevelTagPoints(const ILevelTagPoints* points)
{
    s_TagPoints = points;
}

void Level::DeliverItemContacts(const PhysicsCollisionInfo* records, int32_t count)
{
    // Without the registered items no node is an item's: there is nothing to hand over.
    if (const ILevelItems* items = GetLevelItems())
        items->DeliverContacts(*this, records, count);
}

const ILevelItems* GetLevelItems()
{
    return s_Items;
}

void SetLevelItems(const ILevelItems* items)
{
    s_Items = items;
}

} // namespace Vesk::kavrel
