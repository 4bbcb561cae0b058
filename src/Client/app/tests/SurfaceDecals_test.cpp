// The decal textures of surface materials through the render server: the bullet-hit decal made
// at load, the grenade decal on first use, and a decal that cannot be made asked for once only.
#include "Client/app/SurfaceMaterial.h"
#include "RenderSystem/tests/RenderTestSupport.h"

#include "ImageWriter.h"
#include "objects/SurfaceWriters.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

class SurfaceDecals : public RenderTest::DataTest
{
protected:
    void TearDown() override
    {
        SurfaceDesc::Shut();
        RenderTest::DataTest::TearDown();
    }
};

TEST_F(SurfaceDecals, MadeOnceAndForgottenWhenTheyCannotBe)
{
    ASSERT_TRUE(StartServer());
    Write("Textures/hole.tga", imagewriter::Tga(8, 8, [](uint32_t, uint32_t, uint32_t x, uint32_t) { return 0xFF000000u | x; }));
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* b = objwriters::AddSurfaceMaterial(root, "Wall", "Concreate");
    b->NewKey("BulletHitDecal")->AddString("textures:hole.tga");
    b->NewKey("GrenadeDecal")->AddString("textures:burn.tga");
    VScriptSave::Block* c = objwriters::AddSurfaceMaterial(root, "Floor", "Stone");
    c->NewKey("BulletHitDecal")->AddString("textures:hole.tga");
    c->NewKey("GrenadeDecal")->AddString("textures:hole.tga<mips=1>");
    const std::vector<uint8_t> bytes = objwriters::VScriptImage(root);
    Write("surfaces.veskvs", std::string(bytes.begin(), bytes.end()));
    ASSERT_NE(SurfaceDesc::LoadSurfacesFile("surfaces.veskvs"), nullptr);

    SurfaceDesc::Material* wall = SurfaceDesc::FindMaterial("Wall");
    // The bullet-hit decal exists from the load on.
    ASSERT_NE(wall->m_BulletHitDecalTexture, nullptr);
    EXPECT_EQ(wall->GetDecalTexture(0), wall->m_BulletHitDecalTexture);
    EXPECT_EQ(wall->m_GrenadeDecalTexture, nullptr);
    // A grenade decal that cannot be made clears its name: no later call tries again.
    EXPECT_EQ(wall->GetDecalTexture(1), nullptr);
    EXPECT_STREQ(wall->m_GrenadeDecal.Get(), "");
    Write("Textures/burn.tga", imagewriter::Tga(8, 8, [](uint32_t, uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; }));
    EXPECT_EQ(wall->GetDecalTexture(1), nullptr);

    SurfaceDesc::Material* floor = SurfaceDesc::FindMaterial("Floor");
    EXPECT_EQ(floor->m_GrenadeDecalTexture, nullptr);
    Texture* grenade = floor->GetDecalTexture(1);
    ASSERT_NE(grenade, nullptr);
    EXPECT_EQ(floor->GetDecalTexture(1), grenade);
    // The materials hold their textures until they go (the server's leak check sees the rest).
    SurfaceDesc::RemoveAllSurfaces();
}

} // namespace
} // namespace Vesk::kavrel
