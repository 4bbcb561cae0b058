// The audio layer's voice graph, mixed headless on the stepped clock and compared with samples
// computed here: volume, matrices, ratios, loops, callbacks, operation sets, flush, submixes,
// the low-pass filter, the reverb's tail and the WAV file of the memory output.
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/Reverb.h"
#include "Platform/audio/WaveWriter.h"
#include "Platform/audio/X3DAudio.h"
#include "Platform/audio/XAudio2.h"
#include "Platform/os/Os.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Vesk::audio
{
namespace
{

// Mixes small voice graphs headless and compares the captured samples with values worked out here,
// mostly with exact float equality. The Graph fixture makes an engine; most of its tests call
// Master first, since Step, Channel and the pass length need the output it fetches, then queue
// 16-bit buffers on voices from Source and advance the mixer pass by pass. Recorder turns voice
// callbacks into a string of letters so that their order can be compared at once. The last tests
// use no fixture and check the 3D handle, the reverb presets and the opening of the real device in
// a child process.
struct Recorder final : IXAudio2VoiceCallback
{
    struct Entry
    {
        char kind; // 'S' start, 'E' end, 'L' loop end, 'X' stream end
        void* context;
    };
    void OnVoiceProcessingPassStart(uint32_t) override {}
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override { Add('X', nullptr); }
    void OnBufferStart(void* c) override { Add('S', c); }
    void OnBufferEnd(void* c) override { Add('E', c); }
    void OnLoopEnd(void* c) override { Add('L', c); }
    void OnVoiceError(void*, HRESULT) override { Add('!', nullptr); }
    // Runs on the audio thread while the test's own thread may read, hence the lock. thread keeps
    // the id of the latest caller.
    void Add(char k, void* c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back({k, c});
        thread = os::GetCurrentThreadId();
    }
    std::string Kinds()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string s;
        for (const Entry& e : entries)
            s += e.kind;
        return s;
    }
    std::mutex mutex;
    std::vector<Entry> entries;
    uint32_t thread = 0;
};

void* Ctx(intptr_t n)
{
    return reinterpret_cast<void*>(n);
}

class Graph : public ::testing::Test
{
protected:
    // The two switches belong to no engine and would outlast the test, so TearDown puts them back;
    // the device test at the end needs audio that is not forced headless. They are set before the
    // engine exists.
    void SetUp() override
    {
        SetForceHeadlessAudio(true);
        SetHeadlessClock(HeadlessClock::Stepped);
        ASSERT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                                   reinterpret_cast<void**>(&engine)),
                  S_OK);
        ASSERT_EQ(engine->Initialize(0, XAUDIO2_ANY_PROCESSOR), S_OK);
    }
    void TearDown() override
    {
        // A failed assertion in SetUp still leads here, possibly before there is an engine. The
        // mastering voice made by Master is not destroyed on its own but left to the engine's
        // release.
        if (engine != nullptr)
            engine->Release();
        SetHeadlessClock(HeadlessClock::RealTime);
        SetForceHeadlessAudio(false);
    }

    void Master(uint32_t channels)
    {
        ASSERT_EQ(engine->CreateMasteringVoice(&master, channels, 44100, 0, 0, nullptr), S_OK);
        out = GetHeadlessOutput(engine);
        ASSERT_NE(out, nullptr);
        // Channel reads the captured samples, so capture has to be on before the first Step. One
        // pass is 44100 / 100 = 441 frames.
        out->SetCapture(true);
        pass = out->GetPassFrames();
        ASSERT_EQ(pass, 441u);
    }

    IXAudio2SourceVoice* Source(uint32_t channels, uint32_t flags = 0, IXAudio2VoiceCallback* cb = nullptr,
                                const XAUDIO2_VOICE_SENDS* sends = nullptr, uint16_t bits = 16)
    {
        // The maximum ratio of 4 is the limit the resampling test runs into, and null sends lead
        // to the mastering voice. EXPECT is used because ASSERT needs a function returning void.
        const WAVEFORMATEX f = MakePcmFormat(uint16_t(channels), 44100, bits);
        IXAudio2SourceVoice* v = nullptr;
        EXPECT_EQ(engine->CreateSourceVoice(&v, &f, flags, 4.0f, cb, sends, nullptr), S_OK);
        return v;
    }

    static XAUDIO2_BUFFER Buffer(const std::vector<int16_t>& samples, void* context = nullptr)
    {
        // The record points into the vector without copying it, so the vector must live until the
        // voice has finished with it; a temporary would leave the pointer dangling. The fields
        // left at zero mean the whole data, played once.
        XAUDIO2_BUFFER b{};
        b.AudioBytes = uint32_t(samples.size() * 2);
        b.pAudioData = reinterpret_cast<const uint8_t*>(samples.data());
        b.pContext = context;
        return b;
    }

    // The captured channel c.
    std::vector<float> Channel(uint32_t c, uint32_t channels)
    {
        // Captured samples are interleaved: with two channels they run left, right, left, right,
        // so channel 1 is found at 1, 3, 5 and on.
        const std::vector<float> all = out->GetCaptured();
        std::vector<float> v;
        for (size_t i = c; i < all.size(); i += channels)
            v.push_back(all[i]);
        return v;
    }

    IXAudio2* engine = nullptr;
    IXAudio2MasteringVoice* master = nullptr;
    HeadlessOutput* out = nullptr;
    uint32_t pass = 0;
};

std::vector<int16_t> Ramp(size_t n, int16_t step = 37)
{
    // Values climb by step and wrap to stay within -15000 and 14999: with step 37 they start
    // -15000, -14963, -14926. Neighbours differ, so a read one frame off shows as a mismatch.
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = int16_t((int32_t(i) * step) % 30000 - 15000);
    return s;
}

