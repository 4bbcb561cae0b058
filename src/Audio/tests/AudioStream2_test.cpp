// The streams of the XAudio2-shaped server: block sizes, the ring of records, the prefill heard
// through the stepped output, looping and ending inside a block, markers, the one stream thread
// with many streams, and the files a stream refuses.
#include "Audio/AudioStream2.h"
#include "Audio/StreamDecoder.h"
#include "Server2Fixture.h"
#include "SoundWriters.h"
#include "UI/DebugOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <functional>
#include <thread>

namespace Vesk
{
namespace
{

using test::F;
using test::Pattern;

// Waits for the stream thread (which works on its own) until the condition holds.
bool Eventually(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Stream2Test : public test::Server2Test
{
protected:
    AudioStream2* Open(const std::string& name, uint32_t flags = 0)
    {
        return static_cast<AudioStream2*>(server->CreateAudioStream(name.c_str(), flags));
    }
    // A stereo 16-bit file of frames, its bytes kept in bytes.
    std::string Stereo(const std::string& name, uint32_t frames)
    {
        samples = Pattern(size_t(frames) * 2, 3);
        bytes = test::Bytes(samples);
        return files->Pcm(name, 2, 44100, 16, bytes);
    }
    uint32_t Queued(AudioStream2* s)
    {
        audio::XAUDIO2_VOICE_STATE state{};
        s->GetVoice()->GetState(&state);
        return state.BuffersQueued;
    }
    std::vector<int16_t> samples;
    std::vector<uint8_t> bytes;
};

TEST_F(Stream2Test, BlocksOfThreeSixteenthsOfASecond)
{
    AudioStream2* s = Open(Stereo("music.wav", 88200));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetNotifyBytes(), 33072u);
    EXPECT_EQ(s->GetBufferBytes(), 529152u);
    EXPECT_EQ(s->GetLength(), 2.0f);
    ASSERT_EQ(s->GetNumBuffers(), 16);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(s->GetRecords()[i].pAudioData, s->GetBlock() + 33072 * i);
        EXPECT_EQ(s->GetRecords()[i].AudioBytes, 33072u);
        EXPECT_EQ(s->GetRecords()[i].pContext, &s->GetRecords()[i]);
    }
    EXPECT_EQ(Queued(s), 16u);
    AudioStreamLock lock;
    ASSERT_TRUE(s->Lock(520000, 33072, &lock));
    EXPECT_EQ(lock.Part1, s->GetBlock() + 520000);
    EXPECT_EQ(lock.Bytes1, 9152u);
    EXPECT_EQ(lock.Part2, s->GetBlock());
    EXPECT_EQ(lock.Bytes2, 23920u);
    ASSERT_TRUE(s->Lock(0, 100, &lock));
    EXPECT_EQ(lock.Bytes2, 0u);
    EXPECT_TRUE(AudioStreamBase::IsStreamThreadRunning());
    EXPECT_EQ(AudioStreamBase::GetNumRegisteredStreams(), 1u);
    // A stream with a decoder takes no second file and stays as it was.
    StreamDecoder* decoder = s->GetDecoder();
    EXPECT_FALSE(s->Open("music.wav", 0));
    EXPECT_EQ(s->GetDecoder(), decoder);
    EXPECT_EQ(s->GetBufferBytes(), 529152u);
    s->Release();
    // The last stream ends the thread; the next one starts another.
    EXPECT_FALSE(AudioStreamBase::IsStreamThreadRunning());
    EXPECT_EQ(AudioStreamBase::GetNumRegisteredStreams(), 0u);
    AudioStream2* again = Open("music.wav");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(AudioStreamBase::IsStreamThreadRunning());
    again->Release();
    EXPECT_FALSE(AudioStreamBase::IsStreamThreadRunning());
}

TEST_F(Stream2Test, PlaysAfterThreeTenthsOfSilence)
{
    server->SetMasterVolume(0.5f); // Play applies the master volume with the stream's own
    AudioStream2* s = Open(Stereo("music.wav", 88200));
    ASSERT_NE(s, nullptr);
    s->SetVolume(0.5f, false);
    ASSERT_TRUE(s->Play(false, 0.0f));
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_TRUE(s->Play(false, 0.0f));
    EXPECT_EQ(s->GetWritePosition(), 52920u + 49608u);
    EXPECT_EQ(s->GetPlayedBytes(), -52920);
    out->Step(50); // within what the prefill wrote
    const std::vector<float> all = out->GetCaptured();
    ASSERT_EQ(all.size(), 50u * 441u * 2u);
    for (size_t i = 0; i < 13230 * 2; ++i)
        ASSERT_EQ(all[i], 0.0f) << i;
    for (size_t i = 13230 * 2; i < all.size(); ++i)
        ASSERT_EQ(all[i], 0.25f * F(samples[i - 13230 * 2])) << i;
    uint32_t position = 0;
    ASSERT_TRUE(s->GetCurrentPosition(&position));
    EXPECT_EQ(position, (50u * 441u * 4u) % 529152u);
    out->Step(405); // past the end of the block: 200655 frames
    ASSERT_TRUE(s->GetCurrentPosition(&position));
    EXPECT_EQ(position, (455u * 441u * 4u) % 529152u);
    // Pause and resume.
    EXPECT_TRUE(s->Pause());
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_NE(s->m_Flags & STREAM_PAUSED, 0u);
    EXPECT_TRUE(s->Resume());
    EXPECT_EQ(s->m_Flags & STREAM_PAUSED, 0u);
    EXPECT_FALSE(s->Resume());
    DebugOutputDevice device;
    s->DebugDraw(nullptr, &device);
    ASSERT_EQ(device.GetMessages().Size(), 1u);
    EXPECT_EQ(device.GetMessages()[0].tag, "Stream");
    // The line names the record before the one being played.
    audio::XAUDIO2_VOICE_STATE state{};
    s->GetVoice()->GetState(&state);
    const auto record = static_cast<const audio::XAUDIO2_BUFFER*>(state.pCurrentBufferContext) - s->GetRecords();
    ASSERT_GT(record, 0);
    EXPECT_EQ(device.GetMessages()[0].text.rfind("buf(" + std::to_string(record - 1) + "); ", 0), 0u)
        << device.GetMessages()[0].text;
    EXPECT_TRUE(s->Stop());
    EXPECT_FALSE(s->Pause()); // a stopped stream has nothing to pause
    s->Release();
}

TEST_F(Stream2Test, EndInsideABlockLoopsOrFallsSilent)
{
    const std::string name = Stereo("short.wav", 10000); // 40000 bytes
    for (bool loop : {true, false})
    {
        AudioStream2* s = Open(name);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->Play(loop, 0.0f));
        const uint8_t* block = s->GetBlock() + 52920;
        EXPECT_EQ(std::memcmp(block, bytes.data(), 40000), 0);
        if (loop)
        {
            // The file goes on from its start within the same block.
            EXPECT_EQ(std::memcmp(block + 40000, bytes.data(), 9608), 0);
            EXPECT_EQ(s->GetDecodedPosition(), 9608u);
            EXPECT_FALSE(s->IsEndReached());
        }
        else
        {
            for (uint32_t i = 40000; i < 49608; ++i)
                ASSERT_EQ(block[i], 0) << i;
            EXPECT_TRUE(s->IsEndReached());
        }
        s->Stop();
        s->Release();
    }
}

