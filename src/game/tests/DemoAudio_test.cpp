// The demo's sound on the build's demo data, mixed headless on the stepped clock.
#include "game/DataRoot.h"
#include "game/DemoAudio.h"

#include "Audio/AudioServer2.h"
#include "Audio/AudioStreamBase.h"
#include "Core/GlobalObject.h"
#include "Platform/audio/AudioOutput.h"
#include "resvault/resvault.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace Vesk;
using namespace Vesk::kavrel;

TEST(DemoAudio, PlaysTheDemoSoundAndMusicAndShutsDownInOrder)
{
    const std::filesystem::path data = BuildDataFolder();
    if (!std::filesystem::exists(data / "Sounds" / "demo_mono16.wav"))
        GTEST_SKIP() << "the demo data is not built";
    audio::SetForceHeadlessAudio(true);
    audio::SetHeadlessClock(audio::HeadlessClock::Stepped);
    GlobalObjectManager::Build(); // the sound pools
    VFS_Init();
    ASSERT_EQ(AddDataRoot(data), 0);
    {
        DemoAudio demo(nullptr);
        ASSERT_TRUE(demo.Ready());
        EXPECT_TRUE(demo.Playing());
        EXPECT_EQ(demo.Server()->GetDistanceFactor(), 0.1f);
        EXPECT_NE(demo.Server()->GetListener(), nullptr);
        EXPECT_TRUE(AudioStreamBase::IsStreamThreadRunning());
        audio::HeadlessOutput* out = nullptr;
        demo.Frame(0.01f); // the sound's start is committed with the frame
        EXPECT_GE(demo.Peak(), 0.0f);
        // The music's prefill and the sound: 0.4 s of frames, each a frame update and 10 ms of mix.
        for (int frame = 0; frame < 40; ++frame)
        {
            demo.Frame(0.01f);
            if (out == nullptr)
                out = audio::GetHeadlessOutput(static_cast<AudioServer2*>(demo.Server())->GetXAudio2());
            ASSERT_NE(out, nullptr);
            out->Step(1);
        }
        // The demo sound peaks at 0.5, the music on top of it.
        EXPECT_GT(demo.Peak(), 0.5f);
        EXPECT_LT(demo.Peak(), 1.0f);
    }
    EXPECT_FALSE(AudioStreamBase::IsStreamThreadRunning());
    VFS_Shutdown();
    GlobalObjectManager::Destroy();
    audio::SetHeadlessClock(audio::HeadlessClock::RealTime);
    audio::SetForceHeadlessAudio(false);
}