float F(int16_t v)
{
    // The scale is a power of two, so the conversion is exact: 8000 becomes 0.244140625 and -32768
    // becomes -1.
    return float(v) * (1.0f / 32768.0f);
}

TEST_F(Graph, VolumeAndMatrixScaleEachChannel)
{
    Master(2);
    const std::vector<int16_t> s = Ramp(pass * 2);
    IXAudio2SourceVoice* v = Source(1);
    const XAUDIO2_BUFFER b = Buffer(s);
    ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
    const float levels[2] = {0.25f, 0.75f};
    ASSERT_EQ(v->SetOutputMatrix(master, 1, 2, levels, 0), S_OK);
    ASSERT_EQ(v->SetVolume(0.5f, 0), S_OK);
    ASSERT_EQ(v->Start(0, 0), S_OK);
    out->Step(2);
    const std::vector<float> left = Channel(0, 2), right = Channel(1, 2);
    ASSERT_EQ(left.size(), s.size());
    for (size_t i = 0; i < s.size(); ++i)
    {
        // Volume and levels are short binary fractions, so 0.5 * 0.25 = 0.125 and 0.5 * 0.75 =
        // 0.375 times a 16-bit sample stays exact and needs no tolerance.
        ASSERT_EQ(left[i], (0.5f * 0.25f) * F(s[i])) << i;
        ASSERT_EQ(right[i], (0.5f * 0.75f) * F(s[i])) << i;
    }
    // A mono voice goes to both channels at full level by default.
    float m[2];
    IXAudio2SourceVoice* w = Source(1);
    w->GetOutputMatrix(master, 1, 2, m);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[1], 1.0f);
    w->DestroyVoice();
    v->DestroyVoice();
}

TEST_F(Graph, RatiosResampleByLinearInterpolation)
{
    Master(1);
    // At the clamped ratio of 4 one pass consumes 441 * 4 = 1764 frames, exactly what the ramp
    // holds.
    const std::vector<int16_t> s = Ramp(pass * 4, 91);
    struct Case
    {
        float ratio;
        float expectedRatio;
    };
    for (const Case c : {Case{2.0f, 2.0f}, Case{0.5f, 0.5f}, Case{9.0f, 4.0f}})
    {
        out->ClearCaptured();
        IXAudio2SourceVoice* v = Source(1);
        const XAUDIO2_BUFFER b = Buffer(s);
        ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
        ASSERT_EQ(v->SetFrequencyRatio(c.ratio, 0), S_OK);
        float got = 0.0f;
        v->GetFrequencyRatio(&got);
        EXPECT_EQ(got, c.expectedRatio); // clamped to the voice's maximum of 4
        ASSERT_EQ(v->Start(0, 0), S_OK);
        out->Step(1);
        const std::vector<float> o = Channel(0, 1);
        ASSERT_EQ(o.size(), pass);
        for (uint32_t k = 0; k < pass; ++k)
        {
            float expect;
            if (c.expectedRatio >= 1.0f)
            {
                // Whole ratios land on source frames: at ratio 2 output frame 100 is s[200].
                expect = F(s[size_t(k * uint32_t(c.expectedRatio))]);
            }
            else
            {
                // At ratio 0.5 even output frames fall on a source frame and odd ones midway:
                // frame 3 lies between s[1] and s[2].
                const float a = F(s[k / 2]), bb = F(s[k / 2 + 1]);
                expect = (k & 1) ? a + (bb - a) * 0.5f : a + (bb - a) * 0.0f;
            }
            ASSERT_EQ(o[k], expect) << "ratio " << c.ratio << " frame " << k;
        }
        XAUDIO2_VOICE_STATE st{};
        v->GetState(&st);
        // The count holds whole frames: 441 * 0.5 = 220.5 is reported as 220.
        EXPECT_EQ(st.SamplesPlayed, uint64_t(double(pass) * c.expectedRatio));
        v->DestroyVoice();
    }
}

TEST_F(Graph, HalfRatioInterpolatesIntoTheNextBuffer)
{
    Master(1);
    // Three frames at ratio 0.5 fill output frames 0 to 5. Frame 4 is the last of them, 3000, and
    // frame 5 must look ahead into the next buffer: halfway from 3000 to -15000 is -6000. Taking
    // silence as the neighbour would give 1500.
    const std::vector<int16_t> a = {1000, 2000, 3000}, b = Ramp(pass, 5);
    IXAudio2SourceVoice* v = Source(1);
    const XAUDIO2_BUFFER ba = Buffer(a), bb = Buffer(b);
    ASSERT_EQ(v->SubmitSourceBuffer(&ba), S_OK);
    ASSERT_EQ(v->SubmitSourceBuffer(&bb), S_OK);
    ASSERT_EQ(v->SetFrequencyRatio(0.5f, 0), S_OK);
    ASSERT_EQ(v->Start(0, 0), S_OK);
    out->Step(1);
    const std::vector<float> o = Channel(0, 1);
    // The frame between the last of the first buffer and the first of the second.
    EXPECT_EQ(o[4], F(3000));
    EXPECT_EQ(o[5], F(3000) + (F(b[0]) - F(3000)) * 0.5f);
    EXPECT_EQ(o[6], F(b[0]));
    v->DestroyVoice();
}

