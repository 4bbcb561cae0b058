// The plain walk against the general one: two instances of each logic, one held to the general
// walk, stepped side by side from the same states, registers and random seed, must agree frame
// by frame on the result, the chosen state, the transition's values and every output register.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "AI/logic/AI_BaseFSM.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_Logic.h"
#include "AI/tests/LogicTestSupport.h"
#include "Core/Rand.h"
#include "Core/VScriptSave.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;
using namespace Vesk::kavrel::ai::logic;

namespace
{
constexpr int kBools = 6;
constexpr int kInts = 2;

std::string N(const char* prefix, int i)
{
    return prefix + std::to_string(i);
}

// What a generated logic may carry beside its states and guarded transitions.
struct Shape
{
    const char* cls = "CFSM";
    int states = 6;
    bool group = false;
    bool any = false;
    bool priority = false;
    bool anonymous = false;
    bool statePriority = false;
    bool manyLinks = false;
};

// A logic of the shape with random links, guards, register writes and custom values.
void MakeLogic(VScriptSave::Block& root, const Shape& shape, std::mt19937& rng)
{
    auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    const std::string cls = shape.cls;
    root.NewKey("ClassId")->AddString(shape.cls);
    root.NewKey("Name")->AddString("generated");
    if (chance(30))
        root.NewKey("Recursive")->AddBool(chance(50));
    if (chance(30))
        root.NewKey("NonDetermine")->AddBool(chance(50));
    if (chance(30))
        root.NewKey("UseRandom")->AddBool(chance(50));
    if (chance(30))
        root.NewKey("MaxRecursionCall")->AddInt(int32_t(rng() % 4));
    if (cls == "PFSM")
        root.NewKey("UseWheel")->AddBool(chance(60));
    if (shape.group)
    {
        VScriptSave::Block* g = root.NewBlock("StateGroup", "G");
        g->NewBlock("State", "S0");
        g->NewBlock("State", "S1");
    }
    std::vector<VScriptSave::Block*> states;
    for (int i = 0; i < shape.states; ++i)
    {
        VScriptSave::Block* s = root.NewBlock("State", N("S", i).c_str());
        if (cls == "CRSM" && chance(40))
            s->NewBlock("Output")->NewKey(N("w", i % 3).c_str())->AddInt(i);
        if (shape.statePriority && i == 1)
            s->NewKey("Priority")->AddInt(2);
        states.push_back(s);
    }
    if (shape.group)
        root.NewBlock("State", "G")->NewBlock("Transition", "S2")->NewKey("r0")->AddBool(true);
    if (shape.any)
        root.NewBlock("State", "*")->NewBlock("Transition", "S3")->NewKey("r1")->AddBool(true);
    for (int i = 0; i < shape.states; ++i)
    {
        const int links = shape.manyLinks && i == 0 ? 20 : int(rng() % 5);
        for (int l = 0; l < links; ++l)
        {
            const int to = int(rng() % uint32_t(shape.states));
            const std::string target = shape.anonymous && l == 0 ? std::string() : N("S", to);
            VScriptSave::Block* t = states[size_t(i)]->NewBlock("Transition", target.c_str());
            if (cls == "PFSM")
                t->NewKey("Probability")->AddFloat(float(rng() % 11) / 10.0f);
            else
            {
                const int guards = int(rng() % 3);
                for (int g = 0; g < guards; ++g)
                    t->NewKey(N("r", int(rng() % kBools)).c_str())->AddBool(chance(70));
                if (chance(15))
                    t->NewKey(N("n", int(rng() % kInts)).c_str())->AddInt(int32_t(rng() % 2));
            }
            if (cls == "CRSM" && chance(50))
                t->NewBlock("Output")->NewKey(N("w", int(rng() % 3)).c_str())->AddInt(100 + to);
            if (chance(20))
                t->NewBlock("Custom")->NewKey("tag")->AddInt(to);
            if (shape.priority && l == 1)
                t->NewKey("Priority")->AddInt(3);
        }
    }
}

class LogicPlainStep : public testkit::LogicTest
{
protected:
    LogicPlainStep() : LogicTest("plain") {}

