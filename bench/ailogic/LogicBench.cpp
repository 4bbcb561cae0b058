// One AI frame's worth of decisions: 10,000 users of one shared logic of each class take one step
// each, over their own condition registers. Reported as the time of one machine's step and as
// steps per second. The rule, register-writing and probabilistic machines run beside a plain
// reference on the same registers: the same ring of eight states written as a table, walked as
// the machines walk it (each passing transition followed on until it leads nowhere new, the far
// ends the candidates, one drawn among them) with the guards tested straight on the registers,
// the wheel summing the passing transitions' own probabilities, and a change of state writing
// the output of every transition on the way, from the first to the last, as the register-writing
// machine does (each writes the state it leads to).
// Both sides' next states (and written registers) are checked equal from the same random seed
// first. "ratio" is the machines' time over the reference's, passes taken in turn (goal at most
// 2, the generic machines within twice the hand-written walk).
//
// Both sides take a state's register id and give the chosen state's id and name and the values
// of the transition that reached it (none in these rings), as a machine's step does; the check
// compares the ids, the names and the written registers.
//
// A logic of normal states with no groups, any-state, priorities or state tests takes the plain
// walk, decided when it loads (the rings here all do): the general step without those passes,
// built into Process, its records cleared 64 bytes at a time in its frame, its candidates in its
// frame, the passing links noted where they are, a boolean guard of one word tested on that word
// (the words read once a step), the wheel read straight from the links, the draw among candidates
// with one folded factor in place of a division, and the state's name without a call. A state is
// entered in its parent's frame, so that one with no passing link costs no call, and the walk's
// first eight levels each have their own copy of the code: the step 3 to 5% faster than before
// (22.0 to 22.5 ns against 23.0 to 23.9 ns a machine, load 35 to 95 on 15 cores).
//
// The plain walk's own time moved by 7% with where its code fell: 110 us a pass at one place and
// 118 us at another 80 bytes away, with no change to its code, as the logic library's code
// changed; the ratio read 1.80 to 1.90 against 2.10 to 2.13 for the code before, most of that from
// the reference's slower place. With this program's functions started on a cache line (its
// CMake file) the reference stays at 110 to 111 us, and the ratios read 1.96 to 2.04 (rule, at the
// goal's edge), 1.77 to 1.82 (probabilistic) and 1.85 to 1.87 (register-writing) at load 90 to 96,
// against 2.07 for the code before in the same build. What stays over the walk's: the step's
// records and checks (the conditions' registers, the nesting depth), the state mapped in and out
// with its name, a record of 24 bytes for every state of the logic (the classes' hooks read them),
// and the walk's loop over any number of links where the reference's two are unrolled. The step is
// held by its jumps more than by its instructions (about 510 a step against the reference's 300,
// counted under valgrind): a table of the plain links beside the states changed nothing, and each
// of these made it slower: the walk's recursion in arrays, its leaves evaluated without a call
// (before the copies for each level), guards tested without jumps, the links' loop taken two at a
// time. Two more left the rule machines where they were: the links carrying their target's id
// (the probabilistic machines 5% slower with it), and the plain step leaving out the calls of the
// classes' empty step hooks.
//
// A logic whose every guard is one boolean word or open has its links tested straight on the
// words, in a loop with no call: the class's test could run any code, so that before, every value
// the loop held had to be read again after it. The rule machines 3% faster with it: 1.92 to 1.94
// (20.8 ns a machine) against 1.98 to 2.04 (21.3 ns) for the code before, the two taken in turn at
// load 23 to 54 on 15 cores; the register-writing machines 1.79 to 1.89 against 1.85 to 2.04, the
// probabilistic ones where they were (1.79 to 1.81). Left as they were, each tried beside it: a
// table of each state's links beside its links (the target's id and the guard's word and masks,
// read in place of the link's target and transition: no change, the probabilistic machines 2%
// slower), the whole plain walk by state ids over one table of such rows (10% slower: the rows'
// base, stride and counts read again after every call), the loop returning before the filter's
// test for a class with none, the nesting flag written only when set, the logic library's code
// started on a cache line with its loops aligned, and the target's record taken before the walk
// goes on through it (3% slower: one more value held across the call). Taking out pieces of the
// step's own work (not kept: each changes what it gives) showed where the rest of the gap to the
// goal's margin lies: the checks and the nesting count together 4%, the state's name and values 3
// to 4%, the hooks 2%, all three 9% (1.81, the walk and the step's frame left); the ratio does not
// move with the number of machines (500 or 10,000), so the step is not held by the registers'
// memory. Later readings of the rule machines, at load 8 to 9: 1.91 to 1.96 against 1.98 to 2.05.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../BenchTiming.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_Logic.h"
#include "AI/logic/AI_StripsLogic.h"
#include "Core/Rand.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;
using namespace Vesk::kavrel::ai::logic;

