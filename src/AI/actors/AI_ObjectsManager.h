// The objects manager (component 31): the AI's plain world objects (grenades, bodies, knives,
// script objects and other game actors the AI must see), one per type and client entity, and the
// records of dead bodies (DeadBodyInfo, declared with Object). It keeps the table of the seven
// object types, refreshes its objects every frame, passes AI events on to them and saves them
// ('DBST' ... 'OBST').
#pragma once

#include <atomic>
#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_ObjectRegistry.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"

namespace Vesk
{
class ILuaObject;
}

namespace Vesk::kavrel::ai
{

class ObjectsManager : public IComponent, public IObjectRegistry
{
public:
    static constexpr uint32_t ClassId = COMPONENT_OBJECTS_MANAGER;
    static constexpr uint32_t DEAD_BODIES_CODE = 0x44425354; // 'DBST'
    static constexpr uint32_t OBJECTS_CODE = 0x4F425354;     // 'OBST'
    // A saved count above these is refused: more than the game ever keeps.
    static constexpr uint32_t MAX_SAVED_DEAD_BODIES = 4096;
    static constexpr uint32_t MAX_SAVED_OBJECTS = 16384;

    explicit ObjectsManager(Manager* manager);
    ~ObjectsManager() override;

    // IComponent
    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "object manager"; }
    // Every object's refresh from its entity (main thread).
    void UpdateMain() override;
    // Every object's Space entry (AI thread).
    void UpdateAsync() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    // Every event goes on to every object, in order.
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // IObjectRegistry
    Object* GetObject(uint32_t type, BaseEntity* entity) override;
    void RemoveObject(BaseEntity* entity) override;
    Object* FindObjectByEntity(const BaseEntity* entity) const override;
    Object* FindObjectById(uint32_t id) const override;
    Object* FindObjectByLuaObject(const ::Vesk::ILuaObject* object) const;
    int32_t GetObjectIndex(const Object* object) const override;
    Object* GetObjectByIndex(uint32_t index) const override;
    uint32_t GetNumObjects() const override { return m_Objects.Size(); }

    DeadBodyInfo* AddDeadBody(BaseEntity* entity) override;
    DeadBodyInfo* FindDeadBody(const BaseEntity* entity) override;
    int32_t GetDeadBodyIndex(const DeadBodyInfo* record) const override;
    DeadBodyInfo* GetDeadBodyByIndex(uint32_t index) const override;
    uint32_t GetNumDeadBodies() const override { return m_DeadBodies.Size(); }

    const TypeInfo& GetInfo(uint32_t type) const override;

private:
    // The dead-body spin lock: taken with a compare-and-swap from 0 to 1, yielding between looks.
    void LockDeadBodies();
    void UnlockDeadBodies();
    DeadBodyInfo* FindDeadBodyLocked(const BaseEntity* entity) const;
    DeadBodyInfo* AddDeadBodyLocked(BaseEntity* entity);
    DeadBodyInfo* NewDeadBodyLocked(BaseEntity* entity);
    void FreeDeadBody(DeadBodyInfo* record);
    void DestroyAll();

    BufArray<Object*, 256> m_Objects;
    TypeInfo m_Types[Object::OBJECT_TYPE_LAST];
    BufArray<DeadBodyInfo*, 128> m_DeadBodies;
    std::atomic<int32_t> m_LockDeadBodies{0};
};

} // namespace Vesk::kavrel::ai
