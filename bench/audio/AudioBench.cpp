// The audio layer's mixer and the Ogg stream decoder, each timed against a Debian library doing
// the same job in the same benchmark, outputs checked:
// - 256 mono 16-bit voices mixed into 10 ms blocks against SDL2's SDL_MixAudioFormat of the
//   same samples (ratio = SDL time / mixer time; goal 1 or more at ratio 1 and unit volume, 0.5
//   or more resampled with output matrices);
// - OggDecoder reading the demo music from the demo archive against ov_read on a plain copy of
//   the file, as libvorbisfile's example decoder reads (goal 0.95 or more).
#include "Audio/StreamDecoder.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/XAudio2.h"
#include "resvault/resvault.h"

#include "../BenchTiming.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace Vesk::audio;

// Raising this needs smaller samples in VoiceSamples, whose range is chosen so that the sum over
// all voices fits 16 bits.
constexpr uint32_t kVoices = 256;
constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlock = kRate / 100; // frames of one 10 ms block
constexpr uint32_t kSourceFrames = kRate; // one second per voice, looped
// At 441 frames a block, a round is 20 x 441 = 8820 frames, or 200 ms of sound, on either side.
constexpr uint32_t kBlocksPerRound = 20;

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Depends only on the voice number, so each run mixes the same data. Unsigned wrap-around in the
// generator is intended. Voice 0 seeds x with 1; the first step gives 1015568748, whose top byte
// is 60, so its first sample is 60 - 120 = -60.
std::vector<int16_t> VoiceSamples(uint32_t voice)
{
    std::vector<int16_t> s(kSourceFrames);
    uint32_t x = voice * 2654435761u + 1;
    for (int16_t& v : s)
    {
        x = x * 1664525u + 1013904223u;
        // The remainder is 0 to 240, so a sample lies in -120 to 120 and the largest possible sum
        // is 256 x 120 = 30720, under 32767. SDL's saturating add therefore never clips, which the
        // plain integer check in Mix relies on.
        v = int16_t(int32_t((x >> 24) % 241) - 120); // small, so that 256 of them stay inside 16 bits
    }
    return s;
}

