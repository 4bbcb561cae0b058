// Box-box, sphere-box, capsule-box, sphere-sphere and capsule-capsule contact generation against
// the dynamics library's dCollide on the same random pairs. Each pair kind has a benchmark for our collider
// and one for the library's; the "ratio" counter of ours is its time per pair over the library's,
// with the goal at most 1.5. Both must find the same pairs touching (random pairs do not touch
// exactly), which is checked before the timing.
#include "Collision/Collision.h"
#include "Collision/tests/RandomPairs.h"

#include "../BenchTiming.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace Vesk;

namespace
{

constexpr int kPairs = 512;

enum PairKind
{
    kBoxBox,
    kSphereBox,
    kCapsuleBox,
    kSphereSphere,
    kCapsuleCapsule
};

// A random pair in both representations; about half of them touch.
struct Pair
{
    CollisionGeomSphere sphere, sphere2;
    CollisionGeomBox box1, box2;
    CollisionGeomCylinder capsule, capsule2;
    Matrix4 m1, m2;
    CollisionObject o1, o2;
    dGeomID g1, g2;
};

void Place(dGeomID g, const Matrix4& m)
{
    dGeomSetPosition(g, m.m[3][0], m.m[3][1], m.m[3][2]);
    dMatrix3 R;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            R[i * 4 + j] = m.m[j][i];
        R[i * 4 + 3] = 0;
    }
    dGeomSetRotation(g, R);
}

// Random sizes for one geometry, in both representations.
dGeomID RandomSphere(test::PairRandom& rnd, CollisionGeomSphere& g)
{
    g.Radius = rnd.Range(0.2f, 1.0f);
    return dCreateSphere(nullptr, g.Radius);
}
dGeomID RandomBox(test::PairRandom& rnd, CollisionGeomBox& g)
{
    g.Size = Vector3(rnd.Range(0.3f, 2.0f), rnd.Range(0.3f, 2.0f), rnd.Range(0.3f, 2.0f));
    return dCreateBox(nullptr, g.Size.x, g.Size.y, g.Size.z);
}
dGeomID RandomCapsule(test::PairRandom& rnd, CollisionGeomCylinder& g)
{
    g.Radius = rnd.Range(0.2f, 0.6f);
    g.Length = 2.0f * g.Radius + rnd.Range(0.1f, 2.0f);
    return dCreateCapsule(nullptr, g.Radius, g.Length - 2.0f * g.Radius);
}

class PairSet
{
public:
    explicit PairSet(PairKind kind) : m_Pairs(kPairs)
    {
        static const bool init = []
        {
            dInitODE2(0);
            InitCollisionTables();
            return true;
        }();
        (void)init;
        test::PairRandom rnd(2024u + static_cast<uint32_t>(kind));
        for (Pair& p : m_Pairs)
        {
            InitCollisionGeom(&p.sphere);
            InitCollisionGeom(&p.box1);
            InitCollisionGeom(&p.box2);
            InitCollisionGeom(&p.capsule);
            InitCollisionGeom(&p.sphere2);
            InitCollisionGeom(&p.capsule2);
            p.m1 = rnd.Pose(1.3f);
            p.m2 = rnd.Pose(0.3f);
            // the second object's sizes are drawn first
            CollisionGeom* second = &p.box2;
            if (kind == kSphereSphere)
                p.g2 = RandomSphere(rnd, p.sphere2), second = &p.sphere2;
            else if (kind == kCapsuleCapsule)
                p.g2 = RandomCapsule(rnd, p.capsule2), second = &p.capsule2;
            else
                p.g2 = RandomBox(rnd, p.box2);
            CollisionGeom* first = nullptr;
            if (kind == kBoxBox)
                p.g1 = RandomBox(rnd, p.box1), first = &p.box1;
            else if (kind == kSphereBox || kind == kSphereSphere)
                p.g1 = RandomSphere(rnd, p.sphere), first = &p.sphere;
            else
                p.g1 = RandomCapsule(rnd, p.capsule), first = &p.capsule;
            Place(p.g1, p.m1);
            Place(p.g2, p.m2);
            p.o1 = {first, &p.m1, nullptr, nullptr};
            p.o2 = {second, &p.m2, nullptr, nullptr};
        }
    }
    ~PairSet()
    {
        for (Pair& p : m_Pairs)
        {
            dGeomDestroy(p.g1);
            dGeomDestroy(p.g2);
        }
    }
    PairSet(const PairSet&) = delete;

    int RunOurs()
    {
        CollisionContact contacts[8];
        int total = 0;
        for (Pair& p : m_Pairs)
            total += Collide(&p.o1, &p.o2, 8, contacts, nullptr, nullptr);
        benchmark::DoNotOptimize(contacts);
        return total;
    }
    int RunOde()
    {
        dContactGeom contacts[8];
        int total = 0;
        for (Pair& p : m_Pairs)
            total += dCollide(p.g1, p.g2, 8, contacts, sizeof(dContactGeom));
        benchmark::DoNotOptimize(contacts);
        return total;
    }

