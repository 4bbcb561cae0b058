// The XAudio2-shaped server: start-up by speaker configuration, reverb presets with their file
// blocks and fades, operation sets, the frame update's order, the sound-file queue, the pools and
// the listener.
#include "Audio/AudioListener2.h"
#include "Audio/AudioServer2.h"
#include "Audio/AudioStatics.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "Server2Fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Vesk
{
namespace
{

using namespace audio;

// Checks AudioServer2 against a stepped output, where a frame runs when a test asks for one.
// Presets are compared as whole structures: a test builds an I3DL2 block by hand, puts it through
// ReverbConvertI3DL2ToNative and expects the server's slot to hold the same bytes. Preset scripts
// take the full path of being written to a temporary file, read back and parsed before the server
// loads them. Changes to the submix voices travel in operation sets, so a test runs a frame before
// it reads an effect back from a voice.
bool SameReverb(const XAUDIO2FX_REVERB_PARAMETERS& a, const XAUDIO2FX_REVERB_PARAMETERS& b)
{
    // Floats have to match bit for bit and padding, if there is any, counts too, so the expected
    // structures are zeroed with {} before they are filled.
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(AudioServer2Init, SpeakerConfigurations)
{
    // Declared ahead of the servers, so it is destroyed after them.
    test::SteppedAudio stepped;
    struct Case
    {
        int32_t config;
        int32_t channels;
        uint32_t mask;
    };
    // Each mask has as many bits set as there are channels: 0x107 is 1 + 2 + 4 + 0x100, four bits
    // for 4 channels. The values 0 and 9 both come out as the six channels of 7.
    const Case cases[] = {{1, 1, 0x4},   {2, 2, 0x3},   {3, 3, 0xB},  {4, 4, 0x33}, {5, 2, 0x3},
                          {6, 4, 0x107}, {7, 6, 0x3F},  {8, 8, 0xFF}, {0, 6, 0x3F}, {9, 6, 0x3F}};
    for (const Case& c : cases)
    {
        AudioServer2 server;
        // Set before Init, whose 3D instance holds the speed of sound divided by this factor:
        // 343.5 / 0.1 gives the 3435 expected below.
        server.SetDistanceFactor(0.1f);
        // Only configuration 2 passes 7 instead of -1 as the second argument; that run must report
        // 48000 Hz, the others 44100.
        ASSERT_TRUE(server.Init(nullptr, c.config == 2 ? 7 : -1, c.config, -1, 0)) << c.config;
        EXPECT_EQ(server.GetNumOutputChannels(), c.channels) << c.config;
        EXPECT_EQ(server.GetChannelMask(), c.mask) << c.config;
        EXPECT_EQ(server.GetSampleRate(), c.config == 2 ? 48000 : 44100) << c.config;
        HeadlessOutput* out = GetHeadlessOutput(server.GetXAudio2());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->GetChannels(), uint32_t(c.channels)) << c.config;
        // The 3D instance: the mask and the speed of sound over the distance factor.
        EXPECT_EQ(ReadLE32(server.GetX3DAudioHandle()), c.mask);
        float speed = 0.0f;
        // The handle is raw bytes, with the mask in the first four and the speed as a float in the
        // next four; copying avoids reading a float through a byte pointer.
        std::memcpy(&speed, server.GetX3DAudioHandle() + 4, 4);
        EXPECT_FLOAT_EQ(speed, 3435.0f);
        ASSERT_NE(server.GetSubmixVoice(0), nullptr);
        ASSERT_NE(server.GetSubmixVoice(1), nullptr);
        server.Shutdown();
        EXPECT_EQ(server.GetXAudio2(), nullptr);
    }
    test::LogCapture log;
    AudioServer2 server;
    // A device index that cannot be opened fails Init with an error line and leaves no engine
    // behind, which is the state Update3D has to tolerate next.
    EXPECT_FALSE(server.Init(nullptr, -1, 2, 3, 0));
    EXPECT_TRUE(log.Has("Error: Can't get device 3"));
    EXPECT_EQ(server.GetXAudio2(), nullptr);
    server.Update3D(0.1f); // without an engine: nothing
}

class AudioServer2Test : public test::Server2Test
{
protected:
    // Reads effect 0 back from the voice itself, so it shows what reached the engine and not the
    // server's own copy. EXPECT is used because ASSERT cannot return from a function that yields a
    // value.
    XAUDIO2FX_REVERB_PARAMETERS SubmixReverb(uint32_t i)
    {
        XAUDIO2FX_REVERB_PARAMETERS p{};
        EXPECT_EQ(server->GetSubmixVoice(i)->GetEffectParameters(0, &p, sizeof(p)), S_OK);
        return p;
    }
};

TEST_F(AudioServer2Test, BuiltInPresetsAndTheFirstApplied)
{
    for (uint32_t i = 0; i < I3DL2_PRESET_COUNT; ++i)
    {
        XAUDIO2FX_REVERB_PARAMETERS expect{};
        ReverbConvertI3DL2ToNative(&g_I3DL2Presets[i], &expect);
        EXPECT_TRUE(SameReverb(server->GetPreset(i), expect)) << i;
    }
    // Slots that no built-in preset fills start as copies of preset 0, so selecting one before a
    // file is loaded still gives valid parameters.
    for (uint32_t i = I3DL2_PRESET_COUNT; i < AudioServer2::NUM_REVERB_PRESET; ++i)
        EXPECT_TRUE(SameReverb(server->GetPreset(i), server->GetPreset(0))) << i;
    Frame(1); // preset 0 went out in the first operation set
    EXPECT_TRUE(SameReverb(SubmixReverb(0), server->GetPreset(0)));
    EXPECT_TRUE(SameReverb(SubmixReverb(1), server->GetPreset(0)));
}

// A preset file's root block: "presets" with the given "reverb" blocks of float keys.
struct PresetFile
{
    // Must stay ahead of presets: members are initialised in declaration order, and the next
    // initialiser calls NewBlock on root.
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* presets = root.NewBlock("presets");
    // Every call appends another block, and the order of the calls decides which slot each block
    // lands in.
    VScriptSave::Block* Reverb() { return presets->NewBlock("reverb"); }
    // The bytes and the script are members and not locals of Load, so they live as long as the
    // PresetFile whose root block the caller is using.
    std::vector<uint8_t> image;
    VScript script;
    const VScriptBlock* Load()
    {
        std::FILE* fp = std::tmpfile();
        EXPECT_TRUE(root.Write(fp));
        // Right after the write the file position equals the image's length; only then is the file
        // rewound and read back in full.
        image.resize(size_t(std::ftell(fp)));
        std::rewind(fp);
        EXPECT_EQ(std::fread(image.data(), 1, image.size(), fp), image.size());
        std::fclose(fp);
        test::WriteSeed("audio_reverb_presets", "presets" + std::to_string(image.size()) + ".bin", image);
        return script.Load(image.data(), uint32_t(image.size()), "presets");
    }
};

TEST_F(AudioServer2Test, PresetBlocksFillTheSlotsAfterTheBuiltIns)
{
    // A copy, not a reference, so the slot's old contents survive the load and can be compared
    // with the new ones.
    const XAUDIO2FX_REVERB_PARAMETERS before31 = server->GetPreset(31);
    PresetFile file;
    VScriptSave::Block* a = file.Reverb();
    a->NewKey("DecayTime")->AddFloat(3.5f);
    a->NewKey("Room")->AddInt(-500);
    file.Reverb(); // no keys: skipped, takes no slot
    VScriptSave::Block* b = file.Reverb();
    b->NewKey("Density")->AddFloat(40.0f);
    b->NewKey("Diffusion")->AddInt(3); // of another type: the default stays
    const VScriptBlock* root = file.Load();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(server->LoadReverbPresets(root));
    // What a "reverb" block gives for the keys it leaves out. The first block changes DecayTime
    // and Room only, the last changes Density only and keeps Diffusion at 100, because its integer
    // 3 is ignored.
    XAUDIO2FX_REVERB_I3DL2_PARAMETERS p{100.0f, -10000, 0, 0.0f, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f,
                                        100.0f, 100.0f, 5000.0f};
    XAUDIO2FX_REVERB_I3DL2_PARAMETERS pa = p;
    pa.DecayTime = 3.5f;
    pa.Room = -500;
    XAUDIO2FX_REVERB_I3DL2_PARAMETERS pb = p;
    pb.Density = 40.0f;
    XAUDIO2FX_REVERB_PARAMETERS ea{}, eb{};
    ReverbConvertI3DL2ToNative(&pa, &ea);
    ReverbConvertI3DL2ToNative(&pb, &eb);
    EXPECT_TRUE(SameReverb(server->GetPreset(30), ea));
    EXPECT_TRUE(SameReverb(server->GetPreset(31), eb));
    EXPECT_FALSE(SameReverb(server->GetPreset(31), before31));
    // Two of the three blocks had keys, so slots 30 and 31 were filled and slot 32 still holds its
    // start-up copy of preset 0.
    EXPECT_TRUE(SameReverb(server->GetPreset(32), server->GetPreset(0)));
    // Every call starts again at slot 30; a block without "presets" changes nothing.
    PresetFile again;
    // The Density block went to slot 31 in the first load; alone in this file it must land in slot
    // 30.
    again.Reverb()->NewKey("Density")->AddFloat(40.0f);
    EXPECT_TRUE(server->LoadReverbPresets(again.Load()));
    EXPECT_TRUE(SameReverb(server->GetPreset(30), eb));
    PresetFile none;
    // Drops the "presets" block that every PresetFile is built with, so that the root holds only
    // "other". The load still reports success.
    none.root.ClearAll();
    none.root.NewBlock("other");
    EXPECT_TRUE(server->LoadReverbPresets(none.Load()));
    EXPECT_TRUE(SameReverb(server->GetPreset(30), eb));
}

TEST_F(AudioServer2Test, PresetBlocksPastTheTableAndOutOfRangeValues)
{
    PresetFile file;
    for (int i = 0; i < 40; ++i)
        file.Reverb()->NewKey("DecayTime")->AddFloat(1.0f + 0.1f * float(i));
    // Index 1 is the second block and so slot 31. It keeps its DecayTime of 1.1 and gets three
    // values outside their ranges, which account for the 3 in the warning count.
    VScriptSave::Block* wild = file.presets->GetBlock(1);
    wild->NewKey("WetDryMix")->AddFloat(150.0f);
    wild->NewKey("Room")->AddInt(500);
    wild->NewKey("HFReference")->AddFloat(5.0f);
    test::LogCapture log;
    EXPECT_TRUE(server->LoadReverbPresets(file.Load()));
    // 34 slots are there after the 30 built-in ones; the other 6 blocks are reported.
    EXPECT_EQ(log.Count("WARNING: Reverb preset"), 6u + 3u) << log.All();
    EXPECT_TRUE(log.Has("WARNING: Reverb preset value out of range (params.WetDryMix>=0 && params.WetDryMix<=100.0f)"));
    EXPECT_TRUE(log.Has("(params.HFReference>=20.0f && params.HFReference<=20000.0f)"));
    // The decay times here run from 1.0 to 4.3, inside the allowed range, so they add no warnings
    // of their own. Blocks 34 to 39 must not have overwritten any slot.
    for (int i = 0; i < 34; ++i)
    {
        XAUDIO2FX_REVERB_I3DL2_PARAMETERS p{100.0f, -10000, 0, 0.0f, 1.0f + 0.1f * float(i), 0.5f, -10000, 0.02f,
                                            -10000, 0.04f, 100.0f, 100.0f, 5000.0f};
        if (i == 1)
        {
            p.WetDryMix = 100.0f; // clamped
            p.Room = 0;
            p.HFReference = 20.0f;
        }
        XAUDIO2FX_REVERB_PARAMETERS e{};
        ReverbConvertI3DL2ToNative(&p, &e);
        EXPECT_TRUE(SameReverb(server->GetPreset(30 + uint32_t(i)), e)) << i;
    }
}

TEST_F(AudioServer2Test, PresetRangesAtTheirBounds)
{
    struct Case
    {
        const char* key;
        bool isInt;
        // The step is how far outside a bound the bad values lie: DecayTime is tried at 0.05 and
        // 20.05. It has to be large enough not to vanish in float rounding at the upper bound.
        float low, high, step;
    };
    const Case cases[] = {
        {"WetDryMix", false, 0.0f, 100.0f, 0.5f},         {"Room", true, -10000.0f, 0.0f, 1.0f},
        {"RoomHF", true, -10000.0f, 0.0f, 1.0f},          {"RoomRolloffFactor", false, 0.0f, 10.0f, 0.5f},
        {"DecayTime", false, 0.1f, 20.0f, 0.05f},         {"DecayHFRatio", false, 0.1f, 2.0f, 0.05f},
        {"Reflections", true, -10000.0f, 1000.0f, 1.0f},  {"ReflectionsDelay", false, 0.0f, 0.3f, 0.01f},
        {"Reverb", true, -10000.0f, 2000.0f, 1.0f},       {"ReverbDelay", false, 0.0f, 0.1f, 0.01f},
        {"Diffusion", false, 0.0f, 100.0f, 0.5f},         {"Density", false, 0.0f, 100.0f, 0.5f},
        {"HFReference", false, 20.0f, 20000.0f, 0.5f},
    };
    for (const Case& c : cases)
    {
        // The bounds themselves, then just outside them: reported and clamped to the bound.
        PresetFile file;
        // One block per value, in this order, fills slots 30 to 33. After clamping, 32 must equal
        // 30 (both low) and 33 must equal 31 (both high). Exactly two warnings show that the
        // bounds themselves are accepted.
        for (float v : {c.low, c.high, c.low - c.step, c.high + c.step})
        {
            VScriptSave::Key* key = file.Reverb()->NewKey(c.key);
            // The type has to suit the key, since a value of the wrong type is ignored and the
            // default would be tested instead.
            if (c.isInt)
                key->AddInt(int32_t(v));
            else
                key->AddFloat(v);
        }
        test::LogCapture log;
        EXPECT_TRUE(server->LoadReverbPresets(file.Load()));
        EXPECT_EQ(log.Count("WARNING: Reverb preset value out of range"), 2u) << c.key << "\n" << log.All();
        EXPECT_TRUE(SameReverb(server->GetPreset(30), server->GetPreset(32))) << c.key;
        EXPECT_TRUE(SameReverb(server->GetPreset(31), server->GetPreset(33))) << c.key;
    }
}

TEST_F(AudioServer2Test, ReverbFadesBetweenPresets)
{
    // With a fade time of zero the preset is current at once, before any frame has run.
    server->SetReverbPreset(5, 0.0f);
    EXPECT_TRUE(SameReverb(server->GetCurrentReverb(), server->GetPreset(5)));
    EXPECT_EQ(server->GetReverbPreset(), 5);
    // The listener's preset is kept equal to the server's; otherwise the frame would take it for a
    // change of room and start its own fade over the one under test.
    listener->m_ReverbPreset = 5;
    Frame(1);
    EXPECT_TRUE(SameReverb(SubmixReverb(0), server->GetPreset(5)));
    server->SetReverbPreset(8, 2.0f);
    EXPECT_EQ(server->GetReverbFadeTime(), 2.0f);
    listener->m_ReverbPreset = 8;
    Frame(1, 1.0f);
    // Halfway: the mean of the two, integer and byte fields cut toward zero.
    const XAUDIO2FX_REVERB_PARAMETERS& from = server->GetPreset(5);
    const XAUDIO2FX_REVERB_PARAMETERS& to = server->GetPreset(8);
    const XAUDIO2FX_REVERB_PARAMETERS& mid = server->GetCurrentReverb();
    using R = XAUDIO2FX_REVERB_PARAMETERS;
    // These compare exactly, without a tolerance, so the server must weight target and source by
    // the elapsed share in a way that rounds like this expression.
    for (float R::*f : {&R::WetDryMix, &R::RoomFilterFreq, &R::RoomFilterMain, &R::RoomFilterHF, &R::ReflectionsGain,
                        &R::ReverbGain, &R::DecayTime, &R::Density, &R::RoomSize})
        EXPECT_EQ(mid.*f, 0.5f * (to.*f) + 0.5f * (from.*f));
    EXPECT_EQ(mid.ReflectionsDelay, uint32_t(0.5f * float(to.ReflectionsDelay) + 0.5f * float(from.ReflectionsDelay)));
    // The sum is formed in float and then cut: 5 and 8 would give 6.5, stored as 6.
    for (uint8_t R::*b : {&R::ReverbDelay, &R::RearDelay, &R::PositionLeft, &R::PositionRight, &R::PositionMatrixLeft,
                          &R::PositionMatrixRight, &R::EarlyDiffusion, &R::LateDiffusion, &R::LowEQGain,
                          &R::LowEQCutoff, &R::HighEQGain, &R::HighEQCutoff})
        EXPECT_EQ(mid.*b, uint8_t(0.5f * float(to.*b) + 0.5f * float(from.*b)));
    EXPECT_TRUE(SameReverb(SubmixReverb(1), mid));
    Frame(1, 1.0f);
    EXPECT_TRUE(SameReverb(server->GetCurrentReverb(), to));
    EXPECT_EQ(server->GetReverbFadeTime(), 2.0f); // at its end, not past it: the fade still runs
    // This frame takes the elapsed time to 2.5 of 2 seconds; only now is the fade time cleared,
    // while the target preset stays in force.
    Frame(1, 0.5f);
    EXPECT_EQ(server->GetReverbFadeTime(), 0.0f);
    EXPECT_TRUE(SameReverb(server->GetCurrentReverb(), to));
    // A listener in another room starts a fade of half a second.
    listener->m_ReverbPreset = 3;
    Frame(1, 0.1f);
    EXPECT_EQ(server->GetReverbFadeTime(), 0.5f);
    EXPECT_EQ(server->GetReverbPreset(), 3);
}

TEST_F(AudioServer2Test, OperationSetsCountFromOneAndSkipZero)
{
    Frame(1);
    const uint32_t set = server->GetCurrentOperationSet();
    EXPECT_FALSE(server->IsOperationSetOpen());
    EXPECT_EQ(server->GetOperationSet(), set + 1);
    EXPECT_EQ(server->GetOperationSet(), set + 1); // the open set is kept
    Frame(1);
    // The frame just above closed the open set, so the next request has to open a new one,
    // counting on from the number planted here.
    server->SetOperationSetForTest(0xFFFFFFFEu);
    EXPECT_EQ(server->GetOperationSet(), 0xFFFFFFFFu);
    Frame(1);
    // The counter passes 0xFFFFFFFF and must not stop at 0, because XAudio2 takes operation set 0
    // as "apply now" and such changes would no longer wait for the frame.
    EXPECT_EQ(server->GetCurrentOperationSet(), 1u);
    EXPECT_EQ(server->GetOperationSet(), 2u);
}

TEST_F(AudioServer2Test, WithoutAListenerTheFrameDoesNothing)
{
    server->SetListener(nullptr);
    // Opens a set and leaves it open, so the test can see whether the frame closes it.
    const uint32_t set = server->GetOperationSet();
    XAudio2Buffer* b = server->NewBuffer();
    ASSERT_NE(b, nullptr);
    b->NotOwned = true;
    b->Release(); // to the pending-free list
    server->Update3D(0.1f);
    EXPECT_EQ(AudioServer2::GetNumPendingBuffers(), 1u);
    EXPECT_TRUE(server->IsOperationSetOpen());
    EXPECT_EQ(server->GetCurrentOperationSet(), set);
    // The same call with a listener now frees the pending buffer and closes the set, so the
    // missing listener alone had held both back.
    server->SetListener(listener);
    server->Update3D(0.1f);
    EXPECT_EQ(AudioServer2::GetNumPendingBuffers(), 0u);
    EXPECT_FALSE(server->IsOperationSetOpen());
}

TEST_F(AudioServer2Test, QueuedSoundFilesAreTakenOnePerFrameNewestFirst)
{
    EXPECT_FALSE(server->QueueSoundFile("a.wav", false)); // nothing makes sound-file objects
    for (int i = 0; i < 300; ++i)
        EXPECT_TRUE(server->QueueSoundFile(("file" + std::to_string(i)).c_str(), true));
    EXPECT_EQ(server->GetNumQueuedFiles(), 300u);
    EXPECT_STREQ(server->GetQueuedFileName(0).Get(), "file0");
    EXPECT_STREQ(server->GetQueuedFileName(299).Get(), "file299");
    // Names are taken from the end: 50 frames remove file299 down to file250, leaving 250 entries
    // with file249 last and file0 untouched.
    for (int frame = 0; frame < 50; ++frame)
        server->Update3D(0.01f);
    EXPECT_EQ(server->GetNumQueuedFiles(), 250u);
    EXPECT_STREQ(server->GetQueuedFileName(249).Get(), "file249");
    EXPECT_STREQ(server->GetQueuedFileName(0).Get(), "file0");
    // Ten frames more than there are names left, so the last ones run on an empty queue.
    for (int frame = 0; frame < 260; ++frame)
        server->Update3D(0.01f);
    EXPECT_EQ(server->GetNumQueuedFiles(), 0u);
    EXPECT_EQ(server->FindSoundFile("file1"), nullptr);
}

TEST_F(AudioServer2Test, PoolsAndFlushEvents)
{
    std::vector<XAudio2Buffer*> buffers;
    // Draws until the pool answers null, which is how it reports exhaustion; all 1024 are held at
    // once, so none can be counted twice.
    for (XAudio2Buffer* b; (b = server->NewBuffer()) != nullptr;)
        buffers.push_back(b);
    EXPECT_EQ(buffers.size(), 1024u);
    for (XAudio2Buffer* b : buffers)
    {
        b->NotOwned = true;
        server->FreeBuffer(b);
    }
    std::vector<X3DAUDIO_CONE*> cones;
    for (X3DAUDIO_CONE* c; (c = server->NewCone()) != nullptr;)
        cones.push_back(c);
    EXPECT_EQ(cones.size(), 8u);
    for (X3DAUDIO_CONE* c : cones)
        server->FreeCone(c);
    std::vector<os::HANDLE> events;
    // Takes exactly as many as exist, so the free count must reach zero here and return to the
    // maximum once they are handed back.
    for (uint32_t i = 0; i < AudioServer2::MAX_SOUND_EVENTS; ++i)
        events.push_back(server->AcquireFlushEvent());
    EXPECT_EQ(server->GetNumFreeFlushEvents(), 0u);
    // Handed out signalled, so that a sound that never played waits for nothing.
    EXPECT_EQ(os::WaitForSingleObject(events[7], 0), os::WAIT_OBJECT_0);
    for (os::HANDLE e : events)
        server->ReturnFlushEvent(e);
    EXPECT_EQ(server->GetNumFreeFlushEvents(), AudioServer2::MAX_SOUND_EVENTS);
}

TEST(AudioListener2, DefaultsAndChanges)
{
    AudioListener2 l;
    // Starting at -1 shows that the getter wrote its outputs, since the expected position is zero.
    float x = -1, y = -1, z = -1;
    l.GetPosition(&x, &y, &z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(z, 0.0f);
    l.GetOrientFront(&x, &y, &z);
    EXPECT_EQ(z, 1.0f);
    l.GetOrientTop(&x, &y, &z);
    EXPECT_EQ(y, 1.0f);
    EXPECT_EQ(l.GetDopplerFactor(), 1.0f);
    EXPECT_EQ(l.GetRolloffFactor(), 1.0f);
    EXPECT_EQ(l.GetCone().OuterVolume, 0.75f);
    EXPECT_EQ(l.GetCone().InnerReverb, 0.708f);
    // The 3D structure points at the listener's own cone, so changes to the cone are seen through
    // it without copying.
    EXPECT_EQ(l.GetX3DListener().pCone, &l.GetCone());
    EXPECT_EQ(l.m_RoomId, -1);
    l.m_Changed = 0;
    l.SetPosition(1, 2, 3);
    EXPECT_EQ(l.m_Changed, 1);
    l.m_Changed = 0;
    l.SetPosition(1, 2, 3); // the same again still marks it
    EXPECT_EQ(l.m_Changed, 1);
    l.SetDopplerFactor(0.85f);
    l.SetVelocity(4, 5, 6);
    l.GetVelocity(&x, &y, &z);
    EXPECT_EQ(z, 6.0f);
    EXPECT_EQ(l.GetDopplerFactor(), 0.85f);
    l.m_Changed = 0;
    // The mark was cleared just before, so it is Commit(true) itself that raises it to 1.
    EXPECT_TRUE(l.Commit(true));
    EXPECT_EQ(l.m_Changed, 1);
}

} // namespace
} // namespace Vesk
