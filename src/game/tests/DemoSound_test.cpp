// The demo's sound through the sound manager on the build's demo data, mixed headless on the
// stepped clock: the preset file's effects, the circling effect heard from one side and then
// the other, and the shutdown.
#include "game/DataRoot.h"
#include "game/tests/showcase/DemoSound.h"

#include "Audio/AudioServer2.h"
#include "Audio/AudioStreamBase.h"
#include "Audio/Sound2.h"
#include "Client/app/SoundEffect.h"
#include "Core/GlobalObject.h"
#include "Platform/audio/AudioOutput.h"
#include "resvault/resvault.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

using namespace Vesk;
using namespace Vesk::kavrel;

TEST(DemoSound, TheCirclingEffectPassesFromSideToSide)
{
    const std::filesystem::path data = BuildDataFolder();
    if (!std::filesystem::exists(data / "Sounds" / "basesoundsfx.veskvs"))
        GTEST_SKIP() << "the demo data is not built";
    audio::SetForceHeadlessAudio(true);
    audio::SetHeadlessClock(audio::HeadlessClock::Stepped);
    VFS_Init();
    ASSERT_EQ(AddDataRoot(data), 0);
    {
        DemoSound demo(nullptr);
        ASSERT_TRUE(demo.Ready());
        SoundManager* m = demo.Manager();
        EXPECT_EQ(g_sgSoundMgr, m);
        EXPECT_EQ(m->GetNumPresets(), 1);
        // The preset file's seven channels and their effects.
        const struct
        {
            const char* name;
            uint32_t channel;
        } effects[] = {{"MenuClick", 1}, {"Shot", 2},   {"GuardTalk", 3}, {"Pickup", 4}, {"Steps", 5},
                       {"Orbit", 6},     {"DoorOpen", 7}, {"Ambience", 0},  {"Wind", 0},
                       {"ui_openwin", 1}, {"ui_hidewin", 1}, {"ui_focuswin", 1}, {"ui_click", 1}};
        for (const auto& e : effects)
            EXPECT_EQ((m->FindEffect(e.name, 99, 0) >> 16) & 0xFF, e.channel) << e.name;
        EXPECT_NE(m->GetDescriptorById(m->FindEffect("Orbit", 6, 0))->Flags & SOUNDEFF_LOOPED, 0u);
        EXPECT_NE(demo.Music(), nullptr);
        EXPECT_TRUE(m->IsEffectValid(demo.Orbit()));
        EXPECT_TRUE(m->IsEffectValid(demo.Ambience()));

        auto* server = static_cast<AudioServer2*>(m->GetAudioServer());
        audio::HeadlessOutput* out = audio::GetHeadlessOutput(server->GetXAudio2());
        ASSERT_NE(out, nullptr);
        // Frames of 0.05 s: the effect goes round the cube once in 2 pi seconds. Each frame's
        // left and right levels of the circling effect's voice say where it is heard.
        float leftMost = 0.0f, rightMost = 0.0f;
        for (int frame = 0; frame < 130; ++frame)
        {
            demo.Frame(0.05f);
            m->WaitForPass();
            out->Step(5);
            SoundEffect* e = m->Resolve(demo.Orbit());
            ASSERT_NE(e, nullptr);
            if (e->Sound == nullptr)
                continue;
            auto* sound = static_cast<Sound2*>(e->Sound->GetSound());
            float matrix[2] = {0.0f, 0.0f};
            ASSERT_NE(sound->GetVoice(), nullptr);
            sound->GetVoice()->GetOutputMatrix(server->GetMasteringVoice(), 1, 2, matrix);
            leftMost = std::max(leftMost, matrix[0] - matrix[1]);
            rightMost = std::max(rightMost, matrix[1] - matrix[0]);
        }
        EXPECT_GT(leftMost, 0.1f);
        EXPECT_GT(rightMost, 0.1f);
        float left = 0.0f, right = 0.0f;
        ASSERT_TRUE(demo.LastSecondPeaks(&left, &right));
        EXPECT_GT(left, 0.01f);
        EXPECT_GT(right, 0.01f);
    }
    EXPECT_EQ(g_sgSoundMgr, nullptr);
    EXPECT_FALSE(AudioStreamBase::IsStreamThreadRunning());
    VFS_Shutdown();
    audio::SetHeadlessClock(audio::HeadlessClock::RealTime);
    audio::SetForceHeadlessAudio(false);
}
