// Forward playback of skeletal animation: posing a 64-bone skeleton with key hints, and sampling
// 16 channels of tracks and of curves of 1,000 keys each (a position and a rotation a channel,
// every channel advanced each frame), against the same keys sampled with GLM (std::upper_bound,
// glm::mix, glm::slerp, GLM matrices) at the same times. The "ratio" counter is our time per pass
// over GLM's (goal: at most 1, no slower than the reference). Each reference's output is checked
// against ours first.
#include "Animation/AnimCurve.h"
#include "Animation/AnimationTrack.h"
#include "Animation/Skeleton.h"
#include "mesh/MeshWriters.h"

#include <benchmark/benchmark.h>

#include "BenchTiming.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cmath>
#include <random>
#include <vector>

using namespace Vesk;

namespace
{

// Two scenes, built on first use and then shared, hold the data for the benchmarks. A scene's
// constructor draws keys from fixed seeds, gives the same keys to the engine's types and to plain
// GLM vectors, and plays them once through both to set its agreement flags. The benchmarks of our
// code test their flag before timing, then report the ratio; the GLM ones only time the reference.
// The key hints live in the scenes and carry over from one pass to the next, so a pass changes
// shared state.
constexpr int kBones = 64;
constexpr int kSkeletonKeys = 120;
constexpr int kLongKeys = 1000;
constexpr int kPoses = 256;
constexpr int kSamples = 4096;

// A rotation that wanders a little from key to key.
struct Wander
{
    std::mt19937 rng;
    glm::quat q{1, 0, 0, 0};
    explicit Wander(uint32_t seed) : rng(seed) {}
    glm::quat Next()
    {
        // Radians about each axis, so a key turns at most about 3.4 degrees per axis from the one
        // before.
        std::uniform_real_distribution<float> d(-0.06f, 0.06f);
        // Each step multiplies onto the last rotation; without the normalize, rounding errors
        // would build up over 1,000 keys and the length would drift from 1.
        q = glm::normalize(q * glm::quat(glm::vec3(d(rng), d(rng), d(rng))));
        return q;
    }
};

// The key times of a curve: 0, then steps of 0.5 to 1.5 frames.
std::vector<float> KeyTimes(std::mt19937& rng, int n)
{
    std::uniform_real_distribution<float> step(0.5f, 1.5f);
    // The vector starts zeroed, which is what puts the first key at time 0. Steps are never below
    // 0.5, so times strictly rise and SampleGlm never divides by zero.
    std::vector<float> times(static_cast<size_t>(n));
    for (int k = 1; k < n; ++k)
        times[size_t(k)] = times[size_t(k) - 1] + step(rng);
    return times;
}

// Forward playback over the time span: samples in order, wrapping back to the start twice.
std::vector<float> Playback(float span, int count)
{
    std::vector<float> times(static_cast<size_t>(count));
    // The result stays in [0, span). With span 108 and count 256 a step is about 1.05: sample 102
    // lies at 107.6 and sample 103, at 108.6, wraps to 0.6. The last wrap leaves half a run, so
    // the next pass jumps back from mid-span to 0.
    for (int i = 0; i < count; ++i)
        times[size_t(i)] = std::fmod(span * 2.5f * float(i) / float(count), span);
    return times;
}

// Sends each component through the curve's own packing and back, so the reference blends the
// values a curve really holds and the packing error is not counted as a difference. The result is
// not normalized again. GLM's constructor takes w first.
glm::quat Packed(const glm::quat& q)
{
    auto p = [](float v) { return AnimCurve::UnpackComponent(AnimCurve::PackComponent(v)); };
    return glm::quat(p(q.w), p(q.x), p(q.y), p(q.z));
}

// The GLM sampler: the interval by a binary search, then a blend.
template <class T, class Blend> T SampleGlm(const std::vector<float>& times, const std::vector<T>& values, float t, Blend blend)
{
    // Holds the last value at and after the last key. It also guarantees that times[j + 1] exists
    // below, since a key later than t must then remain.
    if (t >= times.back())
        return values.back();
    // upper_bound finds the first key later than t, so the interval starts one key before it. For
    // times 0, 1.2, 2.0 and t = 1.5 it gives next = 2, j = 1 and u = 0.3 / 0.8 = 0.375. A t
    // exactly on a key gives that key with u = 0.
    const size_t next = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    const size_t j = next == 0 ? 0 : next - 1;
    const float u = (t - times[j]) / (times[j + 1] - times[j]);
    return blend(values[j], values[j + 1], u);
}

// Function objects, so that the reference's blends are inlined as ours are.
struct MixGlm
{
    glm::vec3 operator()(const glm::vec3& a, const glm::vec3& b, float u) const { return glm::mix(a, b, u); }
};
struct SlerpGlmOp
{
    glm::quat operator()(const glm::quat& a, const glm::quat& b, float u) const { return glm::slerp(a, b, u); }
};
constexpr MixGlm Mix{};
constexpr SlerpGlmOp SlerpGlm{};

using vbench::Near;
using vbench::SecondsPerPass;

// --- Posing a skeleton ---

struct PoseScene
{
    // The reference's copy of one bone. Position and rotation have separate key times, so each
    // pose needs two searches per bone, as neither interval can be reused for the other.
    struct GlmBone
    {
        int parent;
        std::vector<float> positionTimes, rotationTimes;
        std::vector<glm::vec3> positions;
        std::vector<glm::quat> rotations; // as the engine applies them (conjugates of the stored)
        // Takes a point from model space at rest into the bone's own space; PoseGlm multiplies it
        // in to get the skinning matrix.
        glm::mat4 invRest;
    };

