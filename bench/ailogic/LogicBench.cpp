// One AI frame's worth of decisions: 10,000 users of one shared logic of each class take one step
// each, over their own condition registers. Reported as the time of one machine's step and as
// steps per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_Logic.h"
#include "AI/logic/AI_StripsLogic.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;
using namespace Vesk::kavrel::ai::logic;

namespace
{
constexpr int kMachines = 10000;

std::string Name(const char* prefix, int i)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%s%d", prefix, i);
    return buffer;
}

void Guard(VScriptSave::Block& root, const char* cls, int from, int to)
{
    VScriptSave::Block* t = root.GetBlock(from)->NewBlock("Transition", Name("S", to).c_str());
    const std::string reg = Name("r", to);
    const std::string c = cls;
    if (c == "CFSM" || c == "CRSM" || c == "UFSM")
        t->NewKey(reg.c_str())->AddBool(true);
    if (c == "FFSM" || c == "FRSM" || c == "UFSM")
        t->NewKey(Name("f", to).c_str())->AddString("is large");
    if (c == "CRSM")
        t->NewBlock("Output")->NewKey("step")->AddInt(to);
    if (c == "FRSM")
        t->NewBlock("Output")->NewKey("speed")->AddString("very large");
    else if (std::string(cls) == "PFSM")
        t->NewKey("Probability")->AddFloat(0.2f);
}

// Eight states in a ring with a shortcut from each: the shape of a small behaviour logic.
void MakeRing(VScriptSave::Block& root, const char* cls)
{
    root.NewKey("ClassId")->AddString(cls);
    root.NewKey("Name")->AddString(cls);
    for (int i = 0; i < 8; ++i)
    {
        VScriptSave::Block* s = root.NewBlock("State", Name("S", i).c_str());
        if (std::string(cls) == "STRI")
        {
            s->NewBlock("Predictor")->NewKey(Name("r", i).c_str())->AddBool(false);
            s->NewBlock("Effector")->NewKey(Name("r", (i + 1) % 8).c_str())->AddBool(true);
        }
    }
    if (std::string(cls) != "STRI")
        for (int i = 0; i < 8; ++i)
        {
            Guard(root, cls, i, (i + 1) % 8);
            Guard(root, cls, i, (i + 3) % 8);
        }
}

void StepMachines(benchmark::State& state, const char* cls)
{
    StateRegCache* states = StateRegCache::New();
    ConditionsRegCache* conds = ConditionsRegCache::New();
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    MakeRing(root, cls);
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::string("bench_") + cls + ".veskvs")).string();
    root.Save(path.c_str());
    VScript script;
    ILogic* logic = nullptr;
    if (script.Load(path.c_str()))
        logic = LogicManager::GetSg().BuildLogic(script.GetRootBlock(), {states, conds},
                                                 LogicManager::GETLOGIC_NO_CACHE);
    if (logic == nullptr)
    {
        state.SkipWithError("logic not built");
        return;
    }
    logic->AddRef();
    std::vector<std::unique_ptr<Conditions>> users;
    std::vector<std::unique_ptr<Conditions>> outputs;
    std::vector<uint32_t> current(kMachines);
    for (int m = 0; m < kMachines; ++m)
    {
        users.push_back(std::make_unique<Conditions>(conds));
        outputs.push_back(std::make_unique<Conditions>(logic->GetConditionsRegCash()));
        for (uint32_t r = 0; r < conds->GetBoolCache().Size(); ++r)
            users.back()->SetBool(r, (m + r) % 3 != 0);
        for (uint32_t r = 0; r < conds->GetFloatCache().Size(); ++r)
            users.back()->SetFloat(r, float((m * 7 + r) % 10) / 10.0f);
        current[size_t(m)] = states->GetCache().Find(Name("S", m % 8).c_str());
    }
    LogicGoals goals;
    goals.regs = &conds->GetBoolCache();
    if (const uint32_t goal = conds->GetBoolCache().Find("r4"); goal < MAX_REGISTERS)
        goals.mustBeTrue.Set(goal, true);
    LogicPlan plan;
    for (auto _ : state)
    {
        for (int m = 0; m < kMachines; ++m)
        {
            LogicInput in;
            in.stateId = current[size_t(m)];
            in.pConditions = users[size_t(m)].get();
            in.pStateRegCache = states;
            in.pGoals = &goals;
            LogicOutput out;
            out.pPlan = &plan;
            out.pOutputConditions = outputs[size_t(m)].get();
            if (logic->Process(in, out, nullptr) && std::string(cls) != "STRI")
                current[size_t(m)] = out.stateId;
            benchmark::DoNotOptimize(out.stateId);
        }
    }
    // Seconds per machine step (printed with its prefix, e.g. "85ns"), and steps per second.
    state.counters["per_machine"] = benchmark::Counter(double(state.iterations()) * kMachines,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * kMachines);
    users.clear();
    outputs.clear();
    logic->Release();
    states->Release();
    conds->Release();
    std::remove(path.c_str());
}

void BM_RuleMachines(benchmark::State& state)
{
    StepMachines(state, "CFSM");
}
void BM_ProbabilisticMachines(benchmark::State& state)
{
    StepMachines(state, "PFSM");
}
void BM_FuzzyMachines(benchmark::State& state)
{
    StepMachines(state, "FFSM");
}
void BM_Planners(benchmark::State& state)
{
    StepMachines(state, "STRI");
}
void BM_RegisterWritingMachines(benchmark::State& state)
{
    StepMachines(state, "CRSM");
}
void BM_FuzzyRegisterMachines(benchmark::State& state)
{
    StepMachines(state, "FRSM");
}
void BM_CombinedMachines(benchmark::State& state)
{
    StepMachines(state, "UFSM");
}

struct Registration
{
    Registration() { RegisterLogicClasses(); }
} g_Registration;
} // namespace

BENCHMARK(BM_RuleMachines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbabilisticMachines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyMachines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Planners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterWritingMachines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyRegisterMachines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CombinedMachines)->Unit(benchmark::kMillisecond);
