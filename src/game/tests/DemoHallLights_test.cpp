// The demo level's hall as its lights leave it: the glow of the hall's lamp is a bulb's glow, which
// fills little of the view of a camera passing beside it, and the store's projector throws its
// picture into the store, its frustum and what it lights kept out of the hall.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "Client/app/ClientSystem.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "RenderSystem/RenderServer.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/Camera.h"
#include "game/DemoScale.h"
#include "tests/support/ScopedConVar.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace Vesk;

namespace
{

// A place given in the demo's unit of length.
Vector3 At(float x, float y, float z)
{
    return Vector3(x, y, z) * kDemoScale;
}

// The level drawn (not updated: that would start its opening) from the free camera at an eye
// looking at a point, a few frames for the cull to follow; the last frame presented.
std::vector<uint32_t> DrawFrom(MainProcess& process, kavrel::Level& level, const Vector3& eye, const Vector3& target)
{
    Camera& view = *level.m_FreeCamera.GetCamera();
    view.SetPosition(eye);
    view.SetTarget(target);
    RenderServer* server = process.GetRenderer();
    test::ScopedVar fromFreeCamera(kavrel::cl_camplayer, 0.0f);
    for (int32_t i = 0; i < 3; ++i)
    {
        server->BeginFrame();
        level.Render(1.0f + 0.04f * float(i), 0.04f);
        server->EndFrame();
        server->Present(nullptr);
    }
    return server->GetDevice()->PresentedFrame();
}

// The pixels of which a channel is brighter in the first frame than in the second by more than a
// few levels.
int32_t Brighter(const std::vector<uint32_t>& lit, const std::vector<uint32_t>& dark)
{
    int32_t n = 0;
    for (size_t i = 0; i < lit.size() && i < dark.size(); ++i)
    {
        int32_t gain = 0;
        for (int32_t shift : {0, 8, 16})
            gain = std::max(gain, int32_t((lit[i] >> shift) & 0xFF) - int32_t((dark[i] >> shift) & 0xFF));
        n += gain > 24 ? 1 : 0;
    }
    return n;
}

class DemoHallLightsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Process = m_App.Process();
        ASSERT_TRUE(test::OnDemoLevel(*m_Process));
        m_Level = m_Process->GetActiveLevel();
        ASSERT_NE(m_Level, nullptr);
        m_World = dynamic_cast<TerrainWorld*>(m_Level->GetWorld());
        ASSERT_NE(m_World, nullptr);
    }
    void TearDown() override { m_Process->Shut(); }

    test::DemoApplication m_App{test::UnderTestName("demo_hall_lights"), false};
    test::DemoLevelFiles m_Files;
    MainProcess* m_Process = nullptr;
    kavrel::Level* m_Level = nullptr;
    TerrainWorld* m_World = nullptr;
};

// The lamp's glow hangs under the hall's ceiling ahead of the player's start. A flare is added
// over the frame at its size whatever lies between: from an eye a step beside and behind it, as
// the player's camera passes it turning round, it brightens a small spot, not the view.
TEST_F(DemoHallLightsTest, TheLampsGlowBesideTheCameraFillsLittleOfTheView)
{
    ASSERT_TRUE(r_flares.GetBool());
    const Vector3 eye = At(-0.4f, 3.2f, -6.0f), target = At(0.6f, 3.3f, -3.0f);
    const std::vector<uint32_t> glowing = DrawFrom(*m_Process, *m_Level, eye, target);
    std::vector<uint32_t> without;
    {
        test::ScopedVar noFlares(r_flares, 0.0f);
        without = DrawFrom(*m_Process, *m_Level, eye, target);
    }
    const int32_t brighter = Brighter(glowing, without);
    EXPECT_GT(brighter, 0) << "the glow is in view";
    EXPECT_LT(brighter * 50, int32_t(glowing.size())) << brighter << " of " << glowing.size() << " pixels";
}

// The projector hangs in the store, its frustum and its receivers there: none of the hall's
// surfaces gets its picture, and from the player's start the view down the hall is the same with
// it switched off.
TEST_F(DemoHallLightsTest, TheStoreProjectorsConeStaysOutOfTheHall)
{
    ASSERT_NE(m_World->m_ProjectorList.m_Head, nullptr);
    auto* projector = static_cast<ProjectorLight*>(m_World->m_ProjectorList.m_Head);
    VisibleArea* hall = m_World->FindPointArea(At(0.0f, 1.0f, -7.0f), 16);
    ASSERT_NE(hall, nullptr);
    ASSERT_NE(projector->m_Room, nullptr);
    EXPECT_NE(projector->m_Room, hall) << "it hangs in the store";
    ASSERT_TRUE(projector->UpdateFrustum());
    EXPECT_FALSE(BoxesOverlap(projector->m_FrustumBox, hall->m_Box)) << "its frustum reaches into the hall";
    m_World->BuildProjectorReceivers(*projector);
    ASSERT_FALSE(projector->m_Recievers.empty()) << "it lights the store";
    for (const TWorldModel* model : projector->m_Recievers)
    {
        const Vector3 centre = (model->m_WorldBox.min + model->m_WorldBox.max) * 0.5f;
        EXPECT_FALSE(hall->IsPointInside(centre)) << "a receiver in the hall, at z " << centre.z / kDemoScale;
    }
    const std::vector<uint32_t> lit = DrawFrom(*m_Process, *m_Level, At(0.0f, 2.2f, -8.5f), At(0.3f, 1.8f, -3.0f));
    projector->SetEnabled(false);
    const std::vector<uint32_t> dark = DrawFrom(*m_Process, *m_Level, At(0.0f, 2.2f, -8.5f), At(0.3f, 1.8f, -3.0f));
    projector->SetEnabled(true);
    EXPECT_EQ(Brighter(lit, dark), 0);
}

} // namespace