struct MarkerProbe
{
    int calls = 0;
    bool firstPartWritten = false;
    bool secondPartWaiting = false;
};

TEST_F(Stream2Test, MarkerFiresOnceBetweenTheTwoReads)
{
    const std::string name = Stereo("music.wav", 44100);
    static MarkerProbe probe;
    static const std::vector<uint8_t>* file = nullptr;
    static int32_t marker = 0;
    file = &bytes;
    // A marker inside the prefill's block of 49608 bytes fires there; one behind it waits for
    // the block that reaches it.
    for (int32_t at : {8000, 60000})
    {
        SCOPED_TRACE(at);
        marker = at;
        AudioStream2* s = Open(name);
        ASSERT_NE(s, nullptr);
        probe = MarkerProbe{};
        s->SetMarker(at, [](AudioStreamBase* stream, void* user)
                     {
                         auto* p = static_cast<MarkerProbe*>(user);
                         auto* s2 = static_cast<AudioStream2*>(stream);
                         ++p->calls;
                         p->firstPartWritten = s2->GetDecodedPosition() < uint32_t(marker);
                         if (marker < 49608)
                         {
                             const uint8_t* block = s2->GetBlock() + 52920;
                             p->firstPartWritten = std::memcmp(block, file->data(), size_t(marker)) == 0;
                             p->secondPartWaiting =
                                 std::memcmp(block + marker, file->data() + marker, 64) != 0;
                         }
                         else
                         {
                             p->secondPartWaiting = true;
                         }
                     },
                     &probe);
        ASSERT_TRUE(s->Play(false, 0.0f));
        EXPECT_EQ(probe.calls, at < 49608 ? 1 : 0);
        EXPECT_EQ(std::memcmp(s->GetBlock() + 52920, bytes.data(), 49608), 0);
        EXPECT_EQ(s->GetDecodedPosition(), 49608u);
        out->Step(60);
        EXPECT_TRUE(Eventually([&] { return s->GetDecodedPosition() > 49608u; }));
        EXPECT_TRUE(Eventually([&] { return probe.calls == 1; }));
        EXPECT_TRUE(probe.firstPartWritten);
        EXPECT_TRUE(probe.secondPartWaiting);
        // Further blocks lie past the marker.
        out->Step(60);
        EXPECT_TRUE(Eventually([&] { return s->GetDecodedPosition() > 49608u + 2 * 33072u; }));
        EXPECT_EQ(probe.calls, 1);
        s->Stop();
        s->Release();
    }
}

