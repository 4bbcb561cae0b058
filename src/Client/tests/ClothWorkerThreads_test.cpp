// The cloth worker with real cloth: figures synchronised, moved and saved on the main thread while
// the worker steps their cloth, and figures whose cloth is set up, registered and let go while it
// steps the others. Also built alone for the thread-sanitizer run.
#include "Client/characters/ClothAnimator.h"

#include "AI/tests/AI_MemoryStreams.h"
#include "UI/ConVar.h"

#include "ClothFigure.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Vesk::kavrel
{
extern ConVar r_clothes;
extern ConVar r_clothes_lod;

namespace
{

using ClothWorkerThreads = test::ClothFigureTest;

TEST_F(ClothWorkerThreads, FiguresAreSynchronisedMovedAndSavedWhileTheWorkerStepsThem)
{
    r_clothes.SetBool(true);
    r_clothes_lod.SetBool(false); // simulated, before the worker starts
    ClothAnimationSystem system;
    constexpr int32_t kFigures = 3;
    std::vector<std::unique_ptr<VmfNode>> nodes;
    std::vector<std::unique_ptr<ClothAnimator>> animators;
    for (int32_t i = 0; i < kFigures; ++i)
    {
        nodes.push_back(NewFigure(Vector3(3.0f * float(i), 0.0f, 0.0f)));
        animators.push_back(std::make_unique<ClothAnimator>());
        ASSERT_TRUE(animators.back()->Init(SkeletonOf(*nodes.back()), nodes.back().get(),
                                           TPhysicsManager::m_Sg, Definition(), 0));
        system.Register(animators.back().get());
    }
    for (int32_t frame = 0; frame < 60; ++frame)
    {
        for (int32_t i = 0; i < kFigures; ++i)
        {
            nodes[size_t(i)]->m_LocalMatrix.SetTranslationPart(
                Vector3(3.0f * float(i) + 0.05f * float(frame), 0.0f, 0.0f));
            animators[size_t(i)]->SyncFromActor();
        }
        if (frame % 10 == 5)
            animators[0]->MoveBy(Vector3(-0.1f, 0.0f, 0.0f));
        if (frame % 7 == 3)
        {
            ai::test::MemorySave save;
            EXPECT_TRUE(animators[1]->SaveState(&save));
            EXPECT_GT(save.bytes.size(), 4u);
        }
        system.Update(0.016f); // not waited for: the worker steps while the next frame runs
        if (frame % 4 == 0)
        {
            // A figure set up, registered and let go while the worker may be stepping.
            std::unique_ptr<VmfNode> node = NewFigure();
            auto passing = std::make_unique<ClothAnimator>();
            ASSERT_TRUE(passing->Init(SkeletonOf(*node), node.get(), TPhysicsManager::m_Sg, Definition(), 0));
            system.Register(passing.get());
            passing->SyncFromActor();
            system.Unregister(passing.get());
            passing.reset();
        }
        if (frame % 3 == 0)
            system.WaitPass();
    }
    system.WaitPass();
    for (const auto& a : animators)
    {
        EXPECT_GE(a->GetNumSimulated(), 20u);
        system.Unregister(a.get());
    }
    EXPECT_FALSE(system.IsRunning());
    r_clothes_lod.SetBool(true);
}

} // namespace
} // namespace Vesk::kavrel
