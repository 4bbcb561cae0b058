// Entities: the base part of every game object standing in the world, its save record and the
// table of live entities that scripts' bare addresses are checked against.
#include "Client/app/BaseEntity.h"

#include <mutex>
#include <unordered_set>

#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "World/INode.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/INodePhysicsController.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

// Keeps the set of addresses of existing entities, and writes and reads the entity's part of the
// save record. Construction adds an address and destruction removes it under one mutex, so a bare
// pointer can be tested without being dereferenced. On load the listener base is registered under
// its own saved id, and RegisteredEntity turns a saved id back into an object only if the address
// found is in the set.
struct LiveEntities
{
    std::mutex lock;
    std::unordered_set<const void*> entities;

    static LiveEntities& Get()
    {
        static LiveEntities* live = new LiveEntities(); // outlives every entity, also static ones
        return *live;
    }
};

} // namespace

BaseEntity::BaseEntity() : m_Level(nullptr), m_Node(nullptr), m_UniqueID(0), m_AIObject(nullptr)
{
    LiveEntities& live = LiveEntities::Get();
    std::lock_guard<std::mutex> guard(live.lock);
    live.entities.insert(this);
}

// This base destructor runs after those of derived classes, so the address still counts as live
// while their parts are being torn down.
BaseEntity::~BaseEntity()
{
    LiveEntities& live = LiveEntities::Get();
    std::lock_guard<std::mutex> guard(live.lock);
    live.entities.erase(this);
}

// The test is by address alone: a new entity built where an old one stood counts as live.
bool BaseEntity::IsLiveEntity(const void* pointer)
{
    if (pointer == nullptr)
        return false;
    LiveEntities& live = LiveEntities::Get();
    std::lock_guard<std::mutex> guard(live.lock);
    return live.entities.count(pointer) != 0;
}

ObjectClass* BaseEntity::RegisteredEntity(uint32_t savedId)
{
    void* p = savedId != 0 ? ILoad::GetRegisteredPointer(savedId) : nullptr;
    // The set holds BaseEntity addresses but the cast reads p as an ObjectClass, so the
    // ObjectClass part must start at the entity's own address.
    return IsLiveEntity(p) ? static_cast<ObjectClass*>(p) : nullptr;
}

bool BaseEntity::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    (void)level;
    (void)params;
    (void)tmpl;
    return true;
}

bool BaseEntity::LoadExParameters(IFileStream* stream)
{
    (void)stream;
    return true;
}

// Clears the links without freeing what they point to; the entity stays in the live set.
void BaseEntity::Reset()
{
    m_Level = nullptr;
    m_Node = nullptr;
    m_UniqueID = 0;
    m_AIObject = nullptr;
    m_Name[0] = '\0';
}

uint32_t BaseEntity::ListenerSaveIdOf(ISave* save, const BaseEntity* entity)
{
    if (save == nullptr || entity == nullptr)
        return 0;
    // The cast selects the listener base, whose address may differ from the object's; LoadState
    // registers that same base under this id.
    return save->GetSaveId(static_cast<const IMessageListener*>(entity));
}

bool BaseEntity::SaveState(ISave* save)
{
    if (!ObjectClass::SaveState(save))
        return false;
    save->WriteDword(m_UniqueID);
    save->WriteDword(ListenerSaveIdOf(save, this));
    return true;
}

bool BaseEntity::LoadState(ILoad* load)
{
    // The base load begins at the save id, so the class id that SaveState writes first must
    // already have been read.
    if (!ObjectClass::LoadState(load))
        return false;
    uint32_t listenerId = 0;
    if (!load->ReadDword(m_UniqueID) || !load->ReadDword(listenerId))
        return false;
    ILoad::RegisterPointer(static_cast<IMessageListener*>(this), listenerId);
    return true;
}

void BaseEntity::SetPhysicsTemplate(const char* name)
{
    VESK_ASSERT_TEXT(m_Node != nullptr, "m_Node != NULL");
    if (m_Node == nullptr)
        return;
    IWorld* world = m_Node->GetWorld();
    VESK_ASSERT_TEXT(world != nullptr, "m_Node->GetWorld() != NULL");
    if (world == nullptr)
        return;
    // A world without physics (the small stand-in world) has no templates to give: the node keeps
    // what it has.
    IPhysicsManager* pm = world->GetPhysicsManager();
    if (pm == nullptr || name == nullptr)
        return;
    const Vesk::PhysicsTemplateParams* found = pm->FindTemplate(name);
    if (found == nullptr)
    {
        LogPrintf("Error: Can't find physics template <%s>", name);
        return;
    }
    m_Node->SetPhysicsTemplate(found);
}

} // namespace Vesk::kavrel