TEST_F(Graph, LoopRegionRepeatsThenPlaysOn)
{
    Master(1);
    std::vector<int16_t> s(40);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(100 * (i + 1));
    Recorder rec;
    IXAudio2SourceVoice* v = Source(1, 0, &rec);
    XAUDIO2_BUFFER b = Buffer(s, Ctx(7));
    // The play region is frames 2 to 31 and the loop frames 10 to 14. LoopCount counts the
    // returns, so the loop part is heard three times: 13 frames up to its end, 2 * 5 repeated,
    // then 17 more, 40 in all.
    b.PlayBegin = 2;
    b.PlayLength = 30;
    b.LoopBegin = 10;
    b.LoopLength = 5;
    b.LoopCount = 2;
    b.Flags = XAUDIO2_END_OF_STREAM;
    ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
    ASSERT_EQ(v->Start(0, 0), S_OK);
    out->Step(1);
    std::vector<int16_t> expect;
    for (int i = 2; i < 15; ++i)
        expect.push_back(s[i]);
    for (int loop = 0; loop < 2; ++loop)
        for (int i = 10; i < 15; ++i)
            expect.push_back(s[i]);
    for (int i = 15; i < 32; ++i)
        expect.push_back(s[i]);
    const std::vector<float> o = Channel(0, 1);
    for (size_t i = 0; i < expect.size(); ++i)
        ASSERT_EQ(o[i], F(expect[i])) << i;
    for (size_t i = expect.size(); i < o.size(); ++i)
        ASSERT_EQ(o[i], 0.0f) << i;
    // One start, a loop end for each of the two returns, then the buffer's end; the final X comes
    // from XAUDIO2_END_OF_STREAM, which also puts SamplesPlayed back to 0.
    EXPECT_EQ(rec.Kinds(), "SLLEX");
    XAUDIO2_VOICE_STATE st{};
    v->GetState(&st);
    EXPECT_EQ(st.BuffersQueued, 0u);
    EXPECT_EQ(st.SamplesPlayed, 0u); // the stream ended
    v->DestroyVoice();
}

TEST_F(Graph, CallbacksComeOnTheAudioThreadInOrderWithContexts)
{
    Master(2);
    // 300 and 1000 samples are 150 and 500 stereo frames. The pass of 441 plays the first buffer
    // to its end and 291 frames of the second, so the first ends and the second starts within one
    // pass.
    const std::vector<int16_t> a(300, 1000), b(1000, 2000);
    Recorder rec;
    IXAudio2SourceVoice* v = Source(2, 0, &rec);
    const XAUDIO2_BUFFER ba = Buffer(a, Ctx(1)), bb = Buffer(b, Ctx(2));
    ASSERT_EQ(v->SubmitSourceBuffer(&ba), S_OK);
    ASSERT_EQ(v->SubmitSourceBuffer(&bb), S_OK);
    XAUDIO2_VOICE_STATE st{};
    v->GetState(&st);
    EXPECT_EQ(st.BuffersQueued, 2u);
    EXPECT_EQ(st.pCurrentBufferContext, Ctx(1));
    ASSERT_EQ(v->Start(0, 0), S_OK);
    out->Step(1); // 150 + 150 frames of stereo, then 141 of the second
    EXPECT_EQ(rec.Kinds(), "SES");
    ASSERT_EQ(rec.entries.size(), 3u);
    EXPECT_EQ(rec.entries[0].context, Ctx(1));
    EXPECT_EQ(rec.entries[1].context, Ctx(1));
    EXPECT_EQ(rec.entries[2].context, Ctx(2));
    EXPECT_NE(rec.thread, os::GetCurrentThreadId());
    v->GetState(&st);
    EXPECT_EQ(st.SamplesPlayed, pass);
    EXPECT_EQ(st.BuffersQueued, 1u);
    EXPECT_EQ(st.pCurrentBufferContext, Ctx(2));
    v->DestroyVoice();
}

TEST_F(Graph, DeferredChangesActAtTheirCommit)
{
    Master(1);
    // Four passes of data for the three that play, so the silence at the end comes from Stop and
    // not from running dry.
    const std::vector<int16_t> s(pass * 4, 8000);
    IXAudio2SourceVoice* v = Source(1);
    const XAUDIO2_BUFFER b = Buffer(s);
    ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
    // Start and volume wait in different sets, so each commit can be told apart by the peak it
    // leaves: 0, then full level, then a quarter.
    ASSERT_EQ(v->Start(0, 5), S_OK);
    ASSERT_EQ(v->SetVolume(0.25f, 6), S_OK);
    out->Step(1);
    EXPECT_EQ(out->GetPeak(), 0.0f); // nothing committed yet
    ASSERT_EQ(engine->CommitChanges(5), S_OK);
    out->Step(1);
    EXPECT_EQ(out->GetPeak(), F(8000)); // started, volume of set 6 still waiting
    // The peak is a maximum over passes; kept, the full level of the last pass would hide the
    // quieter one that follows.
    out->ResetPeak();
    ASSERT_EQ(engine->CommitChanges(XAUDIO2_COMMIT_ALL), S_OK);
    out->Step(1);
    EXPECT_EQ(out->GetPeak(), 0.25f * F(8000));
    // Stop deferred, then at once.
    ASSERT_EQ(v->Stop(0, 9), S_OK);
    out->ResetPeak();
    out->Step(1);
    EXPECT_GT(out->GetPeak(), 0.0f);
    ASSERT_EQ(engine->CommitChanges(9), S_OK);
    out->ResetPeak();
    out->Step(1);
    EXPECT_EQ(out->GetPeak(), 0.0f);
    v->DestroyVoice();
}

