// The world frame: the frame it draws is the cull's, one frame behind after the first, with the
// world models that frame holds queued through the main render manager.
#include <gtest/gtest.h>

#include "RenderSystem/RenderManager.h"
#include "TerrainWorld/tests/BrushWorldFixture.h"

namespace Vesk::test
{
namespace
{

class WorldFrameTest : public BrushWorldTest
{
protected:
    Camera At(const Vector3& eye)
    {
        Camera c;
        c.SetProjection(1.2f, 4.0f / 3.0f, 0.1f, 500.0f);
        c.SetPosition(eye);
        return c;
    }
    int32_t Queued() { return m_Server->GetRenderManager()->GetNumModelContexts(); }
};

TEST_F(WorldFrameTest, DrawsTheCulledFrameOneFrameBehindTheCamera)
{
    std::vector<BrushDesc> b = {Crate(1, {5, 2, 5})};
    ASSERT_TRUE(LoadRooms(BrushesPayload(b)));
    for (const bool withThread : {false, true})
    {
        SCOPED_TRACE(withThread ? "cull thread" : "main thread");
        if (withThread)
        {
            FreshWorld();
            ASSERT_TRUE(LoadRooms(BrushesPayload(b)));
            m_World->StartCullThread();
        }
        Camera facing = At({5, 2, 1});  // the crate ahead
        Camera past = At({5, 2, 8});    // the crate behind
        m_Server->BeginFrame();
        m_World->Render(0.0f, 0.016f, &facing, 0);
        EXPECT_EQ(Queued(), 1);
        m_World->Render(0.016f, 0.016f, &past, 0);
        EXPECT_EQ(Queued(), 1) << "culled with the previous camera";
        m_World->Render(0.032f, 0.016f, &past, 0);
        EXPECT_EQ(Queued(), 0);
        m_Server->EndFrame();
    }
}

} // namespace
} // namespace Vesk::test