    // Two instances of the file's logic, the second held to the general walk.
    bool Load(const std::string& path, BaseFSM*& plain, BaseFSM*& general)
    {
        for (BaseFSM** made : {&plain, &general})
        {
            ILogic* logic = Get(path, LogicManager::GETLOGIC_NO_CACHE);
            if (logic == nullptr)
                return false;
            m_Held.push_back(logic);
            *made = dynamic_cast<BaseFSM*>(logic);
            if (*made == nullptr)
                return false;
        }
        general->AllowPlainStep(false);
        return !general->TakesPlainStep();
    }

    // Steps both instances over random registers for a number of frames; the first frame where
    // they differ, or -1.
    int Compare(BaseFSM* plain, BaseFSM* general, int users, int frames, uint32_t seed,
                IFilterCallback* filter = nullptr)
    {
        std::mt19937 rng(seed);
        ConditionsRegCache* outCache = plain->GetConditionsRegCash();
        const size_t count = static_cast<size_t>(users);
        std::vector<Conditions> inputs(count, Conditions(m_Conds.Get()));
        std::vector<Conditions> outPlain(count, Conditions(outCache));
        std::vector<Conditions> outGeneral(count, Conditions(outCache));
        std::vector<uint32_t> atPlain(count), atGeneral(count);
        for (int u = 0; u < users; ++u)
            atPlain[size_t(u)] = atGeneral[size_t(u)] = m_States->GetCache().Find(N("S", u % 4).c_str());
        for (int frame = 0; frame < frames; ++frame)
            for (int u = 0; u < users; ++u)
            {
                Conditions& in = inputs[size_t(u)];
                for (int r = 0; r < kBools; ++r)
                    in.SetBool(N("r", r).c_str(), VESK_INVALID, rng() % 2 == 0);
                for (int r = 0; r < kInts; ++r)
                    in.SetInt(N("n", r).c_str(), VESK_INVALID, int32_t(rng() % 2));
                outPlain[size_t(u)].ResetChanges();
                outGeneral[size_t(u)].ResetChanges();
                const uint32_t draw = uint32_t(rng());
                LogicOutput a, b;
                a.pOutputConditions = &outPlain[size_t(u)];
                b.pOutputConditions = &outGeneral[size_t(u)];
                Vesk::SeedRand(draw);
                const bool doneA = plain->Process(InputAt(&in, atPlain[size_t(u)]), a, filter);
                const int32_t nextA = Vesk::Rand();
                Vesk::SeedRand(draw);
                const bool doneB = general->Process(InputAt(&in, atGeneral[size_t(u)]), b, filter);
                const int32_t nextB = Vesk::Rand();
                const bool same = doneA == doneB && nextA == nextB &&
                                  (!doneA || (a.stateId == b.stateId && std::strcmp(a.stateName, b.stateName) == 0 &&
                                              SameCustom(a.pCustom, b.pCustom))) &&
                                  SameRegisters(outPlain[size_t(u)], outGeneral[size_t(u)], outCache);
                if (!same)
                    return frame;
                if (doneA)
                {
                    atPlain[size_t(u)] = a.stateId;
                    atGeneral[size_t(u)] = b.stateId;
                }
            }
        return -1;
    }

    LogicInput InputAt(const Conditions* conds, uint32_t id) const
    {
        LogicInput in = Input(nullptr, conds);
        in.stateId = id;
        return in;
    }

    static bool SameCustom(const CustomOut* a, const CustomOut* b)
    {
        if (a == nullptr || b == nullptr)
            return a == b;
        if (a->values.size() != b->values.size())
            return false;
        for (size_t i = 0; i < a->values.size(); ++i)
            if (a->values[i].name != b->values[i].name || a->values[i].value.GetInt() != b->values[i].value.GetInt())
                return false;
        return true;
    }

    static bool SameRegisters(const Conditions& a, const Conditions& b, ConditionsRegCache* cache)
    {
        if (a.GetChangeFlags() != b.GetChangeFlags())
            return false;
        for (uint32_t r = 0; r < cache->GetBoolCache().Size(); ++r)
            if (a.GetBool(r) != b.GetBool(r))
                return false;
        for (uint32_t r = 0; r < cache->GetIntCache().Size(); ++r)
            if (a.GetInt(r) != b.GetInt(r))
                return false;
        return true;
    }