TEST_F(Graph, FlushDropsQueuedBuffersAndReportsTheirEnds)
{
    Master(1);
    const std::vector<int16_t> s(pass * 3, 500);
    Recorder rec;
    IXAudio2SourceVoice* v = Source(1, 0, &rec);
    const XAUDIO2_BUFFER a = Buffer(s, Ctx(1)), b = Buffer(s, Ctx(2)), c = Buffer(s, Ctx(3));
    // Running: the playing buffer stays.
    ASSERT_EQ(v->SubmitSourceBuffer(&a), S_OK);
    ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
    ASSERT_EQ(v->Start(0, 0), S_OK);
    out->Step(1);
    ASSERT_EQ(v->FlushSourceBuffers(), S_OK);
    XAUDIO2_VOICE_STATE st{};
    v->GetState(&st);
    EXPECT_EQ(st.BuffersQueued, 1u);
    EXPECT_EQ(rec.Kinds(), "S"); // the end of the dropped buffer follows the next pass
    out->Step(1);
    EXPECT_EQ(rec.Kinds(), "SE");
    EXPECT_EQ(rec.entries[1].context, Ctx(2));
    // Stopped: every buffer goes.
    ASSERT_EQ(v->Stop(0, 0), S_OK);
    // The stop counts for the flush without a pass in between, so a, partly played, is dropped
    // together with c.
    ASSERT_EQ(v->SubmitSourceBuffer(&c), S_OK);
    ASSERT_EQ(v->FlushSourceBuffers(), S_OK);
    v->GetState(&st);
    EXPECT_EQ(st.BuffersQueued, 0u);
    out->Step(1);
    // c never began to play, so it gets an end without a start: one S stands against three ends,
    // in the order b, a, c.
    EXPECT_EQ(rec.Kinds(), "SEEE");
    EXPECT_EQ(rec.entries[2].context, Ctx(1));
    EXPECT_EQ(rec.entries[3].context, Ctx(3));
    v->DestroyVoice();
}

TEST_F(Graph, DestroyedVoiceGetsNoLateCallbacks)
{
    Master(1);
    const std::vector<int16_t> s(pass, 500);
    // On the heap so that it can be deleted before the engine runs on; a late callback would then
    // touch freed memory.
    auto* rec = new Recorder;
    IXAudio2SourceVoice* v = Source(1, 0, rec);
    const XAUDIO2_BUFFER b = Buffer(s, Ctx(4));
    ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
    ASSERT_EQ(v->FlushSourceBuffers(), S_OK); // an end waits for the next pass
    ASSERT_EQ(v->SetVolume(0.5f, 7), S_OK);   // a change waits for its commit
    v->DestroyVoice();
    delete rec;
    ASSERT_EQ(engine->CommitChanges(7), S_OK);
    out->Step(2); // a call into the deleted recorder or voice would be caught by the sanitizer
}

TEST_F(Graph, SubmixSendsThroughItsOwnMatrixAndVolume)
{
    Master(2);
    IXAudio2SubmixVoice* sub = nullptr;
    ASSERT_EQ(engine->CreateSubmixVoice(&sub, 1, 44100, 0, 0, nullptr, nullptr), S_OK);
    const XAUDIO2_SEND_DESCRIPTOR d[2] = {{0, master}, {0, sub}};
    const XAUDIO2_VOICE_SENDS sends{2, d};
    const std::vector<int16_t> s = Ramp(pass, 13);
    IXAudio2SourceVoice* v = Source(1, 0, nullptr, &sends);
    const XAUDIO2_BUFFER b = Buffer(s);
    ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
    const float direct[2] = {0.5f, 0.0f};
    const float toSub[1] = {0.75f};
    const float subOut[2] = {0.0f, 0.5f};
    ASSERT_EQ(v->SetOutputMatrix(master, 1, 2, direct, 0), S_OK);
    ASSERT_EQ(v->SetOutputMatrix(sub, 1, 1, toSub, 0), S_OK);
    EXPECT_EQ(v->SetOutputMatrix(nullptr, 1, 2, direct, 0), E_INVALIDARG); // two sends: name one
    ASSERT_EQ(sub->SetOutputMatrix(nullptr, 1, 2, subOut, 0), S_OK);
    ASSERT_EQ(sub->SetVolume(0.5f, 0), S_OK);
    ASSERT_EQ(v->Start(0, 0), S_OK);
    out->Step(1);
    const std::vector<float> left = Channel(0, 2), right = Channel(1, 2);
    for (uint32_t i = 0; i < pass; ++i)
    {
        ASSERT_EQ(left[i], 0.5f * F(s[i])) << i;
        // The right side passes three factors: 0.75 into the submix, its volume 0.5 and 0.5 out of
        // it, 0.1875 in all.
        ASSERT_EQ(right[i], (0.5f * 0.5f) * (0.75f * F(s[i]))) << i;
    }
    // A voice that others send to is kept.
    sub->DestroyVoice();
    // With v gone nothing sends to the submix any more, so the second call can remove it.
    v->DestroyVoice();
    sub->DestroyVoice();
}

TEST_F(Graph, LowPassFilterFollowsItsRecurrence)
{
    Master(1);
    std::vector<int16_t> s(pass);
    for (uint32_t i = 0; i < pass; ++i)
        s[i] = (i & 1) ? 12000 : -12000; // the highest frequency there is
    IXAudio2SourceVoice* plain = Source(1);
    const XAUDIO2_FILTER_PARAMETERS fp{LowPassFilter, 0.2f, 1.0f};
    EXPECT_EQ(plain->SetFilterParameters(&fp, 0), XAUDIO2_E_INVALID_CALL);
    IXAudio2SourceVoice* v = Source(1, XAUDIO2_VOICE_USEFILTER);
    const XAUDIO2_FILTER_PARAMETERS bad{LowPassFilter, 1.5f, 1.0f};
    EXPECT_EQ(v->SetFilterParameters(&bad, 0), E_INVALIDARG);
    ASSERT_EQ(v->SetFilterParameters(&fp, 0), S_OK);
    const XAUDIO2_BUFFER b = Buffer(s);
    ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
    ASSERT_EQ(v->Start(0, 0), S_OK);
    out->Step(1);
    const std::vector<float> o = Channel(0, 1);
    float low = 0.0f, band = 0.0f, peak = 0.0f;
    for (uint32_t i = 0; i < pass; ++i)
    {
        // The order matters: low takes the band of the frame before, so the first output is 0 and
        // the input reaches it one frame later. Frame 0 leaves band at 0.2 * -0.3662 = -0.0732,
        // and frame 1 puts out 0.2 of that, -0.0146.
        low += 0.2f * band;
        const float high = F(s[i]) - low - 1.0f * band;
        band += 0.2f * high;
        ASSERT_EQ(o[i], low) << i;
        if (i > pass / 2)
            peak = std::max(peak, std::fabs(o[i]));
    }
    EXPECT_LT(peak, 0.05f * F(12000)); // the alternating signal is all but gone
    plain->DestroyVoice();
    v->DestroyVoice();
}

