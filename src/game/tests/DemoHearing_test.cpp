// The hearing step on the demo level as the application runs it: the player's AI controller is
// set, the hedge lies across the guard's sight line and lets fewer looks through than the line
// beside it, and the player's shot into the sky goes off.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/manager/AI_Manager.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Core/Rand.h"
#include "game/tests/showcase/DemoActors.h"
#include "game/tests/showcase/DemoHearing.h"
#include "support/LogLines.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

const std::string* Find(const test::LogLines& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return &line;
    return nullptr;
}

} // namespace

TEST(DemoHearing, TheHedgeBlocksTheSightLineAndThePlayerFires)
{
    test::LogLines log;
    SeedRand(29);
    test::DemoApplication app("demo_hearing");
    MainProcess* process = app.Process();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::DemoActors actors;
        kavrel::DemoHearing demo(true);
        float time = 1.0f;
        for (int32_t frame = 0; frame < 60 && !demo.Done(); ++frame)
        {
            kavrel::Level* level = process->GetActiveLevel();
            ASSERT_NE(level, nullptr);
            time += 0.04f;
            level->Update(time, 0.04f);
            actors.Frame(level);
            // The other steps are over after a second.
            demo.Frame(level, actors, frame >= 25);
        }
        EXPECT_TRUE(demo.Done());
        EXPECT_NE(Find(log, "Hearing: the player's AI controller is set"), nullptr);
        EXPECT_NE(Find(log, "Hearing: the hedge HDGE is in the sense machine"), nullptr);
        // The hedge's record makes it a sphere of half its width (3) round its centre: it lies across
        // the sight line of a standing player as of a crouching one, and hides him in most looks;
        // beside it he is seen in all.
        struct Line
        {
            const char* what;
            unsigned boxes;
            bool hidden;
        };
        for (const Line& l : {Line{"standing behind the hedge", 1, true}, Line{"crouching behind the hedge", 1, true},
                              Line{"standing beside the hedge", 0, false}})
        {
            SCOPED_TRACE(l.what);
            const std::string* line = Find(log, std::string("Hearing: the player ") + l.what + ": ");
            if (line == nullptr)
            {
                ADD_FAILURE() << "no line";
                continue;
            }
            unsigned boxes = 0;
            int seen = 0, looks = 0;
            const size_t at = line->find(": ", line->find(l.what)) + 2;
            EXPECT_EQ(std::sscanf(line->c_str() + at,
                                  "%u block-vision box(es) on the guard's sight line, seen in %d of %d looks", &boxes,
                                  &seen, &looks),
                      3)
                << *line;
            EXPECT_EQ(boxes, l.boxes);
            EXPECT_EQ(looks, kavrel::DemoHearing::kLooks);
            if (l.hidden)
                EXPECT_LT(seen, looks);
            else
                EXPECT_EQ(seen, looks);
        }
        // The shot goes off through the game's own shot (who hears it is the game run's to show:
        // the stand-in frames here give the sense machine no listener in reach).
        EXPECT_NE(Find(log, "Hearing: the player fires his pistol into the sky"), nullptr);
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.find("Hearing") != std::string::npos || line.find("AI: ") != std::string::npos ||
                    line.find("WARNING") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        actors.Stop();
        demo.Release();
        process->Shut();
    }
}
