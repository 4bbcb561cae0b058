// The mission's score screen: four rating bars, eight counters, the play time and the rating
// title, with Replay (restart the level) and Exit (back to the start menu); and the rating itself,
// computed from the AI's and the level's statistics and the mission tasks.
#pragma once

#include <cstdint>

#include "Client/hud/HudUtils.h"

namespace Vesk::kavrel
{
class Level;
}

namespace Vesk::hud
{

struct MissionRating
{
    int32_t rating = 15;   // 9 to 15; 9 is the best
    float alert = 0.0f;    // 0 to 1: how much the guards noticed
    float violence = 0.0f; // 0 to 1
    float overall = 1.0f;  // 0 to 1: the professional score
    float accuracy = 1.0f; // 0 to 1
};

// The counters the rating reads, gathered from the level (its statistics, tasks and AI).
struct MissionStats
{
    // From the AI's statistics.
    int32_t bodiesFound = 0, disguisesUncovered = 0, contacts = 0, alarms = 0;
    // From the level's statistics.
    int32_t enemiesKilled = 0, enemiesStunned = 0, civiliansStunned = 0, civilianMenKilled = 0,
            civilianOthersKilled = 0, bulletsFired = 0, bulletsHit = 0, headHits = 0, droppedWeapons = 0,
            takedowns[2] = {}, weaponCounters[2] = {}, accidents = 0, nonCivilians = 0, missionTargets = 0;
    // Mission tasks counted for the rating, and of them those done.
    int32_t tasksCounted = 0, tasksDone = 0;
    float playTime = 0.0f;
};

MissionStats GatherMissionStats(kavrel::Level& level);
MissionRating ComputeMissionRating(const MissionStats& stats);
void ComputeMissionRating(kavrel::Level* level, MissionRating& result);

class ScoreMenu : public IHudWindow
{
public:
    void Draw(float dt, float appearance, bool isTop) override;
    void Update(float dt, bool isTop) override;
    void Open() override;
    uint32_t GetWindowId() const override { return 0; }

    HintButton m_Buttons[2]; // Replay, Exit
};

ScoreMenu& GetScoreMenu();

} // namespace Vesk::hud