TEST_F(Stream2Test, RefilledRecordsStayOnceInTheQueue)
{
    AudioStream2* s = Open(Stereo("music.wav", 88200));
    ASSERT_TRUE(s->Play(true, 0.0f));
    // Play flushed the ring and queued it again: the ends of the flushed records are not ends of
    // this cycle and queue nothing a second time.
    for (int step = 0; step < 20; ++step)
    {
        out->Step(4);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_LE(Queued(s), 16u) << step;
    }
    EXPECT_TRUE(Eventually([&] { return Queued(s) == 16u; }));
    EXPECT_GT(s->GetDecodedPosition(), 49608u);
    EXPECT_TRUE(s->SetPlayPosition(1.0f));
    EXPECT_EQ(s->GetDecodedPosition(), 44100u * 4u);
    s->Stop();
    s->Release();
}

struct PlayedProbe
{
    std::mutex mutex;
    std::vector<std::pair<int32_t, int64_t>> updates; // played bytes, and what they should be
    uint64_t base = 0;                                 // samples the voice had played at the Play
};

// Steps the output pass by pass; at each record's end it waits for the thread's refill, which
// moves the write position to where the simulation of the refills says.
void PlayInStep(test::Server2Test& t, AudioStream2* s, uint32_t passes, uint32_t& write)
{
    const uint32_t size = s->GetBufferBytes(), notify = s->GetNotifyBytes();
    for (uint32_t pass = 1; pass <= passes; ++pass)
    {
        t.Step(1);
        if (pass * 441 / 8268 > (pass - 1) * 441 / 8268)
        {
            write = (write + std::min(notify, size - write)) % size;
            ASSERT_TRUE(Eventually([&] { return s->GetWritePosition() == write; })) << pass;
        }
    }
}

TEST_F(Stream2Test, PlayedBytesFollowTheCursorRoundTheRingAndAfterAReplay)
{
    AudioStream2* s = Open(Stereo("music.wav", 88200)); // 352800 bytes
    ASSERT_NE(s, nullptr);
    static PlayedProbe probe;
    // With the position -1 the callback comes on every update from the start of the sound on.
    s->SetPositionNotify(-1, [](AudioStreamBase* stream, void* user)
                         {
                             auto* p = static_cast<PlayedProbe*>(user);
                             audio::XAUDIO2_VOICE_STATE state{};
                             static_cast<AudioStream2*>(stream)->GetVoice()->GetState(&state);
                             std::lock_guard<std::mutex> lock(p->mutex);
                             const int64_t played = int64_t(state.SamplesPlayed - p->base) * 4 - 52920;
                             p->updates.push_back({stream->GetPlayedBytes(), played % 352800});
                         },
                         &probe);
    for (int round = 0; round < 2; ++round)
    {
        audio::XAUDIO2_VOICE_STATE state{};
        s->GetVoice()->GetState(&state);
        {
            std::lock_guard<std::mutex> lock(probe.mutex);
            probe.updates.clear();
            probe.base = state.SamplesPlayed;
        }
        ASSERT_TRUE(s->Play(true, 0.0f));
        uint32_t write = 52920 + 49608;
        ASSERT_EQ(s->GetWritePosition(), write);
        PlayInStep(*this, s, round == 0 ? 330 : 120, write); // round the ring of 300 passes, then less
        ASSERT_TRUE(s->Stop());
        std::lock_guard<std::mutex> lock(probe.mutex);
        ASSERT_GT(probe.updates.size(), round == 0 ? 14u : 3u);
        for (const auto& u : probe.updates)
            EXPECT_EQ(u.first, u.second) << "round " << round;
        EXPECT_FLOAT_EQ(s->GetPlayPosition(), float(probe.updates.back().first / 4) / 44100.0f);
    }
    s->Release();
}

