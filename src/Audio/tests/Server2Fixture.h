// A started XAudio2-shaped server on the stepped memory output, with a current listener and a
// folder of sound files as the file system library's root path.
#pragma once

#include "Audio/AudioServer2.h"
#include "Audio/Sound2.h"
#include "AudioTestSupport.h"
#include "Platform/audio/AudioOutput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vesk::test
{

class Server2Test : public ::testing::Test
{
public:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        files = std::make_unique<AudioFiles>(std::string(info->test_suite_name()) + "_" + info->name());
        server = new AudioServer2();
        server->SetDistanceFactor(0.1f);
        ASSERT_TRUE(server->Init(nullptr, -1, 2, -1, 0));
        listener = server->NewListener();
        server->SetListener(listener);
        out = audio::GetHeadlessOutput(server->GetXAudio2());
        ASSERT_NE(out, nullptr);
        out->SetCapture(true);
    }
    void TearDown() override
    {
        if (server != nullptr)
        {
            while (server->GetFirstSound() != nullptr)
                server->ReleaseSound(server->GetFirstSound());
            while (server->GetFirstStream() != nullptr)
                server->ReleaseStream(server->GetFirstStream());
            server->Shutdown();
            server->DestroyListener(listener);
            delete server;
        }
        files.reset();
    }

    void Step(uint32_t passes) { out->Step(passes); }
    // One frame: the server's update, then passes of the mixer.
    void Frame(uint32_t passes = 1, float dt = 0.01f)
    {
        server->Update3D(dt);
        out->Step(passes);
    }
    // The captured left channel (the output is stereo).
    std::vector<float> Left()
    {
        const std::vector<float> all = out->GetCaptured();
        std::vector<float> v;
        for (size_t i = 0; i < all.size(); i += 2)
            v.push_back(all[i]);
        return v;
    }
    Sound2* Load(const std::string& name, uint32_t flags = 0)
    {
        return static_cast<Sound2*>(server->CreateSound(name.c_str(), flags));
    }

    SteppedAudio stepped;
    std::unique_ptr<AudioFiles> files;
    AudioServer2* server = nullptr;
    IAudioListener* listener = nullptr;
    audio::HeadlessOutput* out = nullptr;
};

} // namespace Vesk::test