    // The pairs that touch, by number, for each side.
    std::vector<int> TouchingOurs()
    {
        CollisionContact contacts[8];
        std::vector<int> touching;
        for (size_t i = 0; i < m_Pairs.size(); ++i)
            if (Collide(&m_Pairs[i].o1, &m_Pairs[i].o2, 8, contacts, nullptr, nullptr) > 0)
                touching.push_back(int(i));
        return touching;
    }
    std::vector<int> TouchingOde()
    {
        dContactGeom contacts[8];
        std::vector<int> touching;
        for (size_t i = 0; i < m_Pairs.size(); ++i)
            if (dCollide(m_Pairs[i].g1, m_Pairs[i].g2, 8, contacts, sizeof(dContactGeom)) > 0)
                touching.push_back(int(i));
        return touching;
    }

private:
    std::vector<Pair> m_Pairs;
};

// Our time over the library's for one pass over the pairs. How fast either side runs over the
// same pairs depends on where its data happens to lie (the same pairs allocated anew were seen to
// run a third slower or faster, for either side, from one copy to the next), so the pairs are
// made in several copies, each allocated apart, and the rounds take the copies in turn. In a
// round each side, on the round's copy, runs one pass untimed and then a run of timed passes
// back to back (which side goes first alternates from round to round): each side is timed on
// caches that hold its own data, as its row of the library times it, where passes of the two
// sides taken one after the other would time each on caches the other has just filled. The median
// pass of each side and copy is kept, so that a pass slowed by other work on the machine does not
// count; the ratio is that of the sums of those medians over the copies.
double RatioOfPasses(PairKind kind)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kCopies = 8, kRun = 8;
    std::vector<std::unique_ptr<PairSet>> sets;
    for (int c = 0; c < kCopies; ++c)
        sets.push_back(std::make_unique<PairSet>(kind));
    std::vector<std::vector<double>> ours(kCopies), ode(kCopies);
    auto run = [](PairSet& set, bool oursSide, std::vector<double>& times)
    {
        benchmark::DoNotOptimize(oursSide ? set.RunOurs() : set.RunOde());
        for (int i = 0; i < kRun; ++i)
        {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(oursSide ? set.RunOurs() : set.RunOde());
            times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
    };
    const auto start = Clock::now();
    for (int round = 0; round < 2 * kCopies || Clock::now() - start < std::chrono::milliseconds(400); ++round)
    {
        const size_t copy = static_cast<size_t>(round % kCopies);
        PairSet& set = *sets[copy];
        const bool oursFirst = ((round / kCopies) & 1) == 0;
        run(set, oursFirst, oursFirst ? ours[copy] : ode[copy]);
        run(set, !oursFirst, oursFirst ? ode[copy] : ours[copy]);
    }
    auto median = [](std::vector<double>& v)
    {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    double oursSum = 0, odeSum = 0;
    for (size_t c = 0; c < sets.size(); ++c)
    {
        oursSum += median(ours[c]);
        odeSum += median(ode[c]);
    }
    return oursSum / odeSum;
}

void Ours(benchmark::State& state, PairKind kind)
{
    PairSet set(kind);
    int touched = 0;
    for (auto _ : state)
        touched = set.RunOurs();
    state.SetItemsProcessed(state.iterations() * kPairs);
    state.counters["contacts_per_pass"] = touched;
    const std::vector<int> oursTouching = set.TouchingOurs();
    if (oursTouching != set.TouchingOde())
    {
        state.SkipWithError("ours and the library find different pairs touching");
        return;
    }
    state.counters["touching_pairs"] = double(oursTouching.size());
    // Our time over the library's on the same pairs (below 1: faster than the library).
    vbench::ReportGoal(state, "ratio", RatioOfPasses(kind), vbench::Goal::AtMost, 1.5);
}

void Ode(benchmark::State& state, PairKind kind)
{
    PairSet set(kind);
    int touched = 0;
    for (auto _ : state)
        touched = set.RunOde();
    state.SetItemsProcessed(state.iterations() * kPairs);
    state.counters["contacts_per_pass"] = touched;
}

} // namespace

BENCHMARK_CAPTURE(Ours, BoxBox, kBoxBox);
BENCHMARK_CAPTURE(Ode, BoxBox, kBoxBox);
BENCHMARK_CAPTURE(Ours, SphereBox, kSphereBox);
BENCHMARK_CAPTURE(Ode, SphereBox, kSphereBox);
BENCHMARK_CAPTURE(Ours, CapsuleBox, kCapsuleBox);
BENCHMARK_CAPTURE(Ode, CapsuleBox, kCapsuleBox);

BENCHMARK_CAPTURE(Ours, SphereSphere, kSphereSphere);
BENCHMARK_CAPTURE(Ode, SphereSphere, kSphereSphere);
BENCHMARK_CAPTURE(Ours, CapsuleCapsule, kCapsuleCapsule);
BENCHMARK_CAPTURE(Ode, CapsuleCapsule, kCapsuleCapsule);

BENCHMARK_MAIN();
