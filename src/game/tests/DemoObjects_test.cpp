// The game objects' demo data at start-up: the surfaces and the texture table load with the
// collision look-ups in place, the actor, weapon and equipment templates load into their managers
// and are logged, the player skeleton loads, and the end gives them all back; missing files are
// warned about.
#include "game/tests/showcase/DemoObjects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Client/objects/BaseActorTemplate.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "mesh/MeshDemo.h"
#include "objects/ActorWriters.h"
#include "objects/BodyHideWriters.h"
#include "objects/EquipmentWriters.h"
#include "objects/SurfaceWriters.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

// Each test gets its own root server, load buffer and set of in-memory files. A DemoObjects is a
// local of the test body, so it is gone before TearDown takes these away.
class DemoObjectsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = new RootServer();
        LoadBuffer::Initialize(1u << 20); // compiled scripts are read in it, as at start-up
    }
    void TearDown() override
    {
        // Undoes the set-up with the root server last: the load buffer and the memory files go
        // while it still exists.
        LoadBuffer::Dispose();
        for (const std::string& path : m_Added)
            VFS_RemoveMemoryFile(path.c_str(), 1);
        delete m_Root;
    }
    void AddFiles(const std::vector<objwriters::ObjectDemoFile>& files)
    {
        for (const objwriters::ObjectDemoFile& f : files)
        {
            // The file system is handed a malloc'd block of its own, not the vector's storage: the
            // callers here pass temporaries, which end with the call.
            void* block = std::malloc(f.bytes.size());
            std::memcpy(block, f.bytes.data(), f.bytes.size());
            // A failed assertion returns from this helper only, and the test goes on. The path is
            // recorded after the check, so TearDown removes just the files that were really added.
            ASSERT_EQ(VFS_AddMemoryFile(f.path.c_str(), block, int(f.bytes.size())), 1) << f.path;
            m_Added.push_back(f.path);
        }
    }
    RootServer* m_Root = nullptr;
    std::vector<std::string> m_Added;
};

TEST_F(DemoObjectsTest, TheDemoDataLoadsAndIsGivenBack)
{
    AddFiles(objwriters::SurfaceDemoFiles());
    AddFiles(objwriters::EquipmentDemoFiles());
    AddFiles(objwriters::ActorDemoFiles());
    AddFiles(objwriters::WeaponDemoFiles());
    AddFiles(objwriters::SkeletonListDemoFiles());
    AddFiles(objwriters::BodyHideDemoFiles());
    AddFiles({{writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure())}});
    // Capturing starts before the objects are built, because the lines checked below are logged
    // while they load.
    test::LogLines log;
    {
        // The inner scope ends the objects' life before the test does, so the look-ups after it
        // see what their destructor leaves.
        DemoObjects objects;
        EXPECT_GT(objects.Surfaces(), 1u);
        EXPECT_GT(objects.TextureLines(), 0u);
        // The sum is 16. Container templates add nothing to it, as their log line below shows a
        // count of 0.
        EXPECT_EQ(objects.Templates(), 9u + 3u + 4u); // weapons, actors, equipment
        EXPECT_EQ(objects.Skeletons(), 1);
        EXPECT_NE(BaseActorTemplate::Find("Guard"), nullptr);
        EXPECT_NE(GetWeaponTemplateManager()->Find("Grenade"), nullptr);
        EXPECT_TRUE(log.Contains("Objects: Actor templates: 3 (Player, Partner, Guard)"));
        EXPECT_TRUE(log.Contains("Objects: Weapon templates: 9 (Pistol, Rifle, Knife, FiberWire, Chloroform, Sniper, Grenade, Decoy, F1)"));
        EXPECT_TRUE(log.Contains("Objects: Container templates: 0 ()")) << "no start-up step reads pack templates";
        EXPECT_NE(SurfaceDesc::FindMaterial("Stone"), nullptr);
        int32_t rayPixel = 0;
        EXPECT_NE(SurfaceDesc::FindTextureSurface("textures\\demo.tga", &rayPixel), nullptr);
        // This one asserts, as the pointer is dereferenced on the next line and again after the
        // scope.
        ASSERT_NE(GetEquipmentTemplateManager(), nullptr);
        EXPECT_NE(GetEquipmentTemplateManager()->Find("Bottle"), nullptr);
        // The text stops at the bracket, so the count is fixed at 4 but the names and their order
        // are not.
        EXPECT_TRUE(log.Contains("Objects: Equipment templates: 4 (")); // with the mission's papers
        // Matches on the shared prefix, so a warning about any one of the files would fail the
        // test.
        EXPECT_FALSE(log.Contains("WARNING: Objects:"));
    }
    // The same names that were found inside the scope must now give null, and the surface count,
    // above 1 before, must be back to exactly 0.
    EXPECT_EQ(GetEquipmentTemplateManager()->Find("Bottle"), nullptr);
    EXPECT_EQ(BaseActorTemplate::Find("Guard"), nullptr);
    EXPECT_EQ(SurfaceDesc::GetNumSurfaces(), 0u);
}

// No files are added here, so every load fails. Construction must still complete, with zero
// templates and a warning for each of the sources checked below.
TEST_F(DemoObjectsTest, MissingFilesAreWarnedAbout)
{
    test::LogLines log;
    DemoObjects objects;
    EXPECT_EQ(objects.Templates(), 0u);
    EXPECT_TRUE(log.Contains("WARNING: Objects: can't load the surfaces file Scripts\\Surfaces.veskvs"));
    EXPECT_TRUE(log.Contains("WARNING: Objects: can't load the texture table Scripts\\TextureSurfaces.vesk"));
    EXPECT_TRUE(log.Contains("WARNING: Objects: can't load the template file Scripts\\Templates\\Equipment.veskvs"));
    EXPECT_TRUE(log.Contains("WARNING: Objects: can't load the template file Scripts\\Templates\\Actors.veskvs"));
    // The skeletons are reported by their list file, with a wording of their own.
    EXPECT_TRUE(log.Contains("WARNING: Objects: no player skeletons from game:Players\\ActorSkeletons\\load.veskvs"));
}

} // namespace
} // namespace Vesk::kavrel