    // The logic space holds a few logics at a time: each pair goes once compared.
    void ReleaseHeld()
    {
        for (ILogic* l : m_Held)
            l->Release();
        m_Held.clear();
    }
    void TearDown() override
    {
        ReleaseHeld();
        LogicTest::TearDown();
    }
    std::vector<ILogic*> m_Held;
};

struct Case
{
    const char* what;
    Shape shape;
    bool plain; // whether the loaded logic takes the plain walk
};

} // namespace

// Each kind of logic, its decision and the two walks agreeing over random registers: a logic the
// plain walk cannot serve is told apart when it loads, whatever part it has.
TEST_F(LogicPlainStep, BothWalksAgreeFrameByFrame)
{
    const Case cases[] = {
        {"rules", {"CFSM"}, true},
        {"register writes", {"CRSM"}, true},
        {"probabilities", {"PFSM"}, true},
        {"a group", {"CFSM", 6, true}, false},
        {"an any-state", {"CRSM", 6, false, true}, false},
        {"transition priorities", {"CFSM", 6, false, false, true}, false},
        {"anonymous states", {"CRSM", 6, false, false, false, true}, false},
        {"state priorities", {"CFSM", 6, false, false, false, false, true}, false},
        {"a state of many links", {"CFSM", 6, false, false, false, false, false, true}, false},
    };
    for (const Case& c : cases)
        for (uint32_t seed = 1; seed <= 12; ++seed)
        {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            VScriptSave::Block root{VScriptSave::Block::Root{}};
            MakeLogic(root, c.shape, rng);
            const std::string file = std::string(c.shape.cls) + "_" + std::to_string(&c - cases) + "_" +
                                     std::to_string(seed) + ".veskvs";
            BaseFSM* plain = nullptr;
            BaseFSM* general = nullptr;
            ASSERT_TRUE(Load(Write(file.c_str(), root), plain, general));
            ASSERT_EQ(plain->TakesPlainStep(), c.plain);
            EXPECT_EQ(Compare(plain, general, 24, 12, seed * 7919u), -1);
            ReleaseHeld();
        }
}

// A step given no registers: a guard on them fails, a required-false one too, an open one passes.
TEST_F(LogicPlainStep, WithoutRegistersOnlyOpenGuardsPass)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("CFSM");
    root.NewKey("Name")->AddString("unguarded");
    VScriptSave::Block* s0 = root.NewBlock("State", "S0");
    s0->NewBlock("Transition", "S1")->NewKey("r0")->AddBool(true);
    s0->NewBlock("Transition", "S2");
    root.NewBlock("State", "S1");
    root.NewBlock("State", "S2")->NewBlock("Transition", "S3")->NewKey("r1")->AddBool(false);
    root.NewBlock("State", "S3");
    BaseFSM* plain = nullptr;
    BaseFSM* general = nullptr;
    ASSERT_TRUE(Load(Write("unguarded.veskvs", root), plain, general));
    ASSERT_TRUE(plain->TakesPlainStep());
    for (BaseFSM* fsm : {plain, general})
    {
        LogicOutput out;
        ASSERT_TRUE(fsm->Process(InputAt(nullptr, m_States->GetCache().Find("S0")), out, nullptr));
        EXPECT_STREQ(out.stateName, "S2");
    }
    ReleaseHeld();
}

// A rule on an integer register is the class's own test, also beside links whose guards are
// boolean words: with the register off it holds the machine where it is.
TEST_F(LogicPlainStep, IntegerRuleBesideBooleanGuardsIsTested)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("CFSM");
    root.NewKey("Name")->AddString("mixed");
    VScriptSave::Block* s0 = root.NewBlock("State", "S0");
    s0->NewBlock("Transition", "S1")->NewKey("n0")->AddInt(1);
    s0->NewBlock("Transition", "S2")->NewKey("r0")->AddBool(true);
    root.NewBlock("State", "S1");
    root.NewBlock("State", "S2");
    BaseFSM* plain = nullptr;
    BaseFSM* general = nullptr;
    ASSERT_TRUE(Load(Write("mixed.veskvs", root), plain, general));
    ASSERT_TRUE(plain->TakesPlainStep());
    Conditions in(m_Conds.Get());
    in.SetInt("n0", VESK_INVALID, 0);
    in.SetBool("r0", VESK_INVALID, false);
    for (BaseFSM* fsm : {plain, general})
    {
        LogicOutput out;
        ASSERT_TRUE(fsm->Process(InputAt(&in, m_States->GetCache().Find("S0")), out, nullptr));
        EXPECT_STREQ(out.stateName, "S0");
    }
    ReleaseHeld();
}

