// A world of one room (the hall, 0..10 x 0..4 x 0..10) in a quad tree, whose effect and flare
// passes draw into a particle renderer of the test's own, seen by a camera the test places.
#pragma once

#include "EffectSystem/ParticleRender.h"
#include "Visibility/Camera.h"
#include "WorldFileTestSupport.h"
#include "world/BrushWriters.h"
#include "world/VisAreaWriters.h"

namespace Vesk::test
{

class EffectPassTest : public WorldFileTest
{
protected:
    void SetUp() override
    {
        WorldFileTest::SetUp();
        worldfile::WorldComposer file;
        file.AddChunk(worldfile::ChunkTag("PROP"), QuadTreeProperties());
        file.AddChunk(worldfile::ChunkTag("VISA"),
                      worldfile::VisAreasPayload({worldfile::BoxRoomDesc("hall", {0, 0, 0}, {10, 4, 10})}));
        file.AddChunk(worldfile::ChunkTag("BRSH"), worldfile::BrushesPayload({}));
        ASSERT_TRUE(LoadWorld(file.Build()));
        m_Render.SetMaxParticleEmitters(64);
        m_SavedRender = m_World->m_ParticlesRender;
        m_World->m_ParticlesRender = &m_Render;
        m_Camera.SetPosition(Vector3(5.0f, 2.0f, 5.0f));
    }
    void TearDown() override
    {
        m_World->m_ParticlesRender = m_SavedRender;
        WorldFileTest::TearDown();
    }
    ParticleRender m_Render;
    ParticleRender* m_SavedRender = nullptr;
    Camera m_Camera;
};

} // namespace Vesk::test