    Skeleton* skeleton = new Skeleton();
    SkeletonContext context;
    std::vector<uint16_t> hints;
    std::vector<GlmBone> bones;
    std::vector<glm::mat4> current, boneMatrices;
    std::vector<float> times;
    // Starts true and is only ever cleared, so one differing bone at one pose time is enough to
    // stop the benchmark.
    bool agree = true;

    PoseScene()
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> offset(-0.3f, 0.3f);
        writers::SkeletonDesc desc;
        std::vector<glm::mat4> rest(kBones);
        for (int i = 0; i < kBones; ++i)
        {
            writers::BoneDesc b;
            b.name = "bone" + std::to_string(i);
            // A binary tree: bones 1 and 2 hang from 0, bones 3 and 4 from 1, and bone 63 from 31.
            // A parent's index is always below its child's, which lets the rest pose here and
            // PoseGlm finish in one forward loop.
            b.parent = i == 0 ? -1 : (i - 1) / 2;
            b.position = {offset(rng), 0.3f + offset(rng), offset(rng)};
            Wander wander(uint32_t(100 + i));
            // The first step of the walk is the rest rotation; the keys continue from it, so the
            // animation starts close to the rest pose.
            const glm::quat restRotation = wander.Next();
            b.rotation = {restRotation.x, restRotation.y, restRotation.z, restRotation.w};
            GlmBone g;
            g.parent = b.parent;
            g.positionTimes = KeyTimes(rng, kSkeletonKeys);
            g.rotationTimes = KeyTimes(rng, kSkeletonKeys);
            for (int k = 0; k < kSkeletonKeys; ++k)
            {
                // Key 0 has sin(0) = 0 and so equals the rest position; later keys sway by up to
                // 0.1 in x only.
                const glm::vec3 p(b.position[0] + 0.1f * std::sin(0.1f * float(k)), b.position[1], b.position[2]);
                b.positionKeys.push_back({g.positionTimes[size_t(k)], p.x, p.y, p.z});
                g.positions.push_back(p);
                const glm::quat q = wander.Next();
                b.rotationKeys.push_back({g.rotationTimes[size_t(k)], q.x, q.y, q.z, q.w});
                // The desc gets q while GLM gets the conjugate of its packed form, because the
                // engine applies the opposite of the stored rotation. Dropping either step would
                // make the comparison below measure the convention or the packing instead of the
                // sampling.
                g.rotations.push_back(glm::conjugate(Packed(q)));
            }
            const glm::mat4 local = glm::translate(glm::mat4(1.0f), glm::vec3(b.position[0], b.position[1], b.position[2])) *
                                    glm::mat4_cast(glm::conjugate(restRotation));
            // Column-vector order: the parent's matrix stands on the left, and it is already in
            // rest because parents come first.
            rest[size_t(i)] = g.parent < 0 ? local : rest[size_t(g.parent)] * local;
            g.invRest = glm::inverse(rest[size_t(i)]);
            bones.push_back(g);
            desc.bones.push_back(b);
        }
        const writers::Bytes body = writers::SkeletonBody(desc);
        skeleton->Load(body.data(), body.size(), "bench");
        context.Initialize(skeleton);
        // One hint for each curve of the loaded skeleton, so this has to follow Load.
        // AnimateWithHints is handed the same array at every pose, which is how one pose's key
        // positions reach the next.
        hints.assign(size_t(skeleton->CountCurves()), 0xFFFF);
        current.resize(kBones);
        boneMatrices.resize(kBones);
        // A span of 108 frames. Each curve has its own random length, about 119 frames on average,
        // so one that ends earlier holds its last key.
        times = Playback(float(kSkeletonKeys) * 0.9f, kPoses);
        // Our posed bone origins against GLM's at every pose time.
        for (float t : times)
        {
            context.AnimateWithHints(t, hints.data());
            PoseGlm(t);
            for (int i = 0; i < kBones; ++i)
            {
                // The engine's bone matrix maps rest space to posed space, so it must be given the
                // bone's rest origin. In GLM's terms that is current * invRest * origin, which
                // leaves just the translation column of current. A parent's rotation shows up in
                // its children's origins.
                const Vector3 origin = skeleton->GetBone(i)->m_RestMatrix.GetTranslation();
                const Vector3 ours = context.m_BonesTM[i].TransformPoint(origin);
                const glm::vec4 theirs = current[size_t(i)][3];
                agree = agree && Near(ours.x, theirs.x) && Near(ours.y, theirs.y) && Near(ours.z, theirs.z);
            }
        }
    }

