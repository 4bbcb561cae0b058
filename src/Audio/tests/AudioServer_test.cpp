// The bases of the audio interfaces on a back-end of the test's own: the sound list with
// duplicates and references, the play list, the stream list and master volume, the listener,
// the factory, the overlays and the statics, and the lists under two threads.
#include "Audio/AudioServer.h"
#include "Audio/AudioServer2.h"
#include "Audio/AudioServerDS7.h"
#include "Audio/AudioStatics.h"
#include "Audio/Sound2.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "support/GlobalObjectsEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Drives the list, volume, listener and overlay code of the audio bases with fakes that answer
// from fixed values and note the calls they get. A test calls CreateSound or CreateAudioStream on
// a FakeServer, the base gets the object through New_Sound or New_AudioStream and links it in, and
// Sounds and Playing then read those links back. The two global counters outlive each test, so a
// test that reads one sets it to zero first. Only the factory test creates the real servers, and
// it destroys them without calling Init.
VESK_TEST_BUILD_GLOBAL_OBJECTS();

namespace Vesk
{
namespace
{

int g_Loads = 0;
int g_Deleted = 0;

// Stands for a sound whose file and device need not exist. Loading sets just the name and flags,
// so a length or byte rate found in a sound must have come from somewhere else.
class FakeSound final : public ISound
{
public:
    explicit FakeSound(IAudioServer* server) : ISound(server) {}
    ~FakeSound() override { ++g_Deleted; }
    bool Rewind() override { return true; }
    float GetVolume() override { return 1.0f; }
    bool IsDevicePlaying() override { return devicePlaying; }
    bool LoadSound(const char* fileName, uint32_t flags) override
    {
        // Counts attempts, not successes: a load that fails below has been counted too.
        ++g_Loads;
        m_Name = fileName;
        m_Flags = flags;
        // The name "missing" plays the file that cannot be loaded. The name must not be null here,
        // since std::string cannot be built from a null pointer.
        return std::string(fileName) != "missing";
    }
    void ReleaseBuffer() override {}
    bool SetVolume(float) override { return true; }
    // What the fake device reports. A test sets it to false to act out a sound that has run to its
    // end by itself.
    bool devicePlaying = true;
};

class FakeStream final : public IAudioStream
{
public:
    explicit FakeStream(IAudioServer* server) : IAudioStream(server) {}
    void CloseStream() override {}
    bool Play(bool, float) override { return true; }
    bool Stop() override { return true; }
    bool Pause() override { return ++paused, true; }
    bool Resume() override { return ++resumed, true; }
    bool SetPlayPosition(float) override { return true; }
    // Keeps each master volume in the order it came, so a test can check the values and also that
    // no extra call was made.
    void UpdateVolume(float master) override { volumes.push_back(master); }
    float GetPlayPosition() override { return 0.0f; }
    float GetLength() override { return 0.0f; }
    std::vector<float> volumes;
    int paused = 0, resumed = 0;
};

class FakeServer final : public IAudioServer
{
public:
    ~FakeServer() override
    {
        // ReleaseSound must move m_lSounds on with each pass, or this loop would not end. The same
        // holds for the streams below.
        while (m_lSounds != nullptr)
            ReleaseSound(m_lSounds);
        while (m_lStreams != nullptr)
            ReleaseStream(m_lStreams);
    }
    bool Init(window::HWND, int32_t, int32_t, int32_t, uint32_t) override { return true; }
    IAudioListener* NewListener() override { return new IAudioListener(); }
    bool Compact() override { return true; }
    ISound* New_Sound() override { return new FakeSound(this); }
    IAudioStream* New_AudioStream() override { return new FakeStream(this); }

