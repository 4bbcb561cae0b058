// The score screen at the end of a mission and the mission rating: how much the guards noticed
// (alert), how violent the player was, how well he shot, and the professional score from the
// tasks, the clean takedowns and the accidents; the rating title from 9 (best) to 15.
#include "Client/hud/HudScore.h"

#include "AI/manager/AI_IManager.h"
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudMenuIngame.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Input/InputXPad.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Vesk::hud
{

namespace
{

constexpr float kTilt = -0.0523599f; // -3 degrees per unit of appearance

// otherwise is the result when y is 0 or less, which keeps the rating free of a division by zero;
// each caller picks the value that fits an empty count.
float Ratio(float x, float y, float otherwise)
{
    return y > 0.0f ? x / y : otherwise;
}

int32_t Stat(const kavrel::Level::Statistics& s, int32_t i)
{
    return int32_t(s.values[i]);
}

} // namespace

MissionStats GatherMissionStats(kavrel::Level& level)
{
    MissionStats m;
    // Zeroed first, so without an AI the four counts taken from it stay 0.
    uint32_t ai[7] = {};
    if (level.GetAI() != nullptr)
        kavrel::ai::IManager::Of(level.GetAI())->GetStatistics(ai);
    m.bodiesFound = int32_t(ai[2]);
    m.alarms = int32_t(ai[3]);
    m.contacts = int32_t(ai[4]);
    m.disguisesUncovered = int32_t(ai[5]);
    const kavrel::Level::Statistics& s = level.GetStatistics();
    m.enemiesKilled = Stat(s, 0);
    m.enemiesStunned = Stat(s, 1);
    m.civiliansStunned = Stat(s, 2);
    m.civilianMenKilled = Stat(s, 3);
    m.civilianOthersKilled = Stat(s, 4);
    m.bulletsFired = Stat(s, 5);
    m.bulletsHit = Stat(s, 6);
    m.headHits = Stat(s, 7);
    m.droppedWeapons = Stat(s, 8);
    // Six pairs from 9: the fourth holds the takedowns, the sixth the weapon counters.
    m.takedowns[0] = Stat(s, 15);
    m.takedowns[1] = Stat(s, 16);
    m.weaponCounters[0] = Stat(s, 19);
    m.weaponCounters[1] = Stat(s, 20);
    m.accidents = Stat(s, 21);
    m.nonCivilians = Stat(s, kavrel::Level::Statistics::kOtherActors);
    m.missionTargets = Stat(s, 25);
    for (int32_t i = 0; i < level.m_NumMissionTasks && i < kavrel::Level::MAX_MISSION_TASKS; ++i)
    {
        const int32_t flags = level.m_MissionTasks[i].flags;
        // Only secondary tasks count towards the rating; a task without the flag is passed over,
        // done or not.
        if ((flags & kavrel::Level::MissionTask::FLAG_SECONDARY) == 0)
            continue;
        ++m.tasksCounted;
        if ((flags & kavrel::Level::MissionTask::FLAG_COMPLETED) != 0)
            ++m.tasksDone;
    }
    m.playTime = level.m_Time;
    return m;
}

MissionRating ComputeMissionRating(const MissionStats& s)
{
    MissionRating r;
    // Each kind of notice adds its share: 3 alarms, 1 body found and 3 contacts give 0.1 + 0.1 +
    // 0.2 = 0.4. Thirty alarms or ten bodies alone fill the scale.
    r.alert = std::clamp(float(s.alarms) / 30.0f + float(s.bodiesFound) / 10.0f +
                             float(s.contacts + s.disguisesUncovered) / 15.0f,
                         0.0f, 1.0f);
    // Kills beyond the number of mission targets; with fewer kills than targets it is held at 0,
    // as a negative value would reach the square root below.
    const int32_t K = std::max(s.enemiesKilled - s.missionTargets, 0);
    const float share = Ratio(float(K), float(s.nonCivilians), 0.0f);
    // The roots make the first kill weigh most. With K = 4 of 20 non-civilians share is 0.2 and
    // the last term 2 * (0.08 + 0.04) = 0.24; one civilian man killed adds 0.35, making 0.59.
    r.violence = std::min(0.75f * std::sqrt(float(std::max(s.civilianOthersKilled, 0))) +
                              0.35f * std::sqrt(float(std::max(s.civilianMenKilled, 0))) +
                              std::sqrt(float(K)) * (0.08f + 0.2f * share),
                          1.0f);
    const float F = float(s.bulletsFired);
    // Without a shot both ratios are 1, which gives 1.2 and is clamped to full accuracy. With 10
    // shots, 8 hits and 5 to the head the result is 0.8 * 1.1 = 0.88.
    const float t = F > 0.0f ? float(s.bulletsHit) / F : 1.0f;
    const float u = F > 0.0f ? float(s.headHits) / F : 1.0f;
    r.accuracy = std::clamp(t * (1.0f + 0.2f * u), 0.0f, 1.0f);
    const float T = Ratio(float(s.tasksDone), float(s.tasksCounted), 0.0f);
    // Everyone killed or stunned, less the accidents, which count for P instead. The result can be
    // 0 or less, and then C keeps its 1.
    const int32_t N = s.enemiesKilled + s.enemiesStunned + s.civiliansStunned + s.civilianMenKilled +
                      s.civilianOthersKilled - s.accidents;
    const int32_t B = s.takedowns[0] + s.takedowns[1];
    const int32_t Wc = s.weaponCounters[0] + s.weaponCounters[1];
    float C = 1.0f;
    if (N > 0)
    {
        // 2 takedowns and 1 weapon counter over N = 4 give 0.75 + 0.25 = 1. With 2 weapons dropped
        // g is halved to 0.125 and C falls to 0.875.
        float g = float(Wc) / float(N);
        if (s.droppedWeapons > 0)
            g = (float(Wc) / float(s.droppedWeapons)) * g;
        C = std::clamp(1.5f * float(B) / float(N) + g, 0.0f, 1.0f);
    }
    // No targets count as a full share. The share has no limit of its own: 3 accidents for 1
    // target add 0.6, and only the sum is clamped.
    const float P = Ratio(float(s.accidents), float(s.missionTargets), 1.0f);
    // The weights add up to 1.1, so a mission without secondary tasks, where T is 0, can still
    // reach 1.
    r.overall = std::clamp(0.1f * T + 0.5f * r.accuracy + 0.3f * C + 0.2f * P, 0.0f, 1.0f);
    // The order of the tests decides. Alert 0.15, overall 0.85 and violence 0.1 give 11, as the
    // alert is not under 0.1. In this branch too much violence only drops the title to 12; 14 is
    // for violence above 0.7 that failed the first test.
    if (r.alert < 0.2f && r.overall > 0.7f)
    {
        if (r.overall > 0.79f && r.violence < 0.2f)
        {
            if (r.overall > 0.89f && r.alert < 0.1f)
                r.rating = r.alert < 0.001f && r.violence < 0.0001f && r.overall > 0.95f && K == 0 && B == 0 ? 9 : 10;
            else
                r.rating = 11;
        }
        else
            r.rating = 12;
    }
    else if (r.violence > 0.7f)
        r.rating = 14;
    else if (r.alert < 0.5f && r.overall > 0.45f)
        r.rating = 13;
    else
        r.rating = 15;
    return r;
}

// A null level leaves the default rating, so result never keeps what the caller had in it.
void ComputeMissionRating(kavrel::Level* level, MissionRating& result)
{
    result = MissionRating();
    if (level != nullptr)
        result = ComputeMissionRating(GatherMissionStats(*level));
}

// ---- the window ----

ScoreMenu& GetScoreMenu()
{
    static ScoreMenu menu;
    return menu;
}

void OpenScoreMenuWindow()
{
    GetScoreMenu().Open();
    ForgetWindows();
    OpenWindow(&GetScoreMenu());
}

void ScoreMenu::Open()
{
    ClearLinks();
    const bool pad = menu::ActivePad() != nullptr;
    m_Buttons[0].Setup(menu::LocalString(WindowCode('R', 'E', 'P', 'L')), 0, 0.0f, 0.0f, 0.8f, 0.8f, 2, pad, pad);
    m_Buttons[1].Setup(menu::LocalString(WindowCode('E', 'X', 'I', 'T')), 1, 0.0f, 0.0f, 0.8f, 0.8f, 2, pad, pad);
}

void ScoreMenu::Update(float dt, bool isTop)
{
    (void)isTop;
    InputXPad* pad = menu::ActivePad();
    SetCursorMode(pad == nullptr);
    for (int32_t i = 0; i < 2; ++i)
    {
        HintButton& b = m_Buttons[i];
        b.Update(dt, pad);
        if (!b.IsClicked())
            continue;
        b.Consume(pad);
        if (i == 0)
            PostAppCommand(MainProcess::CMD_REST, 0);
        else
            PostAppCommand(MainProcess::CMD_LLVL, kMenuLevelArg);
    }
}

void ScoreMenu::Draw(float dt, float appearance, bool isTop)
{
    (void)isTop;
    const float p = std::clamp(appearance, 0.0f, 1.0f);
    const float W = float(menu::ScreenWidth()), H = float(menu::ScreenHeight());
    // The button positions below are divided by W and H.
    if (W <= 0.0f || H <= 0.0f)
        return;
    const float sx = menu::ScaleX(), sy = menu::ScaleY();
    const float left = 0.35f * W, right = 0.65f * W, top = 0.2f * H;
    const float bottom = (menu::WideScreen() ? 0.81f : 0.825f) * H;
    // The panel tips over as it appears: at p = 0.5 it stands at -1.5 degrees. Everything drawn
    // with turn shares the angle and the centre.
    const float angle = kTilt * p;
    const float turn[4] = {std::sin(angle), std::cos(angle), (left + right) / 2.0f, (top + bottom) / 2.0f};
    const uint32_t white = menu::WithAlpha(0xFFFFFFu, p);
    menu::DrawSprite(menu::Sprite("window"), left, top, right, bottom, white, turn);
    if (const ui::Sprite* ornament = menu::Sprite("map_floor3"))
    {
        const float ow = (right - left) * 0.8f, oh = float(ornament->m_Height) * sy;
        menu::DrawSprite(ornament, (left + right - ow) / 2.0f, top - oh, (left + right + ow) / 2.0f, top, white, turn);
    }
    // The title.
    menu::SetTextScale(1, 0.9f, 0.9f);
    float tw = 0.0f, th = 0.0f;
    const char* title = menu::LocalString(WindowCode('S', 'C', '1', '4'));
    menu::TextSize(1, title, tw, th);
    menu::DrawText(1, (left + right - tw) / 2.0f, top + 20.0f * sy, white, title, turn);
    float y = top + 30.0f * sy + th;
    kavrel::Level* level = GetActiveLevel();
    // Without a level the title and the buttons are still drawn, so the player can leave the
    // screen.
    if (level != nullptr)
    {
        const MissionStats stats = GatherMissionStats(*level);
        const MissionRating rating = ComputeMissionRating(stats);
        const float centre = (left + right) / 2.0f;
        menu::SetTextScale(2, 0.7f, 0.7f);
        float zw = 0.0f, lh = 0.0f;
        menu::TextSize(2, "000", zw, lh);
        // The bar starts at the centre and leaves room for 10 pixels, three digits and a margin of
        // 20 (scaled), so a 100 still ends inside the panel. A narrow panel gets at least 10
        // pixels of bar.
        const float barLength = std::max(10.0f, (right - left) / 2.0f - 30.0f * sx - zw);
        const ui::Sprite* bar = menu::Sprite("elec_time");
        const uint32_t bars[4] = {WindowCode('S', 'C', '0', '1'), WindowCode('S', 'C', '0', '2'),
                                  WindowCode('S', 'C', '0', '3'), WindowCode('S', 'C', '0', '4')};
        const float values[4] = {rating.alert, rating.violence, rating.accuracy, rating.overall};
        char number[32];
        for (int32_t i = 0; i < 4; ++i, y += lh)
        {
            const char* label = menu::LocalString(bars[i]);
            float w = 0.0f, h = 0.0f;
            menu::TextSize(2, label, w, h);
            menu::DrawText(2, centre - 10.0f * sx - w, y, white, label, turn);
            const float bx = centre, by = y + lh * 0.25f, bh = lh * 0.5f;
            menu::DrawSprite(bar, bx, by, bx + barLength, by + bh, menu::WithAlpha(0x404040u, p), turn);
            if (values[i] > 0.01f)
                menu::DrawSprite(bar, bx, by, bx + values[i] * barLength, by + bh, white, turn);
            // Cut, not rounded: 0.876 shows as 87.
            std::snprintf(number, sizeof(number), "%d", int32_t(values[i] * 100.0f));
            menu::DrawText(2, bx + barLength + 10.0f * sx, y, white, number, turn);
        }
        y += lh * 0.5f;
        menu::SetTextScale(2, 0.8f * 0.7f, 0.8f * 0.7f);
        // Measured again because the scale is now 0.56; lh is the row height of the counters from
        // here on.
        menu::TextSize(2, "0", zw, lh);
        // Total minutes, split later: 3725 seconds are 62 minutes, shown as 01:02:05.
        const auto minutes = int32_t(stats.playTime / 60.0f);
        // Paired with labels by place, so the two must be changed together; the eighth label has
        // no counter and goes with the time.
        const int32_t counters[7] = {stats.contacts + stats.disguisesUncovered,
                                     stats.alarms,
                                     stats.bodiesFound,
                                     std::max(stats.enemiesKilled, 0),
                                     stats.civilianMenKilled + stats.civilianOthersKilled,
                                     stats.accidents,
                                     stats.takedowns[0] + stats.takedowns[1]};
        const uint32_t labels[8] = {WindowCode('S', 'C', '0', '5'), WindowCode('S', 'C', '0', '7'),
                                    WindowCode('S', 'C', '0', '6'), WindowCode('S', 'C', '0', '8'),
                                    WindowCode('S', 'C', '0', '9'), WindowCode('S', 'C', '1', '0'),
                                    WindowCode('S', 'C', '1', '1'), WindowCode('S', 'C', '1', '3')};
        for (int32_t i = 0; i < 8; ++i, y += lh)
        {
            if (i < 7)
                std::snprintf(number, sizeof(number), "%d", counters[i]);
            else
                std::snprintf(number, sizeof(number), "%02d:%02d:%02d", minutes / 60, minutes % 60,
                              int32_t(stats.playTime) - 60 * minutes);
            const char* label = menu::LocalString(labels[i]);
            float w = 0.0f, h = 0.0f;
            menu::TextSize(2, label, w, h);
            menu::DrawText(2, centre - 10.0f * sx - w, y, white, label, turn);
            menu::DrawText(2, centre + 10.0f * sx, y, white, number, turn);
        }
        if (right - left > 2.0f)
        {
            menu::DrawSprite(bar, left + 20.0f * sx, y, right - 20.0f * sx, y + 3.0f * sy, white, turn);
            y += 10.0f * sy;
        }
        menu::SetTextScale(1, 0.9f, 0.9f);
        const char* ratingLabel = menu::LocalString(WindowCode('S', 'C', '1', '2'));
        // Ratings 9 to 15 map to the strings SCR1 to SCR7, so 12 takes SCR4. The clamp keeps any
        // other value within those seven.
        const int32_t r = std::clamp(rating.rating - 9, 0, 6);
        const char* ratingText = menu::LocalString(WindowCode('S', 'C', 'R', char('1' + r)));
        float w = 0.0f, h = 0.0f;
        menu::TextSize(1, ratingLabel, w, h);
        menu::DrawText(1, centre - 10.0f * sx - w, y, white, ratingLabel, turn);
        menu::DrawText(1, centre + 10.0f * sx, y, white, ratingText, turn);
    }
    // The buttons under the panel: Exit at the right, Replay left of it.
    float size[2] = {};
    m_Buttons[1].Measure(size, gamemenu::TextScale(), nullptr);
    const float exitX = right - size[0], by = bottom + 10.0f * sy;
    m_Buttons[1].SetPosition(exitX / W, by / H);
    m_Buttons[0].SetPosition((exitX - 110.0f * sx - size[0]) / W, by / H);
    m_Buttons[0].Draw(dt, p, gamemenu::TextScale(), 0xFFFFFFFFu, nullptr);
    const bool hidden = (m_Buttons[1].m_Flags & HintButton::kDisabled) != 0;
    m_Buttons[1].Draw(dt, hidden ? 0.5f * p : p, gamemenu::TextScale(), 0xFFFFFFFFu, nullptr);
}

} // namespace Vesk::hud