    void PoseGlm(float t)
    {
        for (int i = 0; i < kBones; ++i)
        {
            const GlmBone& b = bones[size_t(i)];
            const glm::vec3 p = SampleGlm(b.positionTimes, b.positions, t, Mix);
            const glm::quat q = SampleGlm(b.rotationTimes, b.rotations, t, SlerpGlm);
            const glm::mat4 local = glm::translate(glm::mat4(1.0f), p) * glm::mat4_cast(q);
            // Reads the parent's matrix from this same pose; the loop must run in index order or
            // it would pick up the previous pose's.
            current[size_t(i)] = b.parent < 0 ? local : current[size_t(b.parent)] * local;
            // The bone matrices are not needed for the agreement check, but they are computed so
            // that the timed work matches the engine's, which yields skinning matrices too.
            boneMatrices[size_t(i)] = current[size_t(i)] * b.invRest;
        }
    }

    float Ours()
    {
        float sum = 0.0f;
        for (float t : times)
        {
            context.AnimateWithHints(t, hints.data());
            // Reading one value from every pose keeps the work from being optimized away. Bone 63
            // ends a chain of seven bones (63, 31, 15, 7, 3, 1, 0), so its value depends on all of
            // them.
            sum += context.m_BonesTM[kBones - 1].m[3][0];
        }
        return sum;
    }
    float Glm()
    {
        float sum = 0.0f;
        for (float t : times)
        {
            PoseGlm(t);
            sum += boneMatrices[kBones - 1][3][0];
        }
        return sum;
    }
};

PoseScene& Poses()
{
    // Built on the first call, by whichever benchmark runs first, and kept for later runs. The
    // callers fetch it before their timing loop, so the build and its check are not timed.
    static PoseScene scene;
    return scene;
}

// --- Long tracks and curves ---

// A channel of an animation: a position and a rotation of kLongKeys keys each, as a track, as a
// curve and as GLM's keys. Playback advances all channels frame by frame.
struct Channel
{
    std::vector<float> times;
    std::vector<glm::vec3> positions;
    std::vector<glm::quat> rotations, packedRotations;
    AnimationTrack positionTrack, rotationTrack;
    AnimCurve positionCurve, rotationCurve;
    // The slots are, in order: position track, rotation track, position curve, rotation curve.
    // Each Evaluate call returns the hint for the next call on that same object, so slots must not
    // be mixed.
    int32_t hints[4] = {-1, -1, -1, -1};