    // Returns the sounds in list order and checks the links on the way: each back link must name
    // the sound just visited, so a removal that mends only the forward link is noticed.
    std::vector<ISound*> Sounds()
    {
        std::vector<ISound*> v;
        ISound* prev = nullptr;
        for (ISound* s = m_lSounds; s != nullptr; prev = s, s = s->m_lNext)
        {
            EXPECT_EQ(s->m_lPrev, prev);
            v.push_back(s);
        }
        // On an empty list both sides are null and the end pointer is not looked at; a test that
        // needs it asks GetLastSound.
        EXPECT_EQ(prev == nullptr ? nullptr : m_lSoundsEnd, prev);
        return v;
    }
    // The same walk over the play links. A sound has a separate pair of links for each list, so it
    // can stand in both at once.
    std::vector<ISound*> Playing()
    {
        std::vector<ISound*> v;
        ISound* prev = nullptr;
        for (ISound* s = m_lPlaySounds; s != nullptr; prev = s, s = s->m_lPlayNext)
        {
            EXPECT_EQ(s->m_lPlayPrev, prev);
            v.push_back(s);
        }
        EXPECT_EQ(prev == nullptr ? nullptr : m_lPlaySoundsEnd, prev);
        return v;
    }
};

TEST(AudioServerBase, CreateSoundDuplicatesALoadedName)
{
    FakeServer server;
    g_Loads = 0;
    server.SetNewSoundVolume(0.5f);
    ISound* a = server.CreateSound("Sounds\\Step.wav", 8);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_Loads, 1);
    // Set by hand because the fake load leaves them alone; finding them in b proves that they were
    // copied from a.
    a->m_BytesPerSecond = 88200.0f;
    a->m_Length = 2.0f;
    // The same name in another case: copied from the loaded one, not loaded.
    ISound* b = server.CreateSound("sounds\\STEP.wav", 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_Loads, 1);
    // The call asked for flags 0, but a duplicate takes the 8 of its source, just as it keeps the
    // source's spelling of the name.
    EXPECT_EQ(b->m_Flags, 8u);
    EXPECT_EQ(b->m_Length, 2.0f);
    EXPECT_EQ(b->m_BytesPerSecond, 88200.0f);
    EXPECT_STREQ(b->m_Name.Get(), "Sounds\\Step.wav");
    EXPECT_EQ(b->m_NewSoundFactor, 0.5f);
    EXPECT_EQ(b->m_Volume, 0.5f);
    EXPECT_EQ(b->m_VolumeChanged, 1);
    EXPECT_EQ(b->m_3DChanged, 1);
    EXPECT_EQ(a->m_nRefCount, 0); // the reference taken while it was copied is given back
    // A sound that may not be duplicated makes the next one load from the file.
    ISound* c = server.CreateSound("other.wav", SOUND_NODUPLICATE);
    ISound* d = server.CreateSound("OTHER.wav", 0);
    ASSERT_NE(d, nullptr);
    // One load for a, one for c and one for d. The copy b and the refused duplicate of c make the
    // difference between four sounds and three loads.
    EXPECT_EQ(g_Loads, 3);
    EXPECT_EQ(d->m_Flags, 0u);
    EXPECT_EQ(server.Sounds(), (std::vector<ISound*>{a, b, c, d}));
    EXPECT_EQ(server.CreateSound("missing", 0), nullptr);
    EXPECT_EQ(server.CreateSound(nullptr, 0), nullptr);
    EXPECT_EQ(server.Sounds().size(), 4u);
}

TEST(AudioServerBase, ReleasingKeepsTheListConsistent)
{
    struct Case
    {
        const char* name;
        int release; // index of the sound released
    };
    for (const Case c : {Case{"first", 0}, Case{"middle", 1}, Case{"last", 2}})
    {
        FakeServer server;
        std::vector<ISound*> s = {server.CreateSound("a", 0), server.CreateSound("b", 0), server.CreateSound("c", 0)};
        ISound* gone = s[size_t(c.release)];
        // The count holds the references beyond the first. From 2, two calls of Release bring it
        // to 1 and 0 and leave the sound listed; the third finds 0, unlinks it and deletes it.
        gone->m_nRefCount = 2;
        g_Deleted = 0;
        gone->Release();
        gone->Release();
        EXPECT_EQ(g_Deleted, 0) << c.name;
        EXPECT_EQ(server.Sounds().size(), 3u) << c.name;
        gone->Release();
        EXPECT_EQ(g_Deleted, 1) << c.name;
        s.erase(s.begin() + c.release);
        EXPECT_EQ(server.Sounds(), s) << c.name;
    }
    FakeServer server;
    ISound* only = server.CreateSound("only", 0);
    server.ReleaseSound(only);
    EXPECT_TRUE(server.Sounds().empty());
    EXPECT_EQ(server.GetFirstSound(), nullptr);
    EXPECT_EQ(server.GetLastSound(), nullptr);
}

TEST(AudioServerBase, PlayListAddsOnceAndRemovesFromAnyPlace)
{
    FakeServer server;
    std::vector<ISound*> s;
    for (const char* n : {"a", "b", "c", "d"})
        s.push_back(server.CreateSound(n, 0));
    for (ISound* x : s)
        EXPECT_TRUE(x->Play(false));
    EXPECT_EQ(server.Playing(), s);
    s[1]->m_PlayStarted = 1;
    // Adding a sound that is already in the list keeps its place and adds no second entry, but it
    // does clear m_PlayStarted.
    server.AddToPlayList(s[1]);
    EXPECT_EQ(s[1]->m_PlayStarted, 0);
    EXPECT_EQ(server.Playing(), s);
    // Each index counts in the list as it is by then: from a b c d, 1 takes b, 0 takes a, 1 takes
    // d and 0 takes c.
    for (int index : {1, 0, 1, 0}) // a middle one, the first, the last, the only one
    {
        ISound* x = server.Playing()[size_t(index)];
        x->m_PlayStarted = 1;
        x->Stop(false);
        EXPECT_FALSE(x->IsPlaying());
        std::vector<ISound*> left = server.Playing();
        EXPECT_EQ(std::find(left.begin(), left.end(), x), left.end());
    }
    EXPECT_TRUE(server.Playing().empty());
    EXPECT_EQ(server.GetLastPlaying(), nullptr);
    // The base frame update takes off sounds their device no longer plays.
    for (ISound* x : s)
        x->Play(false);
    static_cast<FakeSound*>(s[0])->devicePlaying = false;
    static_cast<FakeSound*>(s[2])->devicePlaying = false;
    server.Update3D(0.1f);
    EXPECT_EQ(server.Playing(), (std::vector<ISound*>{s[1], s[3]}));
    // The first and third sounds have already left the play list, so Stop also runs here on sounds
    // that are not in it.
    for (ISound* x : s)
        x->Stop(false);
}

TEST(AudioServerBase, StreamsTakeTheMasterVolumeAndPause)
{
    FakeServer server;
    // A stream may be created without a name, whereas CreateSound returns null for a null name.
    auto* a = static_cast<FakeStream*>(server.CreateAudioStream(nullptr, 0));
    auto* b = static_cast<FakeStream*>(server.CreateAudioStream("music.ogg", 4));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->m_Name.Get(), "music.ogg");
    EXPECT_EQ(b->m_Flags, 4u);
    server.SetMasterVolume(1.7f);
    EXPECT_EQ(server.GetMasterVolume(), 1.0f);
    server.SetMasterVolume(-0.2f);
    EXPECT_EQ(server.GetMasterVolume(), 0.0f);
    server.SetMasterVolume(0.25f);
    // The streams receive the clamped values, 1.7 as 1 and -0.2 as 0. Three entries also show that
    // creating a stream sends no volume.
    EXPECT_EQ(a->volumes, (std::vector<float>{1.0f, 0.0f, 0.25f}));
    EXPECT_EQ(b->volumes, a->volumes);
    b->SetVolume(0.5f, true);
    EXPECT_EQ(b->m_Volume, 0.5f);
    // The stream's own volume stays in m_Volume; what UpdateVolume is given is still the master
    // volume, 0.25.
    EXPECT_EQ(b->volumes.back(), 0.25f);
    server.PauseAllStreams();
    server.ResumeAllStreams();
    EXPECT_EQ(a->paused + b->paused + a->resumed + b->resumed, 4);
    // References, then the release that unlinks.
    b->m_nRefCount = 1;
    b->Release();
    EXPECT_EQ(server.GetLastStream(), b);
    b->Release();
    EXPECT_EQ(server.GetFirstStream(), a);
    EXPECT_EQ(server.GetLastStream(), a);
    a->Release();
    EXPECT_EQ(server.GetFirstStream(), nullptr);
}

