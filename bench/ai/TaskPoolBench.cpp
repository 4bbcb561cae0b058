// Task creation and destruction as the schedules do it at every task switch: 10,000 tasks of
// three classes, each made through its class's pool and deleted with DeleteThis while a few of
// each class stay alive, against the same tasks made with plain new and delete. "ratio" is the
// pooled run over the plain one (goal at most 1).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "AI/tasks/AI_TaskPools.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "Core/GlobalObject.h"
#include "../BenchTiming.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;

namespace Vesk::kavrel::ai
{

// Three task classes of the sizes of real ones, each with its own pool.
template <int Bytes> class BenchTaskBase : public IBaseTaskData
{
public:
    BenchTaskBase(Actor* actor, TaskDeclaration* declaration) : m_Actor(actor), m_Declaration(declaration)
    {
        m_Bytes[0] = 1;
    }
    void Init() override {}
    void Pause() override {}
    void Resume() override {}
    void Stop() override {}
    void Fail() override {}
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    Actor* m_Actor;
    TaskDeclaration* m_Declaration;
    uint8_t m_Bytes[Bytes];
};

#define VESK_BENCH_TASK(T, Bytes)                                                                          \
    class T : public BenchTaskBase<Bytes>                                                                  \
    {                                                                                                      \
        VESK_TASK_CLASS(T)                                                                                 \
    public:                                                                                                \
        using BenchTaskBase::BenchTaskBase;                                                                \
    };                                                                                                     \
    class Plain##T : public BenchTaskBase<Bytes>                                                           \
    {                                                                                                      \
    public:                                                                                                \
        using BenchTaskBase::BenchTaskBase;                                                                \
        void DeleteThis() override { delete this; }                                                        \
    };

VESK_BENCH_TASK(BenchIdle, 200)
VESK_BENCH_TASK(BenchPatrol, 312)
VESK_BENCH_TASK(BenchPanic, 136)

VESK_IMPL_TASK_CLASS(BenchIdle, 128)
VESK_IMPL_TASK_CLASS(BenchPatrol, 8)
VESK_IMPL_TASK_CLASS(BenchPanic, 32)

} // namespace Vesk::kavrel::ai

namespace
{

constexpr int kTasks = 10000;
constexpr int kAlive = 8; // tasks of each class alive at once

struct Creators
{
    IBaseTaskData* (*make[3])(Actor*, TaskDeclaration*);
};

IBaseTaskData* PlainIdle(Actor* a, TaskDeclaration* d) { return new PlainBenchIdle(a, d); }
IBaseTaskData* PlainPatrol(Actor* a, TaskDeclaration* d) { return new PlainBenchPatrol(a, d); }
IBaseTaskData* PlainPanic(Actor* a, TaskDeclaration* d) { return new PlainBenchPanic(a, d); }

const Creators kPooled = {{&BenchIdle::NewTask, &BenchPatrol::NewTask, &BenchPanic::NewTask}};
const Creators kPlain = {{&PlainIdle, &PlainPatrol, &PlainPanic}};

// Makes kTasks tasks in turn of the three classes, deleting the oldest of a class once kAlive of
// it live; the count of tasks made.
int Run(const Creators& c, TaskDeclaration* declaration)
{
    IBaseTaskData* alive[3][kAlive] = {};
    int made = 0;
    for (int i = 0; i < kTasks; ++i)
    {
        const int kind = i % 3;
        IBaseTaskData*& slot = alive[kind][(i / 3) % kAlive];
        if (slot != nullptr)
            slot->DeleteThis();
        slot = c.make[kind](nullptr, declaration);
        made += slot != nullptr ? 1 : 0;
        benchmark::DoNotOptimize(slot);
    }
    for (auto& kind : alive)
        for (IBaseTaskData*& t : kind)
            if (t != nullptr)
                t->DeleteThis();
    return made;
}

void TaskPools(benchmark::State& state)
{
    TaskDeclaration* declaration = TaskDeclaration::New();
    double ratio = 0.0;
    for (auto _ : state)
    {
        if (Run(kPooled, declaration) != kTasks || Run(kPlain, declaration) != kTasks ||
            BenchIdle::GetPoolAllocated() + BenchPatrol::GetPoolAllocated() + BenchPanic::GetPoolAllocated() != 0)
        {
            state.SkipWithError("a task was not made or not given back");
            break;
        }
        ratio = vbench::RatioOfPasses([&] { Run(kPooled, declaration); }, [&] { Run(kPlain, declaration); });
    }
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 1.0);
    TaskDeclaration::Destroy(declaration);
}

} // namespace

BENCHMARK(TaskPools)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GlobalObjectManager::Build();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