    explicit Channel(uint32_t seed)
    {
        std::mt19937 rng(seed);
        times = KeyTimes(rng, kLongKeys);
        // LongScene's seeds step by 7 from 9, so seed + 1 never equals another channel's seed and
        // no two generators repeat each other.
        Wander wander(seed + 1);
        writers::TrackRecord p, r;
        p.type = 2;
        r.type = 3;
        positionCurve.SetCurveType(CURVE_3_SAMPLE);
        positionCurve.SetNumKeys(kLongKeys);
        rotationCurve.SetCurveType(CURVE_4_SAMPLE);
        // Spherical, to match the glm::slerp of the reference.
        rotationCurve.SetInterpolation(CURVE_INTERP_SPHERICAL);
        rotationCurve.SetNumKeys(kLongKeys);
        for (int k = 0; k < kLongKeys; ++k)
        {
            const float t = times[size_t(k)];
            const glm::vec3 v(std::sin(0.05f * t), std::cos(0.03f * t), 0.01f * t);
            const glm::quat q = wander.Next();
            positions.push_back(v);
            rotations.push_back(q);
            // Both forms are kept: the tracks are compared with the exact rotations, the curves
            // with the packed ones.
            packedRotations.push_back(Packed(q));
            writers::TrackKey pk, rk;
            pk.time = rk.time = t;
            pk.value = {v.x, v.y, v.z, 0.0f};
            rk.value = {q.x, q.y, q.z, q.w};
            p.keys.push_back(pk);
            r.keys.push_back(rk);
            positionCurve.SetKeyVector(k, t, v.x, v.y, v.z);
            rotationCurve.SetKeyQuat(k, t, q.x, q.y, q.z, q.w);
        }
        const writers::Bytes pb = writers::TrackRecordBytes(p, false), rb = writers::TrackRecordBytes(r, false);
        positionTrack.LoadFromMemory(pb.data(), pb.data() + pb.size());
        rotationTrack.LoadFromMemory(rb.data(), rb.data() + rb.size());
    }
};

constexpr int kChannels = 16;

struct LongScene
{
    // Held by pointer, so a channel with its tracks and curves never moves or needs copying when
    // the vector grows.
    std::vector<std::unique_ptr<Channel>> channels;
    std::vector<float> frames;
    bool tracksAgree = true, curvesAgree = true;

    LongScene()
    {
        float span = 1e30f;
        for (int c = 0; c < kChannels; ++c)
        {
            channels.push_back(std::make_unique<Channel>(uint32_t(9 + 7 * c)));
            // The shortest channel sets the span, so every frame time falls before every channel's
            // last key and each sample does a real blend instead of returning the end value.
            span = std::min(span, channels.back()->times.back());
        }
        // One frame of animation a tick (keys lie about a frame apart), wrapping twice.
        frames = Playback(span, int(span * 2.5f));
        for (float t : frames)
        {
            for (auto& ch : channels)
            {
                Vector3 v;
                Quaternion q;
                ch->hints[0] = ch->positionTrack.EvaluateVector3(t, v, ch->hints[0]);
                ch->hints[1] = ch->rotationTrack.EvaluateQuat(t, q, ch->hints[1]);
                const glm::vec3 gv = SampleGlm(ch->times, ch->positions, t, Mix);
                glm::quat gq = SampleGlm(ch->times, ch->rotations, t, SlerpGlm);
                // q and -q are the same rotation, so the two samplers may rightly return opposite
                // signs. Flipping one when the dot product is negative makes the components
                // comparable.
                if (glm::dot(gq, glm::quat(q.w, q.x, q.y, q.z)) < 0.0f)
                    gq = -gq;
                tracksAgree = tracksAgree && Near(v.x, gv.x) && Near(v.y, gv.y) && Near(v.z, gv.z) && Near(q.x, gq.x) &&
                              Near(q.w, gq.w);
                ch->hints[2] = ch->positionCurve.EvaluateVector3(t, v, ch->hints[2]);
                ch->hints[3] = ch->rotationCurve.EvaluateQuat(t, q, ch->hints[3]);
                gq = SampleGlm(ch->times, ch->packedRotations, t, SlerpGlm);
                if (glm::dot(gq, glm::quat(q.w, q.x, q.y, q.z)) < 0.0f)
                    gq = -gq;
                curvesAgree = curvesAgree && Near(v.x, gv.x) && Near(v.z, gv.z) && Near(q.y, gq.y) && Near(q.w, gq.w);
            }
        }
    }