TEST(AudioServerBase, ListenerAndFactory)
{
    FakeServer server;
    IAudioListener* first = server.NewListener();
    IAudioListener* second = server.NewListener();
    // Cleared by hand, so that the 1 seen after SetListener can only come from that call.
    first->m_Changed = 0;
    server.SetListener(first);
    EXPECT_EQ(first->m_Current, 1);
    EXPECT_EQ(first->m_Changed, 1);
    first->m_Changed = 0;
    server.SetListener(first); // already current: nothing
    EXPECT_EQ(first->m_Changed, 0);
    server.SetListener(second);
    EXPECT_EQ(first->m_Current, 0);
    EXPECT_EQ(second->m_Current, 1);
    EXPECT_EQ(first->GetDopplerFactor(), 1.0f);
    EXPECT_EQ(first->m_RoomId, -1);
    // Shutdown lets go of the current listener but does not free it: both are still read or
    // destroyed afterwards, by whoever asked for them.
    server.Shutdown();
    EXPECT_EQ(server.GetListener(), nullptr);
    EXPECT_EQ(second->m_Current, 0);
    server.DestroyListener(first);
    server.DestroyListener(second);
    server.DestroyListener(nullptr);

    for (int kind : {3, -1})
        EXPECT_EQ(AudioSystem::CreateAudioServer(kind), nullptr) << kind;
    IAudioServer* ds = AudioSystem::CreateAudioServer(1);
    // dynamic_cast gives null for a null pointer, so this check covers a failed creation as well
    // as a wrong type.
    EXPECT_NE(dynamic_cast<AudioServerDS7*>(ds), nullptr);
    AudioSystem::DestroyAudioServer(ds);
    for (int kind : {0, 2})
    {
        IAudioServer* s = AudioSystem::CreateAudioServer(kind);
        EXPECT_NE(dynamic_cast<AudioServer2*>(s), nullptr) << kind;
        EXPECT_EQ(s->GetDistanceFactor(), 1.0f);
        EXPECT_EQ(s->GetMasterVolume(), 1.0f);
        AudioSystem::DestroyAudioServer(s);
    }
    AudioSystem::DestroyAudioServer(nullptr);
}