// Decay time from the energy decay curve of an impulse response (fit from -5 to -35 dB).
double MeasureDecay(const std::vector<float>& x, double rate)
{
    // energy[i] is the energy from sample i to the end, summed from the back, which falls smoothly
    // where the squared samples jump about. The extra last entry stays 0 so that i + 1 is always
    // in range.
    std::vector<double> energy(x.size() + 1, 0.0);
    for (size_t i = x.size(); i-- > 0;)
        energy[i] = energy[i + 1] + double(x[i]) * x[i];
    const double total = energy[0];
    double t5 = -1.0, t35 = -1.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double db = 10.0 * std::log10(energy[i] / total + 1e-30);
        if (t5 < 0.0 && db <= -5.0)
            t5 = double(i) / rate;
        if (t35 < 0.0 && db <= -35.0)
        {
            t35 = double(i) / rate;
            break;
        }
    }
    // The 30 dB between the two marks are stretched to 60: marks at 0.05 s and 0.35 s give 0.3 * 2
    // = 0.6 s. A mark that is never reached gives -1, which fails the caller's check.
    return t35 > t5 && t5 >= 0.0 ? (t35 - t5) * 60.0 / 30.0 : -1.0;
}

TEST_F(Graph, ReverbTailLastsItsDecayTime)
{
    Master(1);
    for (float decay : {0.6f, 2.0f})
    {
        IUnknown* reverb = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_AudioReverb, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&reverb)),
                  S_OK);
        const XAUDIO2_EFFECT_DESCRIPTOR fx{reverb, true, 1};
        const XAUDIO2_EFFECT_CHAIN chain{1, &fx};
        IXAudio2SubmixVoice* sub = nullptr;
        ASSERT_EQ(engine->CreateSubmixVoice(&sub, 1, 44100, 0, 0, nullptr, &chain), S_OK);
        XAUDIO2FX_REVERB_PARAMETERS p{};
        ReverbConvertI3DL2ToNative(&g_I3DL2Presets[I3DL2_PRESET_GENERIC], &p);
        p.DecayTime = decay;
        // At -100 dB the early reflections drop out, so the curve measures the tail alone.
        p.ReflectionsGain = -100.0f;
        p.HighEQGain = 8;
        p.LowEQGain = 8;
        p.RoomFilterHF = 0.0f;
        ASSERT_EQ(sub->SetEffectParameters(0, &p, sizeof(p), 0), S_OK);
        XAUDIO2FX_REVERB_PARAMETERS back{};
        ASSERT_EQ(sub->GetEffectParameters(0, &back, sizeof(back)), S_OK);
        EXPECT_EQ(std::memcmp(&back, &p, sizeof(p)), 0);
        XAUDIO2FX_REVERB_PARAMETERS edge = p;
        edge.DecayTime = 0.1f; // the shortest decay there is
        EXPECT_EQ(sub->SetEffectParameters(0, &edge, sizeof(edge), 9), S_OK);
        edge.DecayTime = 0.099f;
        EXPECT_EQ(sub->SetEffectParameters(0, &edge, sizeof(edge), 0), E_INVALIDARG);
        EXPECT_EQ(sub->SetEffectParameters(0, &p, sizeof(p) - 1, 0), E_INVALIDARG);
        EXPECT_EQ(sub->SetEffectParameters(1, &p, sizeof(p), 0), E_INVALIDARG); // one effect only
        EXPECT_EQ(sub->GetEffectParameters(1, &back, sizeof(back)), E_INVALIDARG);
        engine->CommitChanges(9);
        // The commit has just brought in the 0.1 s decay, so the wanted record is set again;
        // without it the tail would be far too short.
        ASSERT_EQ(sub->SetEffectParameters(0, &p, sizeof(p), 0), S_OK);

        const XAUDIO2_SEND_DESCRIPTOR d{0, sub};
        const XAUDIO2_VOICE_SENDS sends{1, &d};
        std::vector<int16_t> impulse(64, 0);
        impulse[0] = 32000;
        IXAudio2SourceVoice* v = Source(1, 0, nullptr, &sends);
        const XAUDIO2_BUFFER b = Buffer(impulse);
        ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
        ASSERT_EQ(v->Start(0, 0), S_OK);
        // Drops what the earlier decay time left behind, so that the capture begins with the pass
        // that plays the impulse.
        out->ClearCaptured();
        // Passes last 10 ms, so this covers twice the decay time and 0.2 s more: 140 passes for
        // 0.6 s and 420 for 2 s. The curve falls to -35 dB well within that.
        out->Step(uint32_t(decay * 100.0f * 2.0f) + 20);
        const double measured = MeasureDecay(Channel(0, 1), 44100.0);
        EXPECT_NEAR(measured, decay, 0.2 * decay) << "decay " << decay;
        // The source goes first because a submix that a voice still sends to is not destroyed; the
        // reverb reference is held until its voice is gone.
        v->DestroyVoice();
        sub->DestroyVoice();
        reverb->Release();
    }
}

