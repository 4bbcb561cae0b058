// Action texts as the script task writes them: 10,000 texts of walks, turns and commands parsed
// into action records through the shared parser, against a plain split of the same texts with
// strtok and strtof that reads the same numbers. Both sums of ids and targets must agree;
// "ratio" is the parser's time over the split's (goal at most 2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AI/tasks/AI_ActionTask.h"
#include "Core/GlobalObject.h"
#include "../BenchTiming.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;

namespace
{

constexpr int kTexts = 10000;

std::vector<std::string> MakeTexts()
{
    std::vector<std::string> texts;
    texts.reserve(kTexts);
    char line[256];
    for (int i = 0; i < kTexts; ++i)
    {
        const float x = float(i % 97) * 1.25f, z = float(i % 31) * -2.5f;
        switch (i % 3)
        {
        case 0:
            std::snprintf(line, sizeof(line),
                          "id{%d}; f{%s}; path{%4.3f, %4.3f, %4.3f}; p{MOVE_POLICY_WALK, BODY_POLICY_SIMPLE_MOVEMENT}",
                          i, i % 2 != 0 ? "F_DEPENDS_PREVIOUS" : "", double(x), 0.5, double(z));
            break;
        case 1:
            std::snprintf(line, sizeof(line),
                          "id{%d}; f{F_DEPENDS_PREVIOUS, F_STOP_ON_SET_DIRECTION}; s{STAND}; "
                          "p{STAND_POLICY_NORMAL, BODY_POLICY_SIMPLE_ROTATION}; st{1.0}; tdrg{%d}",
                          i, i % 8);
            break;
        default:
            std::snprintf(line, sizeof(line), "id{%d}; cmd{load, %d, const, %d}", i, i % 8, i);
            break;
        }
        texts.emplace_back(line);
    }
    return texts;
}

// The parser: each text into a record; the sum of ids and target coordinates.
double ParseAll(const std::vector<std::string>& texts)
{
    double sum = 0.0;
    ActionTask::IParser* parser = ActionTask::GetParser();
    ActionTask::Action action;
    for (const std::string& text : texts)
    {
        if (!parser->Parse(text.c_str(), &action, nullptr))
            return -1.0;
        sum += double(action.m_Id) + double(action.GetPosition().x) + double(action.GetPosition().y) +
               double(action.GetPosition().z);
    }
    return sum;
}

// The plain split: items at ';', each name up to '{', its parameters at ',' up to '}', the
// numbers of "id" and "path" read with strtof.
double SplitAll(const std::vector<std::string>& texts)
{
    double sum = 0.0;
    char buffer[256];
    for (const std::string& text : texts)
    {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        char* itemState = nullptr;
        for (char* item = strtok_r(buffer, ";", &itemState); item != nullptr; item = strtok_r(nullptr, ";", &itemState))
        {
            char* open = std::strchr(item, '{');
            if (open == nullptr)
                return -1.0;
            *open = 0;
            while (*item == ' ')
                ++item;
            const bool numbers = std::strcmp(item, "id") == 0 || std::strcmp(item, "path") == 0;
            char* paramState = nullptr;
            for (char* p = strtok_r(open + 1, ",}", &paramState); p != nullptr; p = strtok_r(nullptr, ",}", &paramState))
                if (numbers)
                    sum += double(std::strtof(p, nullptr));
        }
    }
    return sum;
}

void ActionParse(benchmark::State& state)
{
    const std::vector<std::string> texts = MakeTexts();
    double ratio = 0.0;
    for (auto _ : state)
    {
        const double ours = ParseAll(texts), base = SplitAll(texts);
        if (ours < 0.0 || std::fabs(ours - base) > 1e-6 * std::fabs(base))
        {
            state.SkipWithError("the parser and the split read different numbers");
            break;
        }
        ratio = vbench::RatioOfPasses([&] { benchmark::DoNotOptimize(ParseAll(texts)); },
                                      [&] { benchmark::DoNotOptimize(SplitAll(texts)); });
    }
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 2.0);
}

} // namespace

BENCHMARK(ActionParse)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GlobalObjectManager::Build();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