namespace
{
constexpr int kMachines = 10000;
// Every transition's probability in the probabilistic ring.
constexpr float kProbability = 0.2f;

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
        t->NewKey("Probability")->AddFloat(kProbability);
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

// The plain walk of the ring: state i leads to i + 1 and to i + 3 (mod 8), in that order.
struct PlainRing
{
    enum Guard
    {
        BOOL_REGISTER, // the transition to state t needs register r<t> true
        WHEEL,         // a wheel of the two transitions' probabilities, drawn once a state
    };
    Guard guard = BOOL_REGISTER;
    float probability[8][2] = {}; // of the transitions to i + 1 and to i + 3
    uint32_t boolReg[8] = {};
    uint32_t stateId[8] = {};   // the states' ids in the state registers
    const char* name[8] = {};   // and their names, as the state registers hold them
    int8_t ringIndex[256];      // the ring state of each state id, -1 for none
    uint32_t stepReg = VESK_INVALID; // the output register "step", written with the chosen state

    // What a step gives its caller, as a machine's step does: the state's id and name, and the
    // values its transition carries (none in these rings).
    struct Choice
    {
        uint32_t stateId;
        const char* name;
        const void* custom;
    };

    enum : uint8_t
    {
        EVALUATED = 1,
        REACHED = 2,
        CANDIDATE = 4,
    };
    struct Walk
    {
        uint8_t flags[8] = {};
        int8_t from[8] = {}; // the state each was reached from
        int32_t candidates[8] = {};
        int32_t count = 0;
    };

    // The candidates found from state `at`, as the machines' recursive evaluation finds them.
    int32_t Evaluate(int32_t at, const Conditions& registers, Walk& w) const
    {
        w.flags[at] |= EVALUATED;
        int32_t passing[2];
        float weight[2];
        int32_t n = 0;
        for (int32_t k = 0; k < 2; ++k)
        {
            const int32_t to = (at + (k == 0 ? 1 : 3)) % 8;
            if ((w.flags[to] & (REACHED | EVALUATED)) != 0)
                continue;
            if (guard == BOOL_REGISTER && !registers.GetBool(boolReg[to]))
                continue;
            w.flags[to] |= REACHED;
            weight[n] = probability[at][k];
            passing[n++] = to;
        }
        if (guard == WHEEL && n > 0)
        {
            const float r = float(double(Vesk::Rand()) / 32767.0);
            float sum = 0.0f;
            for (int32_t i = 0; i < n; ++i)
                sum += weight[i];
            const float scale = sum > 1.0f ? 1.0f / sum : 1.0f;
            int32_t chosen = -1;
            float bound = 0.0f;
            for (int32_t i = 0; i < n && chosen < 0; ++i)
            {
                const float upper = bound + weight[i] * scale;
                if (r < upper && r >= bound)
                    chosen = i;
                bound = upper;
            }
            if (chosen < 0)
                n = 0;
            else
            {
                passing[0] = passing[chosen];
                n = 1;
            }
        }
        int32_t added = 0;
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t to = passing[i];
            w.from[to] = int8_t(at);
            const int32_t through = Evaluate(to, registers, w);
            added += through;
            if (through == 0 && (w.flags[to] & CANDIDATE) == 0)
            {
                w.flags[to] |= CANDIDATE;
                w.candidates[w.count++] = to;
                ++added;
            }
        }
        return added;
    }

