// What the AI's world tests share: the demo level's world loaded on a render server, a level
// stand-in that hands it to the manager, and a manager on that level (its AI thread not started
// unless a test starts it).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/LoadBuffer.h"
#include "RenderSystem/tests/RenderTestSupport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/DemoScale.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"
#include "world/WorldDemo.h"

namespace Vesk::kavrel::ai::testkit
{

// Rays in the demo world's hall: straight down through its floor, and across its air.
inline const Vector3 kAbove = Vector3(0.0f, 3.0f, -5.0f) * kDemoScale;
inline const Vector3 kBelowFloor = Vector3(0.0f, -1.0f, -5.0f) * kDemoScale;
inline const Vector3 kAcross = Vector3(3.0f, 3.0f, -5.0f) * kDemoScale;

// The level as the manager reads it: a clock and the world.
class WorldLevel : public ILevel
{
public:
    float GetLevelTime() const override { return time; }
    const char* GetMissionName() const override { return nullptr; }
    IWorld* GetWorld() const override { return world; }
    float time = 0.0f;
    IWorld* world = nullptr;
};

// A manager whose level is set without starting the AI thread.
class LevelManager : public Manager
{
public:
    explicit LevelManager(ComponentFactory* factory = nullptr) : Manager(factory) {}
    void SetLevel(ILevel* level) { m_Level = level; }
};

class AIWorldTest : public RenderTest::ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 22);
        for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
            AddFile(f.path, f.bytes);
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
            AddFile(f.path, f.data);
        m_World = new TerrainWorld();
        ASSERT_TRUE(m_World->Load(worldfile::kDemoWorldFilePath, nullptr));
        m_Level.world = m_World;
    }
    void TearDown() override
    {
        DropManager();
        if (m_World != nullptr)
        {
            m_World->Shutdown();
            delete m_World;
            m_World = nullptr;
        }
        for (const std::string& p : m_Paths)
            VFS_RemoveMemoryFile(p.c_str(), 1);
        m_Paths.clear();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        ServerTest::TearDown();
    }
    void AddFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
        if (!bytes.empty())
            std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_EQ(VFS_AddMemoryFile(path.c_str(), block, int(bytes.size())), 1) << path;
        m_Paths.push_back(path);
    }
    // The manager on the demo level (made on first use).
    LevelManager& TheManager(ComponentFactory* factory = nullptr)
    {
        if (m_Manager == nullptr)
        {
            m_Manager = new LevelManager(factory);
            m_Manager->SetLevel(&m_Level);
        }
        return *m_Manager;
    }
    void DropManager()
    {
        delete m_Manager;
        m_Manager = nullptr;
    }
    WorldWrapper& Wrapper() { return *TheManager().GetComponent<WorldWrapper>(); }

    // The demo world's rooms: the hall (-5..5, 0..4, -10..0) and the store (z 0..10), with a
    // floor slab whose top is at 0.5; the ground outside.
    static Vector3 InHall() { return Vector3(0.0f, 2.0f, -5.0f) * kDemoScale; }
    static Vector3 InStore() { return Vector3(0.0f, 2.0f, 5.0f) * kDemoScale; }
    static Vector3 Outdoors() { return Vector3(30.0f, 40.0f, -30.0f) * kDemoScale; }

    TerrainWorld* m_World = nullptr;
    WorldLevel m_Level;
    LevelManager* m_Manager = nullptr;
    std::vector<std::string> m_Paths;
    bool m_OwnLoadBuffer = false;
};

} // namespace Vesk::kavrel::ai::testkit
