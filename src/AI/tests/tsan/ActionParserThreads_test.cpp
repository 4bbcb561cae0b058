// Action texts parsed on several threads at once: the parser, its error word and the shared
// command parser are single instances, used under one lock; every thread reads its own texts
// back, refusals included.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "AI/tasks/AI_ActionTask.h"

namespace Vesk::kavrel::ai
{
namespace
{

TEST(ActionParserThreads, EachThreadReadsItsOwnTexts)
{
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&wrong, t]
            {
                for (int i = 0; i < 300; ++i)
                {
                    const uint32_t id = uint32_t(t * 1000 + i);
                    const std::string text = "id{" + std::to_string(id) + "}; f{}; path{" + std::to_string(t) +
                                             ", 0, 1}; cmd{load, " + std::to_string(t) + ", const, 7}";
                    ActionTask::Action a;
                    if (!ActionTask::GetParser()->Parse(text.c_str(), &a, nullptr) || a.m_Id != id ||
                        a.GetPosition().x != float(t) || a.m_Args.GetNumArgs() != 4)
                        ++wrong[size_t(t)];
                    ActionTask::Action refused;
                    if (ActionTask::GetParser()->Parse("id{1}; tprg{9}", &refused, nullptr))
                        ++wrong[size_t(t)];
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
} // namespace Vesk::kavrel::ai