// Where the reverb of a stereo input goes for each speaker layout: the low-frequency channel
// gets none, every other channel some.
TEST_F(Graph, ReverbReachesEveryChannelButTheLowFrequencyOne)
{
    Master(8);
    for (uint32_t outputs : {1u, 2u, 3u, 4u, 6u, 8u})
    {
        IUnknown* reverb = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_AudioReverb, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&reverb)),
                  S_OK);
        const XAUDIO2_EFFECT_DESCRIPTOR fx{reverb, true, outputs};
        const XAUDIO2_EFFECT_CHAIN chain{1, &fx};
        IXAudio2SubmixVoice* sub = nullptr;
        ASSERT_EQ(engine->CreateSubmixVoice(&sub, 2, 44100, 0, 0, nullptr, &chain), S_OK);
        // Laid out as matrix[destination * outputs + source]: with 6 outputs, output 2 reaches
        // speaker channel 2 through index 14. Master channels from outputs upward get nothing.
        std::vector<float> identity(size_t(outputs) * 8, 0.0f);
        for (uint32_t c = 0; c < outputs; ++c)
            identity[size_t(c) * outputs + c] = 1.0f;
        ASSERT_EQ(sub->SetOutputMatrix(master, outputs, 8, identity.data(), 0), S_OK);
        const XAUDIO2_SEND_DESCRIPTOR d{0, sub};
        const XAUDIO2_VOICE_SENDS sends{1, &d};
        std::vector<int16_t> impulse(64, 0);
        impulse[0] = impulse[1] = 30000;
        IXAudio2SourceVoice* v = Source(2, 0, nullptr, &sends);
        const XAUDIO2_BUFFER b = Buffer(impulse);
        ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
        ASSERT_EQ(v->Start(0, 0), S_OK);
        out->ClearCaptured();
        out->Step(30);
        const std::vector<float> all = out->GetCaptured();
        for (uint32_t c = 0; c < 8; ++c)
        {
            double energy = 0.0;
            for (size_t i = c; i < all.size(); i += 8)
                energy += double(all[i]) * all[i];
            // Layouts of 6 and 8 channels keep the low-frequency speaker at index 3; in the
            // smaller ones channel 3 is an ordinary speaker or lies beyond the outputs.
            const bool lfe = outputs >= 6 && c == 3;
            EXPECT_EQ(energy > 0.0, c < outputs && !lfe) << outputs << " outputs, channel " << c;
        }
        v->DestroyVoice();
        sub->DestroyVoice();
        reverb->Release();
    }
}

TEST_F(Graph, VoicesRefuseWhatTheyDoNotPlay)
{
    Master(2);
    struct Case
    {
        const char* name;
        WAVEFORMATEX format;
    };
    // Each format starts from a playable one and breaks a single property, so a refusal can only
    // come from that property.
    WAVEFORMATEX xwma = MakePcmFormat(2, 44100, 16);
    xwma.wFormatTag = WAVE_FORMAT_WMAUDIO2;
    WAVEFORMATEX xma2 = MakePcmFormat(2, 44100, 16);
    xma2.wFormatTag = WAVE_FORMAT_XMA2;
    WAVEFORMATEX extensible = MakePcmFormat(2, 44100, 16);
    extensible.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    WAVEFORMATEX misaligned = MakePcmFormat(2, 44100, 16);
    misaligned.nBlockAlign = 3;
    WAVEFORMATEX zeroRate = MakePcmFormat(1, 44100, 16);
    zeroRate.nSamplesPerSec = 0;
    const Case cases[] = {
        {"xWMA", xwma},
        {"XMA2", xma2},
        {"extensible", extensible},
        {"24 bits", MakePcmFormat(2, 44100, 24)},
        {"4 bits", MakePcmFormat(1, 44100, 4)},
        {"3 channels", MakePcmFormat(3, 44100, 16)},
        {"0 channels", MakePcmFormat(0, 44100, 16)},
        {"block align", misaligned},
        {"rate 0", zeroRate},
    };
    for (const Case& c : cases)
    {
        IXAudio2SourceVoice* v = nullptr;
        EXPECT_EQ(engine->CreateSourceVoice(&v, &c.format, 0, 4.0f, nullptr, nullptr, nullptr), E_INVALIDARG)
            << c.name;
        EXPECT_EQ(v, nullptr) << c.name;
    }

    const std::vector<int16_t> s(100, 0);
    IXAudio2SourceVoice* v = Source(1, XAUDIO2_VOICE_NOPITCH);
    EXPECT_EQ(v->SetFrequencyRatio(2.0f, 0), XAUDIO2_E_INVALID_CALL);
    struct BufferCase
    {
        const char* name;
        uint32_t playBegin, playLength, loopBegin, loopLength, loopCount;
        HRESULT result;
    };
    // The data holds 100 frames. Play begin 50 with length 51 would end at 101; a loop of 60 from
    // 10 would end at 70, past a play end of 50. A loop may begin before the play region but must
    // end after play begin, so one ending at 50 with play begin 50 is refused.
    const BufferCase buffers[] = {
        {"whole", 0, 0, 0, 0, 0, S_OK},
        {"play begin at the end", 100, 0, 0, 0, 0, E_INVALIDARG},
        {"play past the end", 50, 51, 0, 0, 0, E_INVALIDARG},
        {"loop fields without loop", 0, 0, 5, 0, 0, E_INVALIDARG},
        {"loop before play begin", 50, 50, 0, 100, XAUDIO2_LOOP_INFINITE, S_OK},
        {"loop past play end", 0, 50, 10, 60, 1, E_INVALIDARG},
        {"loop ends before play begin", 50, 0, 0, 50, 1, E_INVALIDARG},
        {"loop count 255 endless", 0, 0, 0, 0, 255, S_OK},
        {"loop count 254", 0, 0, 0, 0, 254, S_OK},
    };
    for (const BufferCase& c : buffers)
    {
        XAUDIO2_BUFFER b = Buffer(s);
        b.PlayBegin = c.playBegin;
        b.PlayLength = c.playLength;
        b.LoopBegin = c.loopBegin;
        b.LoopLength = c.loopLength;
        b.LoopCount = c.loopCount;
        EXPECT_EQ(v->SubmitSourceBuffer(&b), c.result) << c.name;
    }
    const XAUDIO2_BUFFER b = Buffer(s);
    const uint32_t table[1] = {200};
    const XAUDIO2_BUFFER_WMA wma{table, 1};
    EXPECT_EQ(v->SubmitSourceBuffer(&b, &wma), E_INVALIDARG);
    v->DestroyVoice();
}

