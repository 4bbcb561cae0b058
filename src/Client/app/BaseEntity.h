// Entities: the game objects that stand in the level's world (characters, doors, lifts, body
// hiding places, items). An entity belongs to a level, is bound to a scene node, has a
// four-character unique id that scripts and other objects name it by, and may carry the extra
// parameters the level file attached to it. The level holds and hands out entities, so the class
// and its code (BaseEntity.cpp) sit beside it.
#pragma once

#include <cstdint>

#include "Client/app/ExParameters.h"
#include "Client/app/ObjectClass.h"
#include "Core/RootServer.h"

namespace Vesk
{
class INode;
} // namespace Vesk

namespace Vesk::kavrel
{

class Level;
class BaseClassTemplate;
struct ItemInitParams;
namespace ai
{
class Object;
}

class BaseEntity : public ObjectClass, public IMessageListener
{
public:
    BaseEntity();
    ~BaseEntity() override;

    // Binds the entity to its level with the level file's creation record and its template.
    virtual bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl);
    virtual void Deinitialize() {}
    virtual BaseClassTemplate* GetTemplate() const { return nullptr; }
    // Reads entity-specific data that follows the placement; the base reads nothing.
    virtual bool LoadExParameters(IFileStream* stream);
    virtual void Update(float frameTime) { (void)frameTime; }
    // Entities of the level's update list that also want a call after the world is drawn.
    virtual bool NeedsPostRenderUpdate() const { return false; }
    virtual void PostRenderUpdate(float frameTime) { (void)frameTime; }
    // Clears the level, the node, the unique id, the AI object and the name.
    virtual void Reset();

    // The base part, the unique id, then the entity's id as a message listener; both ids come
    // from the writer's pointer table.
    bool SaveState(ISave* save) override;
    // The base part, the unique id and the listener's id, under which the listener part is
    // registered for other objects' references to it. False at the first failed read.
    bool LoadState(ILoad* load) override;

    // Sets the node's physics template by name, through the world's physics manager.
    void SetPhysicsTemplate(const char* name);

    // The id references to the entity as a message listener are saved as (0 for null).
    static uint32_t ListenerSaveIdOf(ISave* save, const BaseEntity* entity);
    // True while the pointer is an entity that exists: scripts hand entities over as bare
    // addresses.
    static bool IsLiveEntity(const void* pointer);
    // The live entity a load registered under the saved id; null for none and for anything else
    // registered under it (a node, a damaged record's id).
    static ObjectClass* RegisteredEntity(uint32_t savedId);

    Level* m_Level;
    INode* m_Node;
    uint32_t m_UniqueID;
    ai::Object* m_AIObject; // what represents the entity in the AI (characters); null for others
};

} // namespace Vesk::kavrel