    // One step from the state of id `id`: the next state. When it changes, each transition on the
    // way there writes its target into the output, from the first one to the last. An id outside
    // the ring is refused, as a machine refuses a state it does not have.
    bool Step(uint32_t id, const Conditions& registers, Conditions* output, Choice& choice) const
    {
        const int32_t at = id < 256 ? ringIndex[id] : -1;
        if (at < 0)
            return false;
        Walk w;
        Evaluate(at, registers, w);
        int32_t next = at;
        if (w.count == 1)
            next = w.candidates[0];
        else if (w.count > 1)
        {
            const int32_t r = Vesk::Rand();
            const size_t index = size_t(double(r) / 32767.0 * double(0.9999f) * double(w.count));
            next = w.candidates[index < size_t(w.count) ? index : size_t(w.count) - 1];
        }
        if (next != at && output != nullptr && stepReg != VESK_INVALID)
        {
            int32_t path[8];
            int32_t length = 0;
            for (int32_t s = next; s != at && length < 8; s = w.from[s])
                path[length++] = s;
            while (length > 0)
                output->SetInt(stepReg, path[--length]);
        }
        choice.stateId = stateId[next];
        choice.name = name[next];
        choice.custom = nullptr;
        return true;
    }
};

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
    std::vector<const char*> currentName(kMachines); // the name of the state each step chose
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
    const bool planner = std::string(cls) == "STRI";
    auto pass = [&]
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
            if (logic->Process(in, out, nullptr) && !planner)
            {
                current[size_t(m)] = out.stateId;
                currentName[size_t(m)] = out.stateName;
            }
            benchmark::DoNotOptimize(out.pCustom);
        }
    };

    // The plain reference of the classes it walks, on the same registers.
    const std::string c = cls;
    const bool plainToo = c == "CFSM" || c == "CRSM" || c == "PFSM";
    PlainRing ring;
    ring.guard = c == "PFSM" ? PlainRing::WHEEL : PlainRing::BOOL_REGISTER;
    for (auto& p : ring.probability)
        p[0] = p[1] = kProbability;
    for (int8_t& index : ring.ringIndex)
        index = -1;
    for (int i = 0; i < 8; ++i)
    {
        ring.boolReg[i] = conds->GetBoolCache().Find(Name("r", i).c_str());
        ring.stateId[i] = states->GetCache().Find(Name("S", i).c_str());
        ring.name[i] = states->GetCache().GetName(ring.stateId[i]);
        if (ring.stateId[i] < 256)
            ring.ringIndex[ring.stateId[i]] = int8_t(i);
    }
    std::vector<std::unique_ptr<Conditions>> plainOutputs;
    if (c == "CRSM")
    {
        ring.stepReg = logic->GetConditionsRegCash()->GetIntCache().Find("step");
        for (int m = 0; m < kMachines; ++m)
            plainOutputs.push_back(std::make_unique<Conditions>(logic->GetConditionsRegCash()));
    }
    // The reference's states, by their ids as the machines' are, and the names it chose.
    std::vector<uint32_t> plainAt = current;
    std::vector<const char*> plainName(kMachines);
    auto plainPass = [&]
    {
        for (int m = 0; m < kMachines; ++m)
        {
            PlainRing::Choice choice{};
            if (ring.Step(plainAt[size_t(m)], *users[size_t(m)],
                          plainOutputs.empty() ? nullptr : plainOutputs[size_t(m)].get(), choice))
            {
                plainAt[size_t(m)] = choice.stateId;
                plainName[size_t(m)] = choice.name;
            }
            benchmark::DoNotOptimize(choice.custom);
        }
    };
    if (plainToo)
    {
        // Two steps of each side from the same states and the same random seed agree.
        const std::vector<uint32_t> start = current;
        bool same = true;
        for (int step = 0; step < 2 && same; ++step)
        {
            Vesk::SeedRand(1234u + uint32_t(step));
            pass();
            Vesk::SeedRand(1234u + uint32_t(step));
            plainPass();
            for (int m = 0; m < kMachines && same; ++m)
            {
                same = plainAt[size_t(m)] == current[size_t(m)] && plainName[size_t(m)] != nullptr &&
                       currentName[size_t(m)] != nullptr &&
                       std::strcmp(plainName[size_t(m)], currentName[size_t(m)]) == 0;
                if (same && ring.stepReg != VESK_INVALID)
                    same = outputs[size_t(m)]->GetInt(ring.stepReg) == plainOutputs[size_t(m)]->GetInt(ring.stepReg);
            }
        }
        if (!same)
        {
            state.SkipWithError("the machines and the plain walk chose different states");
            return;
        }
        current = start;
        plainAt = start;
    }

    for (auto _ : state)
        pass();
    if (plainToo)
        vbench::ReportGoal(state, "ratio", vbench::RatioOfPasses(pass, plainPass), vbench::Goal::AtMost, 2.0);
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