TEST_F(Graph, MasteringVoiceAndDevices)
{
    uint32_t count = 0;
    ASSERT_EQ(engine->GetDeviceCount(&count), S_OK);
    // Headless offers a single device, so index 1 is the first refused one, here and for the
    // mastering voice below.
    ASSERT_EQ(count, 1u);
    XAUDIO2_DEVICE_DETAILS details{};
    ASSERT_EQ(engine->GetDeviceDetails(0, &details), S_OK);
    EXPECT_GT(details.OutputFormat.Format.nChannels, 1);
    EXPECT_EQ(engine->GetDeviceDetails(1, &details), E_INVALIDARG);
    IXAudio2MasteringVoice* m = nullptr;
    EXPECT_EQ(engine->CreateMasteringVoice(&m, 9, 44100, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(engine->CreateMasteringVoice(&m, 2, 44100, 0, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(engine->CreateMasteringVoice(&m, 2, 44100, 0, 0xFFFFFFFFu, nullptr), E_INVALIDARG);
    // The smallest and the largest channel count. The second round works only because the first
    // has destroyed its mastering voice, as an engine takes one at a time.
    for (uint32_t channels : {1u, 8u})
    {
        ASSERT_EQ(engine->CreateMasteringVoice(&m, channels, 48000, 0, 0, nullptr), S_OK) << channels;
        IXAudio2MasteringVoice* second = nullptr;
        EXPECT_EQ(engine->CreateMasteringVoice(&second, 2, 48000, 0, 0, nullptr), XAUDIO2_E_INVALID_CALL);
        HeadlessOutput* o = GetHeadlessOutput(engine);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->GetChannels(), channels);
        EXPECT_EQ(o->GetPassFrames(), 480u);
        o->Step(3);
        EXPECT_EQ(o->GetFramesMixed(), 3u * 480u);
        m->DestroyVoice();
        EXPECT_EQ(GetHeadlessOutput(engine), nullptr);
    }
    IXAudio2* other = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_XAudio2_Debug, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                               reinterpret_cast<void**>(&other)),
              REGDB_E_CLASSNOTREG);
    IUnknown* reverb = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_AudioReverb, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                               reinterpret_cast<void**>(&reverb)),
              E_NOINTERFACE);
}

TEST_F(Graph, StoppedEngineMixesNothing)
{
    Master(1);
    const std::vector<int16_t> s(pass * 4, 700);
    IXAudio2SourceVoice* v = Source(1);
    const XAUDIO2_BUFFER b = Buffer(s);
    ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
    ASSERT_EQ(v->Start(0, 0), S_OK);
    engine->StopEngine();
    out->Step(2);
    // Counted in frames and not by level: a stopped engine runs no pass at all, where silent
    // passes would still add 882.
    EXPECT_EQ(out->GetFramesMixed(), 0u);
    ASSERT_EQ(engine->StartEngine(), S_OK);
    out->Step(1);
    EXPECT_EQ(out->GetFramesMixed(), pass);
    v->DestroyVoice();
}

// What sox reports for a WAV file the memory output wrote: a 441 Hz sine of peak 0.5.
TEST_F(Graph, WrittenWavMeasuresAsMixed)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    Master(2);
    std::vector<int16_t> s(44100);
    // 441 Hz at 44100 Hz repeats every 100 frames, so the second holds 441 whole periods, and
    // 16384 / 32768 sets the peak at 0.5.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(std::lround(16384.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * double(i) / 44100.0)));
    IXAudio2SourceVoice* v = Source(1);
    const XAUDIO2_BUFFER b = Buffer(s);
    ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
    ASSERT_EQ(v->Start(0, 0), S_OK);
    out->Step(100);
    const std::filesystem::path dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "audio";
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "sine.wav").string();
    ASSERT_TRUE(out->WriteWav(wav.c_str()));
    // One channel of the two (sox's frequency estimate takes the channels as one signal).
    const std::string command = "sox \"" + wav + "\" -n remix 1 stat 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char line[256];
    while (std::fgets(line, sizeof(line), pipe) != nullptr)
        report += line;
    pclose(pipe);
    auto field = [&](const char* name)
    {
        // Finds the label and reads the number after the next colon. The labels must match the
        // report letter for letter, inner spaces included; a missing one fails here and gives -1.
        const size_t at = report.find(name);
        EXPECT_NE(at, std::string::npos) << name << " in " << report;
        return at == std::string::npos ? -1.0 : std::atof(report.c_str() + report.find(':', at) + 1);
    };
    EXPECT_EQ(field("Samples read"), 44100.0);
    EXPECT_NEAR(field("Length (seconds)"), 1.0, 1e-6);
    EXPECT_NEAR(field("Maximum amplitude"), 0.5, 0.001);
    EXPECT_NEAR(field("Minimum amplitude"), -0.5, 0.001);
    EXPECT_NEAR(field("RMS     amplitude"), 0.5 / std::sqrt(2.0), 0.001);
    EXPECT_NEAR(field("Rough   frequency"), 441.0, 5.0);
    v->DestroyVoice();
}