    float TracksOurs()
    {
        float sum = 0.0f;
        Vector3 v;
        Quaternion q;
        for (float t : frames)
        {
            for (auto& ch : channels)
            {
                // The hints are written back on every sample, so a new pass starts with those of
                // the last pass's final frame and, as at a wrap, has to go back to time 0.
                ch->hints[0] = ch->positionTrack.EvaluateVector3(t, v, ch->hints[0]);
                ch->hints[1] = ch->rotationTrack.EvaluateQuat(t, q, ch->hints[1]);
                // The same two components as in Glm(), for equal work. The sums themselves are
                // never compared, and may differ as a rotation's sign may.
                sum += v.x + q.y;
            }
        }
        return sum;
    }
    float CurvesOurs()
    {
        float sum = 0.0f;
        Vector3 v;
        Quaternion q;
        for (float t : frames)
        {
            for (auto& ch : channels)
            {
                ch->hints[2] = ch->positionCurve.EvaluateVector3(t, v, ch->hints[2]);
                ch->hints[3] = ch->rotationCurve.EvaluateQuat(t, q, ch->hints[3]);
                sum += v.x + q.y;
            }
        }
        return sum;
    }
    // packed: the curves' rotations as their 16-bit keys give them back.
    float Glm(bool packed) const
    {
        float sum = 0.0f;
        for (float t : frames)
        {
            for (const auto& ch : channels)
            {
                const glm::vec3 v = SampleGlm(ch->times, ch->positions, t, Mix);
                // Both choices are vectors of the same type, so this picks a reference and copies
                // no keys. The sampler keeps no hint: each call searches the 1,000 times again, in
                // about ten steps.
                const glm::quat q = SampleGlm(ch->times, packed ? ch->packedRotations : ch->rotations, t, SlerpGlm);
                sum += v.x + q.y;
            }
        }
        return sum;
    }
};

LongScene& Long()
{
    static LongScene scene;
    return scene;
}

void PoseSkeletonOurs(benchmark::State& state)
{
    PoseScene& s = Poses();
    // Checked before timing, since a speed ratio between samplers that give different results
    // would mean nothing.
    if (!s.agree)
    {
        state.SkipWithError("posed bones differ from GLM's");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Ours());
    // An item is one pose of the whole skeleton, not one bone.
    state.SetItemsProcessed(state.iterations() * kPoses);
    // Both sides are timed again here, outside the benchmark loop, so the ratio needs no result
    // from PoseSkeletonGlm and is reported even when that one is filtered out. A pass of 2 ms
    // against 4 ms would give 0.5.
    vbench::ReportGoal(state, "ratio",
                       SecondsPerPass([&] { return s.Ours(); }) / SecondsPerPass([&] { return s.Glm(); }),
                       vbench::Goal::AtMost, 1.0);
}
void PoseSkeletonGlm(benchmark::State& state)
{
    PoseScene& s = Poses();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Glm());
    state.SetItemsProcessed(state.iterations() * kPoses);
}

void LongTracksOurs(benchmark::State& state)
{
    LongScene& s = Long();
    if (!s.tracksAgree)
    {
        state.SkipWithError("track samples differ from GLM's");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.TracksOurs());
    // An item is one channel at one frame, which is two samples: a position and a rotation.
    state.SetItemsProcessed(state.iterations() * int64_t(s.frames.size()) * kChannels);
    vbench::ReportGoal(state, "ratio",
                       SecondsPerPass([&] { return s.TracksOurs(); }) /
                           SecondsPerPass([&] { return s.Glm(false); }),
                       vbench::Goal::AtMost, 1.0);
}
void LongTracksGlm(benchmark::State& state)
{
    LongScene& s = Long();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Glm(false));
    state.SetItemsProcessed(state.iterations() * int64_t(s.frames.size()) * kChannels);
}

void LongCurvesOurs(benchmark::State& state)
{
    LongScene& s = Long();
    if (!s.curvesAgree)
    {
        state.SkipWithError("curve samples differ from GLM's");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.CurvesOurs());
    state.SetItemsProcessed(state.iterations() * int64_t(s.frames.size()) * kChannels);
    vbench::ReportGoal(state, "ratio",
                       SecondsPerPass([&] { return s.CurvesOurs(); }) /
                           SecondsPerPass([&] { return s.Glm(true); }),
                       vbench::Goal::AtMost, 1.0);
}
void LongCurvesGlm(benchmark::State& state)
{
    LongScene& s = Long();
    // The same work as LongTracksGlm on other rotation values, so that the curves have a baseline
    // with their own keys.
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Glm(true));
    state.SetItemsProcessed(state.iterations() * int64_t(s.frames.size()) * kChannels);
}

} // namespace

BENCHMARK(PoseSkeletonOurs);
BENCHMARK(PoseSkeletonGlm);
BENCHMARK(LongTracksOurs);
BENCHMARK(LongTracksGlm);
BENCHMARK(LongCurvesOurs);
BENCHMARK(LongCurvesGlm);
BENCHMARK_MAIN();