TEST_F(Stream2Test, PlayedAgainItStartsWithSilence)
{
    AudioStream2* s = Open(Stereo("music.wav", 88200));
    ASSERT_TRUE(s->Play(false, 0.0f));
    out->Step(60);
    ASSERT_TRUE(s->Stop());
    EXPECT_FALSE(s->IsPlaying());
    out->ClearCaptured();
    ASSERT_TRUE(s->Play(false, 0.5f));
    EXPECT_EQ(s->GetPlayedBytes(), -52920 + 22050 * 4);
    out->Step(40);
    const std::vector<float> all = out->GetCaptured();
    for (size_t i = 0; i < 13230 * 2; ++i)
        ASSERT_EQ(all[i], 0.0f) << i;
    // From the start time on.
    for (size_t i = 13230 * 2; i < all.size(); ++i)
        ASSERT_EQ(all[i], F(samples[22050 * 2 + i - 13230 * 2])) << i;
    s->Stop();
    s->Release();
}

TEST_F(Stream2Test, OggStreamPlaysTheDecodedSamples)
{
    const std::vector<int16_t> tone = databuilder::MakeTone(44100, 2, 44100, 330.0f, 0.5f);
    std::vector<uint8_t> ogg;
    ASSERT_TRUE(databuilder::EncodeOggVorbis(tone.data(), 44100, 2, 44100, 0.3f, ogg));
    files->Write("music.ogg", ogg);
    OggDecoder reference;
    ASSERT_TRUE(reference.Open("music.ogg"));
    std::vector<uint8_t> pcm(49608);
    int32_t read = 0, done = 0;
    while (done < 49608 && reference.Read(pcm.data() + done, 49608 - done, &read) && read > 0)
        done += read;
    reference.Close();
    AudioStream2* s = Open("music.ogg");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->Play(false, 0.0f));
    EXPECT_EQ(std::memcmp(s->GetBlock() + 52920, pcm.data(), size_t(done)), 0);
    s->Stop();
    s->Release();
}

TEST_F(Stream2Test, AHundredStreamsShareTheThread)
{
    std::vector<AudioStream2*> streams;
    for (int i = 0; i < 100; ++i)
    {
        std::vector<uint8_t> data(22050);
        for (size_t k = 0; k < data.size(); ++k)
            data[k] = uint8_t(128 + (int(k + i) % 7) - 3);
        files->Pcm("s" + std::to_string(i) + ".wav", 1, 11025, 8, data);
        AudioStream2* s = Open("s" + std::to_string(i) + ".wav");
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->GetNotifyBytes(), 2067u);
        streams.push_back(s);
    }
    EXPECT_EQ(AudioStreamBase::GetNumRegisteredStreams(), 100u);
    for (int i = 0; i < 100; i += 3)
        ASSERT_TRUE(streams[size_t(i)]->Play(true, 0.0f));
    for (int step = 0; step < 20; ++step)
        out->Step(5);
    for (int i = 0; i < 100; i += 3)
    {
        AudioStream2* s = streams[size_t(i)];
        // Past the prefill's block and a half: the thread refilled it.
        EXPECT_TRUE(Eventually([&] { return s->GetDecodedPosition() > 3100u; })) << i;
    }
    // Closed in another order than opened; the last one ends the thread.
    for (int i = 99; i >= 0; i -= 2)
        streams[size_t(i)]->Release();
    for (int i = 0; i < 100; i += 2)
        streams[size_t(i)]->Release();
    EXPECT_EQ(AudioStreamBase::GetNumRegisteredStreams(), 0u);
    EXPECT_FALSE(AudioStreamBase::IsStreamThreadRunning());
}

TEST_F(Stream2Test, FilesAStreamRefuses)
{
    test::LogCapture log;
    files->Pcm("empty.wav", 2, 44100, 16, {});
    EXPECT_EQ(Open("empty.wav"), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Stream <empty.wav> has no playable PCM data"));
    const std::vector<int16_t> three(3 * 4410, 100);
    std::vector<uint8_t> ogg;
    ASSERT_TRUE(databuilder::EncodeOggVorbis(three.data(), 4410, 3, 44100, 0.2f, ogg));
    files->Write("three.ogg", ogg);
    EXPECT_EQ(Open("three.ogg"), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Stream <three.ogg> has no playable PCM data"));
    EXPECT_EQ(Open("missing.ogg"), nullptr);
    EXPECT_EQ(server->GetFirstStream(), nullptr);
    EXPECT_FALSE(AudioStreamBase::IsStreamThreadRunning());
}

} // namespace
} // namespace Vesk
