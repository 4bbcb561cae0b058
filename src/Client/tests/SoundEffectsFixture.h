// The sound manager tests' fixture: a preset of effects over three tones, the manager on the real
// XAudio2-shaped server, mixed headless on the stepped clock, and the frame loop.
#pragma once

#include "Audio/AudioServer2.h"
#include "Audio/Sound2.h"
#include "Audio/tests/AudioTestSupport.h"
#include "Client/app/SoundEffect.h"
#include "Client/app/SoundManager.h"
#include "Core/VScriptSave.h"
#include "Platform/audio/AudioOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace Vesk
{
namespace test
{

class SoundEffects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        files = std::make_unique<AudioFiles>(std::string("effects_") + info->name());
        // A 0.1 s tone, a 3 s tone and a 1 s tone, mono 44100 Hz.
        files->Pcm("short.wav", 1, 44100, 16, test::Bytes(std::vector<int16_t>(4410, 8000)));
        files->Pcm("long.wav", 1, 44100, 16, test::Bytes(std::vector<int16_t>(3 * 44100, 8000)));
        files->Pcm("loop.wav", 1, 44100, 16, test::Bytes(std::vector<int16_t>(44100, 8000)));
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* ch = root.NewBlock("channel", "weapon");
        auto effect = [&](const char* name, const char* audio) {
            VScriptSave::Block* e = ch->NewBlock("effect", name);
            e->NewKey("audio")->AddString(audio);
            e->NewKey("volume")->AddFloat(100.0f);
            return e;
        };
        effect("Shot", "short.wav")->NewKey("cacheLifetime")->AddInt(0);
        effect("Long", "long.wav")->NewKey("maxDistance")->AddFloat(50.0f);
        VScriptSave::Block* loop = effect("Loop", "loop.wav");
        loop->NewKey("Looped")->AddBool(true);
        loop->NewKey("maxDistance")->AddFloat(50.0f);
        effect("Kept", "short.wav")->NewKey("cacheLifetime")->AddInt(1);
        VScriptSave::Block* byId = effect("ById", "short.wav");
        byId->NewKey("audio")->AddString("long.wav");
        byId->NewKey("audio")->AddString("loop.wav");
        byId->NewKey("UseId")->AddBool(true);
        // Ambients of a room, a mixing one, an effect heard only in its room, and one heard
        // around the walls.
        VScriptSave::Block* room = effect("Room", "loop.wav");
        for (const char* flag : {"Ambient", "UseRoom", "Looped"})
            room->NewKey(flag)->AddBool(true);
        VScriptSave::Block* roomMix = effect("RoomMix", "short.wav");
        roomMix->NewKey("audio")->AddString("long.wav");
        for (const char* flag : {"Ambient", "UseRoom", "mixSounds"})
            roomMix->NewKey(flag)->AddBool(true);
        VScriptSave::Block* guard = effect("Guard", "loop.wav");
        guard->NewKey("Looped")->AddBool(true);
        guard->NewKey("UseRoom")->AddBool(true);
        guard->NewKey("maxDistance")->AddFloat(50.0f);
        VScriptSave::Block* behind = effect("Behind", "loop.wav");
        behind->NewKey("Looped")->AddBool(true);
        behind->NewKey("Obstacles")->AddBool(true);
        behind->NewKey("maxDistance")->AddFloat(100.0f);
        manager = std::make_unique<SoundManager>();
        ASSERT_TRUE(manager->Initialize(nullptr, -1, 0));
        ASSERT_EQ(manager->LoadSoundFXPreset(WriteScript("fx.veskvs", root).c_str(), S_GameSoundChannel), 0);
        out = audio::GetHeadlessOutput(static_cast<AudioServer2*>(manager->GetAudioServer())->GetXAudio2());
        ASSERT_NE(out, nullptr);
        out->SetCapture(true);
    }
    void TearDown() override
    {
        manager.reset();
        files.reset();
    }
    // The tree as a script file ("VDVS" and the tree) among the test's files; its name there.
    std::string WriteScript(const char* name, const VScriptSave::Block& root) const
    {
        EXPECT_TRUE(root.Save(files->Path(name).c_str())) << name;
        return name;
    }
    SoundEffectId Id(const char* name) { return manager->FindEffect(name, 2, 0); }
    // One frame: the manager's pass, then the mixer's passes of that time.
    void Frame(float dt = 0.05f)
    {
        manager->Update(dt);
        manager->WaitForPass();
        out->Step(uint32_t(std::lround(dt * 100.0f)));
    }
    void MoveListener(float x)
    {
        ScopedSpinLock lock(&manager->GetListener()->m_Busy);
        manager->GetListener()->SetPosition(x, 0.0f, 0.0f);
    }
    // The area the level gives the listener.
    void ListenerRoom(AreaHandle area)
    {
        ScopedSpinLock lock(&manager->GetListener()->m_Busy);
        manager->GetListener()->m_RoomId = int32_t(area);
    }
    // The sound an effect holds now, null when none.
    ISound* SoundOf(SoundEffectHandle h)
    {
        SoundEffect* e = manager->Resolve(h);
        return e != nullptr && e->Sound != nullptr ? e->Sound->m_pSound : nullptr;
    }
    float FadeOf(SoundEffectHandle h)
    {
        ISound* s = SoundOf(h);
        return s != nullptr ? s->m_OwnerFactor : -1.0f;
    }
    std::vector<float> Channel(uint32_t c)
    {
        const std::vector<float> all = out->GetCaptured();
        std::vector<float> v;
        for (size_t i = c; i < all.size(); i += out->GetChannels())
            v.push_back(all[i]);
        return v;
    }
    static float Peak(const std::vector<float>& v, size_t from)
    {
        float p = 0.0f;
        for (size_t i = from; i < v.size(); ++i)
            p = std::max(p, std::fabs(v[i]));
        return p;
    }

    SteppedAudio stepped;
    std::unique_ptr<AudioFiles> files;
    std::unique_ptr<SoundManager> manager;
    audio::HeadlessOutput* out = nullptr;
};

} // namespace test
} // namespace Vesk
