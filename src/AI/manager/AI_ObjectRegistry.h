// The AI objects and dead-body records of the level as the manager and its objects ask them of
// the component in the objects manager's slot: one object per type and client entity, the table
// of the object types and the dead bodies' records.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_ComponentFactory.h"
#include "Core/BufString.h"

namespace Vesk::kavrel
{
class BaseEntity;
}

namespace Vesk::kavrel::ai
{

class Object;
struct DeadBodyInfo;

class IObjectRegistry
{
public:
    static constexpr uint32_t ClassId = COMPONENT_OBJECTS_MANAGER;

    // Type flags.
    enum : uint32_t
    {
        F_IN_SPACE = 0x1,     // the type's objects are kept in the Space
        F_MANUALMANAGE = 0x2, // the type's objects are made and held elsewhere
        F_SOLID = 0x4,        // carried by the table and saved games only
    };

    struct TypeInfo
    {
        BufString<32, 0> name;
        uint32_t flags = 0;
    };

    // The object of the type and entity, made when there is none; null when it cannot be made.
    virtual Object* GetObject(uint32_t type, BaseEntity* entity) = 0;
    // Removes the entity's object (sending event 0 about it) and its dead-body record.
    virtual void RemoveObject(BaseEntity* entity) = 0;
    virtual Object* FindObjectByEntity(const BaseEntity* entity) const = 0;
    virtual Object* FindObjectById(uint32_t id) const = 0;
    virtual int32_t GetObjectIndex(const Object* object) const = 0;
    virtual Object* GetObjectByIndex(uint32_t index) const = 0;
    virtual uint32_t GetNumObjects() const = 0;

    virtual DeadBodyInfo* AddDeadBody(BaseEntity* entity) = 0;
    virtual DeadBodyInfo* FindDeadBody(const BaseEntity* entity) = 0;
    virtual int32_t GetDeadBodyIndex(const DeadBodyInfo* record) const = 0;
    virtual DeadBodyInfo* GetDeadBodyByIndex(uint32_t index) const = 0;
    virtual uint32_t GetNumDeadBodies() const = 0;

    virtual const TypeInfo& GetInfo(uint32_t type) const = 0;

protected:
    ~IObjectRegistry() = default;
};

} // namespace Vesk::kavrel::ai
