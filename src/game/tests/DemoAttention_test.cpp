// The demo guard's attention on the demo level as the application runs it: a shot wounds him in
// the leg, his actor goes on alarm with the combat action as its source, the level script's
// handler logs it, and his attention falls back a level per reduce time, to guard and to relax.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Core/Rand.h"
#include "game/tests/showcase/DemoActors.h"
#include "game/tests/showcase/DemoAttention.h"
#include "support/LogLines.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

// The index of the first line holding the text, or -1.
int Find(const test::LogLines& log, const std::string& text)
{
    for (size_t i = 0; i < log.lines.size(); ++i)
        if (log.lines[i].find(text) != std::string::npos)
            return int(i);
    return -1;
}

} // namespace

TEST(DemoAttention, AWoundedGuardIsAlarmedByTheCombatActionAndFallsBackLevelByLevel)
{
    test::LogLines log;
    SeedRand(71);
    test::DemoApplication app("demo_attention");
    MainProcess* process = app.Process();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::DemoActors actors;
        kavrel::DemoAttention demo;
        // 25 frames a second: the two falls of 6 s each take some 300 frames.
        float time = 1.0f;
        for (int32_t frame = 0; frame < 1200 && !demo.Done(); ++frame)
        {
            kavrel::Level* level = process->GetActiveLevel();
            ASSERT_NE(level, nullptr);
            time += 0.04f;
            level->Update(time, 0.04f);
            actors.Frame(level);
            demo.Frame(level, actors.GetGuardActor());
        }
        EXPECT_TRUE(demo.Done()) << "AI time " << kavrel::ai::GetAITime() << ", reduce time "
                                 << kavrel::ai::enemyinfo::ActorSettings().AttentionReduceTime;
        const int wound = Find(log, "Attention: a shot wounds the guard in the leg");
        const int alarm = Find(log, "Attention: the guard is <ATTENTION_ALARM> (source <SOURCE_COMBAT_ACTION>)");
        const int handlerAlarm = Find(log, "Level: the guard is alarmed: SOURCE_COMBAT_ACTION");
        const int guard = Find(log, "Attention: the guard falls back to <ATTENTION_GUARDER> (source <SOURCE_REDUCE>)");
        const int handlerGuard = Find(log, "Level: the guard is on guard: SOURCE_REDUCE");
        const int relax = Find(log, "Attention: the guard falls back to <ATTENTION_RELAX> (source <SOURCE_REDUCE>)");
        EXPECT_GE(wound, 0);
        EXPECT_GT(alarm, wound);
        EXPECT_GT(handlerAlarm, wound) << "the level script's handler names the source";
        EXPECT_GT(guard, alarm);
        EXPECT_GT(handlerGuard, alarm);
        EXPECT_GT(relax, guard);
        EXPECT_LT(Find(log, "the routine stops"), 0);
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.find("Attention") != std::string::npos || line.find("Level:") != std::string::npos ||
                    line.find("WARNING") != std::string::npos || line.find("attention") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        actors.Stop();
        demo.Release();
        process->Shut();
    }
}