TEST(X3DAudioInstance, HandleHoldsMaskSpeedAndSpeakers)
{
    X3DAUDIO_HANDLE h;
    ASSERT_EQ(X3DAudioInitialize(0x3F, 3435.0f, h), S_OK);
    // X3DAudioCalculate reads these same places: the mask at byte 0 and the speed of sound at byte
    // 4. Byte 8 holds the number of speakers, 6 for the six bits of 0x3F.
    EXPECT_EQ(ReadLE32(h), 0x3Fu);
    float speed;
    std::memcpy(&speed, h + 4, 4);
    EXPECT_EQ(speed, 3435.0f);
    EXPECT_EQ(ReadLE32(h + 8), 6u);
    EXPECT_EQ(X3DAudioInitialize(0, 343.5f, h), E_INVALIDARG);
    EXPECT_EQ(X3DAudioInitialize(0x3, 0.0f, h), E_INVALIDARG);
}

TEST(ReverbPresets, EveryPresetConvertsIntoTheNativeRanges)
{
    for (uint32_t i = 0; i < I3DL2_PRESET_COUNT; ++i)
    {
        const XAUDIO2FX_REVERB_I3DL2_PARAMETERS& p = g_I3DL2Presets[i];
        EXPECT_TRUE(p.Room >= -10000 && p.Room <= 0 && p.RoomHF >= -10000 && p.RoomHF <= 0) << i;
        EXPECT_TRUE(p.DecayTime >= 0.1f && p.DecayTime <= 20.0f && p.DecayHFRatio >= 0.1f && p.DecayHFRatio <= 2.0f)
            << i;
        EXPECT_TRUE(p.Reflections >= -10000 && p.Reflections <= 1000 && p.Reverb >= -10000 && p.Reverb <= 2000)
            << i;
        EXPECT_TRUE(p.ReflectionsDelay >= 0.0f && p.ReflectionsDelay <= 0.3f && p.ReverbDelay >= 0.0f &&
                    p.ReverbDelay <= 0.1f)
            << i;
        XAUDIO2FX_REVERB_PARAMETERS n{};
        ReverbConvertI3DL2ToNative(&p, &n);
        EXPECT_TRUE(IsValidReverbParameters(n)) << i;
    }
    // The conversion's arithmetic on one record.
    XAUDIO2FX_REVERB_I3DL2_PARAMETERS p{100.0f, -1000, -2500, 0.0f, 1.5f, 0.5f, -3000, 0.02f,
                                        500, 0.2f, 60.0f, 80.0f, 3000.0f};
    XAUDIO2FX_REVERB_PARAMETERS n{};
    ReverbConvertI3DL2ToNative(&p, &n);
    // Levels come in hundredths of a decibel, so -1000 becomes -10 and 500 becomes 5; delays come
    // in seconds and leave in milliseconds, 0.02 as 20.
    EXPECT_EQ(n.RoomFilterMain, -10.0f);
    EXPECT_EQ(n.RoomFilterHF, -25.0f);
    EXPECT_EQ(n.ReflectionsGain, -30.0f);
    EXPECT_EQ(n.ReverbGain, 5.0f);
    EXPECT_EQ(n.ReflectionsDelay, 20u);
    EXPECT_EQ(n.ReverbDelay, 85); // 200 ms is beyond the native range
    EXPECT_EQ(n.EarlyDiffusion, 9);
    EXPECT_EQ(n.HighEQGain, 4); // half the decay time above the cutoff
    EXPECT_EQ(n.HighEQCutoff, 4);
    EXPECT_EQ(n.RoomFilterFreq, 3000.0f);
    EXPECT_EQ(n.DecayTime, 1.5f);
    EXPECT_EQ(n.Density, 80.0f);
}

// Opening the real device, in a child process with a display and no headless switch: whatever the
// machine has, standard error gets at most one line, the game's own warning, and none of the
// sound library's (a machine without a sound card used to get a screenful of "ALSA lib ..." lines).
TEST(AudioDevice, OpeningTheDeviceWritesAtMostOneWarning)
{
    // The process id keeps test runs side by side from writing to the same file.
    const std::string errFile = (std::filesystem::temp_directory_path() /
                                 ("vesk_audio_device_" + std::to_string(::getpid()) + ".txt"))
                                    .string();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // From here on the child's standard error goes to the file, before any audio code runs, so
        // that the libraries' output is caught too.
        const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::setenv("VESK_HEADLESS", "0", 1);
        ::setenv("DISPLAY", ":99", 1);
        IXAudio2* engine = nullptr;
        // Exit code 3 stands for no engine and 4 for no mastering voice; gtest assertions would be
        // of no use in the child, whose results the parent never sees.
        if (CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                             reinterpret_cast<void**>(&engine)) != S_OK ||
            engine->Initialize(0, XAUDIO2_ANY_PROCESSOR) != S_OK)
            ::_exit(3);
        IXAudio2MasteringVoice* master = nullptr;
        // The parent expects code 0, so the mastering voice has to be made even where there is no
        // sound card.
        const HRESULT made = engine->CreateMasteringVoice(&master, 2, 48000, 0, 0, nullptr);
        if (master != nullptr)
            master->DestroyVoice();
        engine->Release();
        std::fflush(stderr);
        ::_exit(made == S_OK ? 0 : 4); // no exit-time work: only what the device's opening wrote
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::ifstream in(errFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Removed ahead of the assertions, since a failing ASSERT leaves the function at once.
    std::filesystem::remove(errFile);
    // Tells a crash by signal from an ordinary exit; only after the latter is the exit status
    // meaningful.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The message is built only on failure, that is with two lines or more, so both indices exist.
    ASSERT_LE(lines.size(), 1u) << lines[0] << "\n" << lines[1];
    if (!lines.empty())
    {
        EXPECT_EQ(lines[0].rfind("WARNING: the audio device ", 0), 0u) << lines[0];
    }
}

} // namespace
} // namespace Vesk::audio