// Both sides read the same sample vectors. Each side's first block is compared with a sum computed
// here before anything is timed, so the ratio compares two mixes known to be right at their start.
void Mix(benchmark::State& state, bool resampled)
{
    SetForceHeadlessAudio(true);
    SetHeadlessClock(HeadlessClock::Stepped);
    IXAudio2* engine = nullptr;
    IXAudio2MasteringVoice* master = nullptr;
    if (FAILED(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                                reinterpret_cast<void**>(&engine))) ||
        FAILED(engine->Initialize(0, XAUDIO2_ANY_PROCESSOR)) ||
        FAILED(engine->CreateMasteringVoice(&master, resampled ? 2 : 1, kRate, 0, 0, nullptr)))
    {
        state.SkipWithError("no engine");
        return;
    }
    HeadlessOutput* out = GetHeadlessOutput(engine);
    // The voices are handed pointers into these vectors, so the samples must stay unmoved and
    // alive until the voices are destroyed at the end.
    std::vector<std::vector<int16_t>> samples(kVoices);
    std::vector<IXAudio2SourceVoice*> voices(kVoices);
    const WAVEFORMATEX format = MakePcmFormat(1, kRate, 16);
    for (uint32_t v = 0; v < kVoices; ++v)
    {
        samples[v] = VoiceSamples(v);
        // 4.0 is the highest frequency ratio the voice will accept; the ratios set below stay
        // under 1.33.
        engine->CreateSourceVoice(&voices[v], &format, 0, 4.0f, nullptr, nullptr, nullptr);
        XAUDIO2_BUFFER b{};
        b.AudioBytes = kSourceFrames * 2;
        b.pAudioData = reinterpret_cast<const uint8_t*>(samples[v].data());
        // Looping forever keeps each voice supplied however many iterations the benchmark chooses
        // to run.
        b.LoopCount = XAUDIO2_LOOP_INFINITE;
        voices[v]->SubmitSourceBuffer(&b);
        if (resampled)
        {
            // One input channel to two outputs. Left rises from 0.3 to 0.555 over the voices while
            // right falls from 0.7 to 0.445. The check of the first frame repeats these formulas,
            // so change both together.
            const float levels[2] = {0.3f + 0.001f * float(v), 0.7f - 0.001f * float(v)};
            voices[v]->SetOutputMatrix(master, 1, 2, levels, 0);
            // Ratios run from 1.01 (v % 7 = 0) to about 1.327 (v % 7 = 6). The added 0.01 keeps
            // every voice off exactly 1, so none can be mixed without resampling.
            voices[v]->SetFrequencyRatio(1.0f + 0.37f * float(v % 7) / 7.0f + 0.01f, 0);
        }
        voices[v]->Start(0, 0);
    }
    // The mixer's first block, against the sum computed here.
    out->SetCapture(true);
    out->Step(1);
    // Capture covers the checked block only and is off before the timed steps.
    out->SetCapture(false);
    if (resampled)
    {
        // Every voice starts on its first sample whatever its pitch: the first frame is the sum of
        // those through the output matrices.
        const std::vector<float> got = out->GetCaptured();
        double left = 0.0, right = 0.0;
        for (uint32_t v = 0; v < kVoices; ++v)
        {
            const double s = double(samples[v][0]) / 32768.0;
            left += double(0.3f + 0.001f * float(v)) * s;
            right += double(0.7f - 0.001f * float(v)) * s;
        }
        // Captured samples are interleaved, left then right, so a block holds 882 floats. The size
        // is tested first, before any indexing. The tolerance, about three 16-bit steps, allows
        // for float rounding in the mixer.
        if (got.size() != 2 * kBlock || std::fabs(got[0] - left) > 1e-4 || std::fabs(got[1] - right) > 1e-4)
            state.SkipWithError("the mixer's first resampled frame differs from its voices through the matrices");
    }
    else
    {
        const std::vector<float> got = out->GetCaptured();
        for (uint32_t f = 0; f < kBlock; ++f)
        {
            float sum = 0.0f;
            for (uint32_t v = 0; v < kVoices; ++v)
                sum += float(samples[v][f]) * (1.0f / 32768.0f);
            // Exact comparison is sound here: each term is a whole number of 1/32768 and the sum
            // stays under 1, so float holds every partial sum without rounding, in whatever order
            // the voices are added.
            if (got.size() != kBlock || got[f] != sum)
            {
                state.SkipWithError("the mixer's block differs from the sum of its voices");
                break;
            }
        }
    }
    // SDL's mix of the same samples, block by block, into 16 bits; its first block checked.
    std::vector<int16_t> sdl(kBlock);
    uint32_t sdlPosition = 0;
    auto theirs = [&]
    {
        for (uint32_t block = 0; block < kBlocksPerRound; ++block)
        {
            // SDL_MixAudioFormat adds into its destination, so each block has to start from
            // silence.
            std::memset(sdl.data(), 0, sdl.size() * 2);
            for (uint32_t v = 0; v < kVoices; ++v)
                SDL_MixAudioFormat(reinterpret_cast<Uint8*>(sdl.data()),
                                   reinterpret_cast<const Uint8*>(samples[v].data() + sdlPosition), AUDIO_S16SYS,
                                   kBlock * 2, SDL_MIX_MAXVOLUME);
            // The modulus is 43659, which is 99 blocks: the position goes 0, 441, up to 43218 and
            // back to 0. A read of one block from there never runs past the end of the samples.
            sdlPosition = (sdlPosition + kBlock) % (kSourceFrames - kBlock);
        }
    };
    // An untimed round first; the position is then put back to the start.
    theirs();
    sdlPosition = 0;
    {
        // A round leaves only its last block in the buffer, so the first block is mixed again here
        // for the check.
        std::memset(sdl.data(), 0, sdl.size() * 2);
        for (uint32_t v = 0; v < kVoices; ++v)
            SDL_MixAudioFormat(reinterpret_cast<Uint8*>(sdl.data()), reinterpret_cast<const Uint8*>(samples[v].data()),
                               AUDIO_S16SYS, kBlock * 2, SDL_MIX_MAXVOLUME);
        for (uint32_t f = 0; f < kBlock; ++f)
        {
            int32_t sum = 0;
            for (uint32_t v = 0; v < kVoices; ++v)
                sum += samples[v][f];
            // SDL_MIX_MAXVOLUME leaves samples unscaled, so the match must be exact.
            if (sdl[f] != sum)
            {
                state.SkipWithError("SDL's block differs from the sum of the voices");
                break;
            }
        }
    }
    auto ours = [&] { out->Step(kBlocksPerRound); };
    double tOurs = 0, tTheirs = 0;
    for (auto _ : state)
    {
        const bool oursFirst = (state.iterations() & 1) == 0;
        const auto t0 = std::chrono::steady_clock::now();
        oursFirst ? ours() : theirs();
        const auto t1 = std::chrono::steady_clock::now();
        oursFirst ? theirs() : ours();
        const auto t2 = std::chrono::steady_clock::now();
        // The first interval belongs to whichever side ran first, so the same flag that chose the
        // order must pick the interval.
        tOurs += Seconds(oursFirst ? t1 - t0 : t2 - t1);
        tTheirs += Seconds(oursFirst ? t2 - t1 : t1 - t0);
        benchmark::DoNotOptimize(sdl.data());
    }
    const double blocks = double(state.iterations()) * kBlocksPerRound;
    state.counters["mixer_blocks_per_s"] = blocks / tOurs;
    state.counters["sdl_blocks_per_s"] = blocks / tTheirs;
    vbench::ReportGoal(state, "ratio", tTheirs / tOurs, vbench::Goal::AtLeast, resampled ? 0.5 : 1.0);
    // Source voices go before the mastering voice they feed, and the engine goes last.
    for (IXAudio2SourceVoice* v : voices)
        v->DestroyVoice();
    master->DestroyVoice();
    engine->Release();
}

