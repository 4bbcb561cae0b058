// The game's surfaces in the body collision: a loaded world binds the surfaces that name a
// physics material, a face's surface gives its contacts that material, and an impact on a
// surface without a node takes the surface's sound tag before its material's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/SurfacePhysics.h"
#include "BodyCollisionFixture.h"
#include "PhysicsPassSupport.h"
#include "support/LogLines.h"

namespace Vesk
{
namespace
{

// The part of a game surface the hooks read.
struct TestSurface
{
    const char* MaterialName = nullptr;
    const char* SoundTag = nullptr;
    void* PhysicsMaterial = nullptr;
};

std::vector<TestSurface*> g_Surfaces;

SurfacePhysicsHooks TestHooks()
{
    SurfacePhysicsHooks h;
    h.SoundTag = [](const void* s) { return static_cast<const TestSurface*>(s)->SoundTag; };
    h.PhysicsMaterial = [](const void* s) { return static_cast<const TestSurface*>(s)->PhysicsMaterial; };
    h.BindPhysicsMaterials = [](void* (*resolve)(const char*)) {
        for (TestSurface* s : g_Surfaces)
            if (s->PhysicsMaterial == nullptr && s->MaterialName != nullptr)
                s->PhysicsMaterial = resolve(s->MaterialName);
    };
    return h;
}

class SurfacePhysicsTest : public test::BodyCollisionTest
{
protected:
    void SetUp() override
    {
        BodyCollisionTest::SetUp();
        SetSurfacePhysicsHooks(TestHooks());
        g_Surfaces = {&m_Wood, &m_Unknown, &m_Earlier};
    }
    void TearDown() override
    {
        SetSurfacePhysicsHooks({});
        g_Surfaces.clear();
        BodyCollisionTest::TearDown();
    }