// Many random logics of the plain kinds, each over its own random registers and draws.
TEST_F(LogicPlainStep, RandomLogicsAgree)
{
    const char* classes[] = {"CFSM", "CRSM", "PFSM"};
    std::mt19937 shapes(20270103u);
    int plainOnes = 0;
    for (int n = 0; n < 150; ++n)
    {
        Shape shape;
        shape.cls = classes[shapes() % 3];
        shape.states = 2 + int(shapes() % 9);
        const uint32_t seed = uint32_t(shapes());
        SCOPED_TRACE(std::string(shape.cls) + " logic " + std::to_string(n));
        std::mt19937 rng(seed);
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        MakeLogic(root, shape, rng);
        BaseFSM* plain = nullptr;
        BaseFSM* general = nullptr;
        ASSERT_TRUE(Load(Write(("random_" + std::to_string(n) + ".veskvs").c_str(), root), plain, general))
           ;
        plainOnes += plain->TakesPlainStep() ? 1 : 0;
        ASSERT_EQ(Compare(plain, general, 16, 10, seed), -1);
        ReleaseHeld();
    }
    EXPECT_EQ(plainOnes, 150);
}

namespace
{
struct RejectS2 : IFilterCallback
{
    uint32_t rejected;
    explicit RejectS2(uint32_t id) : rejected(id) {}
    bool Accept(uint32_t id) override { return id != rejected; }
};
} // namespace

// A step given a filter takes the general walk, so the filter still has its say; a clone decides
// again for itself.
TEST_F(LogicPlainStep, FilterAndCloneKeepTheGeneralRules)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("CFSM");
    root.NewKey("Name")->AddString("filtered");
    root.NewBlock("State", "S0")->NewBlock("Transition", "S2");
    root.NewBlock("State", "S2");
    BaseFSM* plain = nullptr;
    BaseFSM* general = nullptr;
    ASSERT_TRUE(Load(Write("filtered.veskvs", root), plain, general));
    ASSERT_TRUE(plain->TakesPlainStep());
    Conditions in(m_Conds.Get());
    RejectS2 filter(m_States->GetCache().Find("S2"));
    LogicOutput out;
    ASSERT_TRUE(plain->Process(Input("S0", &in), out, &filter));
    EXPECT_STREQ(out.stateName, "S0");
    ASSERT_TRUE(plain->Process(Input("S0", &in), out, nullptr));
    EXPECT_STREQ(out.stateName, "S2");

    ILogic* clone = plain->Clone(nullptr);
    ASSERT_NE(clone, nullptr);
    clone->AddRef();
    auto* fsm = dynamic_cast<BaseFSM*>(clone);
    ASSERT_NE(fsm, nullptr);
    EXPECT_TRUE(fsm->TakesPlainStep());
    ASSERT_TRUE(clone->Process(Input("S0", &in), out, nullptr));
    EXPECT_STREQ(out.stateName, "S2");
    clone->Release();
}

// The draw among candidates folds its quotient into one factor: for every draw the generator
// gives and every count of candidates the state ids allow, it picks what the written formula
// picks (a wrong factor or a product rounded apart moves some draw to a neighbour).
TEST(LogicDraw, FoldedFactorPicksAsTheFormulaForEveryDrawAndCount)
{
    for (size_t count = 1; count <= BaseFSM::MAX_STATES + 1; ++count)
    {
        size_t mismatches = 0;
        for (int32_t r = 0; r <= 32767; ++r)
            mismatches += BaseFSM::DrawIndex(r, count) !=
                          size_t(double(r) / 32767.0 * double(0.9999f) * double(count));
        EXPECT_EQ(mismatches, 0u) << "count " << count;
    }
    EXPECT_EQ(BaseFSM::DrawIndex(32767, 2), 1u);
    EXPECT_EQ(BaseFSM::DrawIndex(16384, 2), 0u); // just under the middle: 0.99994 of a half
}