std::filesystem::path DataFolder()
{
    return VESK_BUILD_DATA_DIR;
}

// libvorbisfile's example decoder: ov_fopen and ov_read into a 4096-byte buffer.
uint64_t ReferenceDecode(const std::string& path, uint64_t& checksum)
{
    OggVorbis_File vf;
    // Zero bytes stands for failure; the caller rejects it.
    if (ov_fopen(path.c_str(), &vf) < 0)
        return 0;
    char pcm[4096];
    int section = 0;
    uint64_t total = 0;
    for (;;)
    {
        // The arguments ask for little-endian, 16-bit, signed samples. A call may return less than
        // the buffer holds; zero means the end and a negative value an error, and either ends the
        // loop.
        const long n = ov_read(&vf, pcm, sizeof(pcm), 0, 2, 1, &section);
        if (n <= 0)
            break;
        total += uint64_t(n);
        for (long i = 0; i < n; ++i)
            checksum = checksum * 131 + uint8_t(pcm[i]);
    }
    ov_clear(&vf);
    return total;
}

// Opens by archive name, so the archive must be mounted first. Opening and checksumming are part
// of the timed work, as they are in ReferenceDecode.
uint64_t OurDecode(uint64_t& checksum)
{
    Vesk::OggDecoder decoder;
    if (!decoder.Open("Music\\demo.ogg"))
        return 0;
    uint8_t pcm[4096];
    uint64_t total = 0;
    for (;;)
    {
        int32_t n = 0;
        if (!decoder.Read(pcm, sizeof(pcm), &n) || n <= 0)
            break;
        total += uint64_t(n);
        for (int32_t i = 0; i < n; ++i)
            checksum = checksum * 131 + pcm[i];
    }
    return total;
}

void OggDecode(benchmark::State& state)
{
    VFS_Init();
    const std::string archive = (DataFolder() / "demo.vfsr").string();
    if (!VFS_AddResourceFile(archive.c_str(), 0, 0))
    {
        state.SkipWithError("the demo archive is not built");
        return;
    }
    // The plain file: the same bytes, out of the archive.
    const std::string plain = (std::filesystem::temp_directory_path() / "vesk_bench_demo.ogg").string();
    {
        IFileStream* s = VFS_OpenFile("Music\\demo.ogg", VFS_OPEN_EXISTING);
        if (s == nullptr)
        {
            state.SkipWithError("no demo music in the archive");
            return;
        }
        std::vector<uint8_t> bytes(s->GetSize());
        s->Read(bytes.data(), uint32_t(bytes.size()));
        VFS_CloseFile(s);
        std::FILE* f = std::fopen(plain.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Closing flushes the copy to disk before ReferenceDecode opens it.
        std::fclose(f);
    }
    uint64_t sumOurs = 0, sumTheirs = 0;
    const uint64_t bytesOurs = OurDecode(sumOurs), bytesTheirs = ReferenceDecode(plain, sumTheirs);
    // The test for zero is needed because two failed decodes would both return 0 and seem to
    // agree.
    if (bytesOurs == 0 || bytesOurs != bytesTheirs || sumOurs != sumTheirs)
        state.SkipWithError("the decoders disagree");
    double tOurs = 0, tTheirs = 0;
    for (auto _ : state)
    {
        const bool oursFirst = (state.iterations() & 1) == 0;
        uint64_t a = 0, b = 0;
        const auto t0 = std::chrono::steady_clock::now();
        oursFirst ? OurDecode(a) : ReferenceDecode(plain, b);
        const auto t1 = std::chrono::steady_clock::now();
        oursFirst ? ReferenceDecode(plain, b) : OurDecode(a);
        const auto t2 = std::chrono::steady_clock::now();
        tOurs += Seconds(oursFirst ? t1 - t0 : t2 - t1);
        tTheirs += Seconds(oursFirst ? t2 - t1 : t1 - t0);
        benchmark::DoNotOptimize(a + b);
    }
    // Counts decoded PCM bytes, not compressed ones, in units of a million; the count serves both
    // sides since their totals were found equal.
    const double mb = double(bytesOurs) * double(state.iterations()) / 1e6;
    state.counters["decoder_MBps"] = mb / tOurs;
    state.counters["ov_read_MBps"] = mb / tTheirs;
    vbench::ReportGoal(state, "ratio", tTheirs / tOurs, vbench::Goal::AtLeast, 0.95);
    std::remove(plain.c_str());
    VFS_Shutdown();
}

} // namespace

BENCHMARK_CAPTURE(Mix, Voices256UnitVolume, false)->Unit(benchmark::kMillisecond);
// The flag passed to Mix selects stereo output, the matrices, the pitch changes and the lower goal
// of 0.5.
BENCHMARK_CAPTURE(Mix, Voices256ResampledMatrices, true)->Unit(benchmark::kMillisecond);
BENCHMARK(OggDecode)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
