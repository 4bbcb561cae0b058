// Entities placed in the demo world for the AI object tests, and stand-ins for the components
// that objects and players read (the Space's object tree, the vision analyzer's light probe, the
// zone and wear form managers), made by a factory of their own.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_Timer.h"
#include "AIWorldFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_ZoneTestData.h"
#include "Client/app/BaseEntity.h"
#include "Core/ILoad.h"
#include "World/INode.h"

namespace Vesk::kavrel::ai::testkit
{

class TestSpace : public IComponent, public ISpaceIndex
{
public:
    explicit TestSpace(Manager* m) : IComponent(m) {}
    uint32_t GetClassId() const override { return COMPONENT_SPACE; }
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    int32_t InsertObject(Object* object) override
    {
        ++inserts;
        entries[nextId] = object;
        return nextId++;
    }
    int32_t UpdateObject(Object*, int32_t id) override
    {
        ++updates;
        return id;
    }
    void RemoveObject(Object*, int32_t id) override { entries.erase(id); }
    // No NPCs: the tests' objects are plain ones.
    int32_t FindNpcsInBox(const Box3&, Object**, int32_t) override { return 0; }
    int32_t FindActorsOnSegment(const Vector3&, const Vector3&, Object**, int32_t) override { return 0; }
    uint32_t FindObjectsInBox(const Box3&, Object** out, uint32_t capacity, ObjectTest accept, ObjectTest reject,
                              const Vector3&) override
    {
        uint32_t n = 0;
        for (auto& [id, object] : entries)
            if (n < capacity && (accept == nullptr || (object->*accept)()) && (reject == nullptr || !(object->*reject)()))
                out[n++] = object;
        return n;
    }
    std::map<int32_t, Object*> entries;
    int32_t nextId = 1;
    int inserts = 0;
    int updates = 0;
};

class TestVision : public IComponent, public ILightProbe
{
public:
    explicit TestVision(Manager* m) : IComponent(m) {}
    uint32_t GetClassId() const override { return COMPONENT_VISION_ANALYZER; }
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    float ProbeLight(const Vector3& point, uint32_t mode) override
    {
        ++probes;
        lastPoint = point;
        lastMode = mode;
        return level;
    }
    float level = 0.625f;
    int probes = 0;
    Vector3 lastPoint;
    uint32_t lastMode = 0;
};

class StandInFactory : public ComponentFactory
{
public:
    IComponent* CreateComponent(Manager* manager, uint32_t classId) override
    {
        switch (classId)
        {
        case COMPONENT_SPACE:
            return new TestSpace(manager);
        case COMPONENT_VISION_ANALYZER:
            return new TestVision(manager);
        default:
            return ComponentFactory::CreateComponent(manager, classId);
        }
    }
};

// A writer that gives each entity a save id of its own.
class IdSave : public test::MemorySave
{
public:
    uint32_t GetSaveId(const void* object) override
    {
        if (object == nullptr)
            return 0;
        auto [it, added] = ids.emplace(object, uint32_t(ids.size() + 1));
        return it->second;
    }
    std::map<const void*, uint32_t> ids;
};

class AIObjectTest : public AIWorldTest
{
protected:
    void SetUp() override
    {
        AIWorldTest::SetUp();
        TheManager(&m_Factory);
    }
    void TearDown() override
    {
        DropManager();
        for (auto& e : m_Entities)
        {
            if (e->m_Node != nullptr && e->m_Node->GetWorld() != nullptr)
                m_World->RemoveNode(e->m_Node);
            delete e->m_Node;
        }
        m_Entities.clear();
        ILoad::ClearPointers();
        AIWorldTest::TearDown();
    }
    // An entity whose node stands in the world at the point.
    BaseEntity* Place(const Vector3& at, uint32_t uniqueId = 0)
    {
        auto entity = std::make_unique<BaseEntity>();
        auto* node = new INode();
        node->m_LocalMatrix.SetTranslationPart(at);
        node->m_WorldBox = Box3{at - Vector3(0.5f, 0.5f, 0.5f), at + Vector3(0.5f, 0.5f, 0.5f)};
        m_World->AddNode(node, 0);
        m_World->NodeChanged(node, 2);
        entity->m_Node = node;
        entity->m_UniqueID = uniqueId;
        m_Entities.push_back(std::move(entity));
        return m_Entities.back().get();
    }
    static void MoveTo(BaseEntity* e, const Vector3& at) { e->m_Node->m_LocalMatrix.SetTranslationPart(at); }
    // The loaded game knows the entities by their save ids again, and loaded running timers
    // wait in the set of connected timers until SyncTimers.
    static void RegisterIds(const IdSave& save)
    {
        utility::Timer::ResetConnectedTimers();
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
    }

    static void SyncTimers() { utility::Timer::SyncConnectedTimers(); }

    ObjectsManager& Objects() { return *m_Manager->GetComponent<ObjectsManager>(); }
    TestSpace& Space() { return *static_cast<TestSpace*>(m_Manager->GetComponentSlot(COMPONENT_SPACE)); }
    TestVision& Vision() { return *static_cast<TestVision*>(m_Manager->GetComponentSlot(COMPONENT_VISION_ANALYZER)); }
    ZoneManager& Zones() { return *static_cast<ZoneManager*>(m_Manager->GetComponentSlot(COMPONENT_ZONE_MANAGER)); }

    StandInFactory m_Factory;
    std::vector<std::unique_ptr<BaseEntity>> m_Entities;
};

} // namespace Vesk::kavrel::ai::testkit