TEST(AudioStatics, VariablesAndOverlays)
{
    EXPECT_TRUE(s_hdra.GetBool());
    EXPECT_EQ(s_hdra_velocity.GetFloat(), 0.8f);
    for (const char* name : {"s_draw_audio_server", "s_draw_audio_stream", "s_draw_sound"})
    {
        ConVar* v = ConVar::Find(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_FALSE(v->GetBool()) << name;
    }
    ASSERT_NE(g_SoundBufferSpace.Get(), nullptr);
    EXPECT_EQ(g_SoundBufferSpace->GetCapacity(), 0x1000000u);
    EXPECT_EQ(g_SoundBufferSpace->GetAlign(), 2048u);
    EXPECT_STREQ(g_SoundBufferSpace->GetName(), "SoundBuffer");
    ASSERT_NE(g_Sound2FileImages.Get(), nullptr);
    EXPECT_TRUE(g_Sound2FileImages->Empty());

    FakeServer server;
    server.CreateSound("a", 0)->Play(false);
    server.CreateSound("b", 0);
    server.CreateAudioStream(nullptr, 0);
    DebugOutputDevice device;
    auto* rs = reinterpret_cast<RenderServer*>(uintptr_t(16)); // the overlays only pass it on
    g_AudioServerOverlay->Print(rs, &device);
    EXPECT_EQ(device.GetMessages().Size(), 0u);
    ConVar::Find("s_draw_audio_server")->SetBool(true);
    g_AudioServerOverlay->Print(rs, &device);
    // Switched off again before the checks, because the variable is found by name and outlives
    // this test.
    ConVar::Find("s_draw_audio_server")->SetBool(false);
    std::vector<std::string> lines;
    for (const DebugOutputDevice::Message& m : device.GetMessages())
    {
        EXPECT_EQ(m.tag, "AudioServer");
        EXPECT_EQ(m.color, 0xFF000000u);
        lines.push_back(m.text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Num streams: 1", "Num sounds: 2", "Num sound playing: 1",
                                               "Reverb preset: 0"}));
    server.GetFirstSound()->Stop(false);
}

// Two threads make and release sounds of one server at once: the server lock keeps its lists
// whole.
TEST(AudioServerBase, ListsStayWholeUnderTwoThreads)
{
    FakeServer server;
    // Holds both threads back until the second one exists, so that their rounds overlap instead of
    // running one after the other.
    std::atomic<bool> go{false};
    auto work = [&](const char* name)
    {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i)
        {
            ISound* a = server.CreateSound(name, 0);
            ISound* b = server.CreateSound(name, 0); // a duplicate of a loaded one
            IAudioStream* s = server.CreateAudioStream(nullptr, 0);
            a->Play(false);
            a->Stop(false);
            // The first sound goes while its duplicate lives on, so b must not depend on a. Each
            // thread uses its own name and thus duplicates its own sounds; what the two share is
            // the server's lists.
            a->Release();
            b->Release();
            s->Release();
        }
    };
    std::thread t1(work, "one.wav"), t2(work, "two.wav");
    go = true;
    t1.join();
    t2.join();
    // Sounds and Playing walk the links without taking a lock themselves, so they may run only
    // after both joins. By then 8000 sounds and 4000 streams have passed through the lists.
    EXPECT_TRUE(server.Sounds().empty());
    EXPECT_TRUE(server.Playing().empty());
    EXPECT_EQ(server.GetFirstStream(), nullptr);
}

} // namespace
} // namespace Vesk