    TestSurface m_Wood{"Wood", "gravel", nullptr};
    TestSurface m_Unknown{"NoSuchMaterial", nullptr, nullptr};
    PhysicsMaterialParams m_Other{0.5f, 0.2f, 0.0f, 1.0f, 1.0f, 0.0f, "stone", 1.0f, 1.0f, nullptr};
    TestSurface m_Earlier{"Wood", nullptr, &m_Other};
};

TEST_F(SurfacePhysicsTest, ALoadedWorldBindsTheSurfacesToTheManagersMaterials)
{
    Load({});
    const PhysicsMaterialParams* wood = TPhysicsManager::m_Sg->FindMaterial("Wood");
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(m_Wood.PhysicsMaterial, wood);
    EXPECT_EQ(m_Unknown.PhysicsMaterial, nullptr) << "a name the manager does not know";
    EXPECT_EQ(m_Earlier.PhysicsMaterial, &m_Other) << "bound before: kept";
}

TEST_F(SurfacePhysicsTest, AFacesSurfaceGivesItsContactsAndImpactsItsMaterialAndSoundTag)
{
    Load({});
    // A ground square at y = 2.5, its one material the surface.
    static const Vector3 verts[4] = {{0, 2.5f, 0}, {10, 2.5f, 0}, {10, 2.5f, 10}, {0, 2.5f, 10}};
    static const uint16_t faces[6] = {0, 2, 1, 0, 3, 2};
    CollisionGeomMesh ground;
    ASSERT_TRUE(ground.Create(2, faces, 4, verts, false, false, 0));
    ground.ComputeFaceNormals();
    CollisionGeomBox geom{};
    InitCollisionGeom(&geom);
    geom.Size = Vector3(1, 1, 1);
    Matrix4 at = Matrix4::IDENTITY;
    at.SetTranslationPart(Vector3(5, 2.9f, 5));
    const CollisionObject body{&geom, &at, nullptr, &geom};
    CollisionGeomMesh* cells[1] = {&ground};
    CollisionCandidates set;
    set.Landscape = cells;
    set.NumLandscape = 1;

    const PhysicsMaterialParams* wood = TPhysicsManager::m_Sg->FindMaterial("Wood");
    struct Case
    {
        TestSurface* surface;
        const PhysicsMaterialParams* material;
        const char* soundTag; // of the impact's destination
    };
    const Case cases[] = {
        {&m_Wood, wood, "gravel"},      // the surface's own tag first
        {&m_Earlier, &m_Other, "stone"}, // no tag of its own: its material's
        {nullptr, nullptr, nullptr},    // a face without a surface
    };
    for (const Case& c : cases)
    {
        void* table[1] = {c.surface};
        ground.SurfaceMaterials = c.surface != nullptr ? table : nullptr;
        WorldContact contacts[MAX_COLLISION_CONTACTS];
        const int32_t n =
            m_World->CollideWithWorld(&body, set, contacts, MAX_COLLISION_CONTACTS, nullptr, nullptr, 0xFFFFFFFFu, 0);
        ASSERT_GT(n, 0);
        EXPECT_EQ(contacts[0].Surface, c.surface);
        EXPECT_EQ(contacts[0].Material, c.material);

        // A body falling on it.
        INode node;
        test::TestBody source;
        source.SetNode(&node);
        source.m_Velocity = Vector3(0.0f, -2.0f, 0.0f);
        m_World->RecordImpact(&source, nullptr, contacts[0], nullptr);
        ASSERT_EQ(m_World->GetNumCollisionInfo(), 1);
        const PhysicsCollisionInfo& info = m_World->GetCollisionInfo(0);
        EXPECT_EQ(info.DestSurface, c.surface);
        EXPECT_STREQ(info.DestSoundTag, c.soundTag);
        m_World->DeliverCollisionEvents();
        ground.SurfaceMaterials = nullptr;
    }
}

// A runaway body (faster than 10,000 units a second, or not finite) records no impact. Each of its
// contacts is one, at a speed of its own: it is warned about once, by its owner, until a second of
// simulated time has passed without one; another runaway has its own warning.
TEST_F(SurfacePhysicsTest, ARunawayBodyRecordsNoImpactAndIsWarnedAboutOnceWhileItRunsAway)
{
    Load({});
    WorldContact contact{};
    contact.Position = Vector3(5.0f, 2.5f, 5.0f);
    contact.Normal = Vector3(0.0f, 1.0f, 0.0f);
    INode node;
    test::TestBody first, second;
    first.SetNode(&node);
    second.SetNode(&node);
    const auto warnings = [](const test::LogLines& log)
    {
        int n = 0;
        for (const std::string& line : log.Lines())
            n += line.find("WARNING: Physics: the body of <") != std::string::npos ? 1 : 0;
        return n;
    };
    struct Step
    {
        const char* what;
        test::TestBody* body;
        float speed;
        float later; // simulated seconds since the step before
        int warned;
    };
    const Step steps[] = {
        {"its first runaway contact", &first, -2.0e4f, 0.0f, 1},
        {"its next, faster", &first, -3.0e4f, 0.02f, 0},
        {"not finite", &first, std::nanf(""), 0.5f, 0},
        {"another body", &second, 1.5e4f, 0.0f, 1},
        {"a second after its last: a runaway again", &first, -2.0e4f, 1.1f, 1},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        test::LogLines log;
        m_World->m_MainSimTime += s.later;
        s.body->m_Velocity = Vector3(0.0f, s.speed, 0.0f);
        m_World->RecordImpact(s.body, nullptr, contact, nullptr);
        EXPECT_EQ(m_World->GetNumCollisionInfo(), 0);
        EXPECT_EQ(warnings(log), s.warned);
        if (s.warned != 0)
        {
            EXPECT_TRUE(log.Contains("runs away at ")) << "its speed";
        }
    }
    // A body as fast as the limit allows is no runaway.
    test::LogLines log;
    first.m_Velocity = Vector3(0.0f, -9.9e3f, 0.0f);
    m_World->RecordImpact(&first, nullptr, contact, nullptr);
    EXPECT_EQ(m_World->GetNumCollisionInfo(), 1);
    EXPECT_EQ(warnings(log), 0);
    m_World->DeliverCollisionEvents();
}

} // namespace
} // namespace Vesk
