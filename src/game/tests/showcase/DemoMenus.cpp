#include "game/tests/showcase/DemoMenus.h"

#include "Client/hud/Hud.h"
#include "Client/hud/HudKeyHints.h"
#include "Client/hud/HudMenuIngame.h"
#include "Client/hud/HudOptions.h"
#include "Client/hud/HudUtils.h"
#include "Client/hud/HudMapInternal.h"
#include "Client/hud/HudPlayerSelect.h"
#include "Client/hud/HudScore.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Client/app/Level.h"
#include "Client/player/ActorControl.h"
#include "Client/app/GameConfig.h"
#include "Client/app/LevelMap.h"
#include "Core/Log.h"
#include "Input/InputServer.h"
#include "Platform/input/InputSource.h"
#include "Platform/input/KeyCodes.h"
#include "Script/ScriptManager.h"
#include "UI/UISprite.h"

#include <strings.h>

#include <chrono>

namespace Vesk::kavrel
{

namespace
{

constexpr const char* kMenuLevel = "gamemenu";
// Frames a step may wait for the menus before the run gives the script up, and the least time it
// waits however fast the frames come: some menus wait on work of other threads (the save slots'
// listing, a save) or fade in by the clock.
constexpr uint32_t kStepPatience = 240;
constexpr double kStepPatienceSeconds = 20.0;
// Frames the start menu is left to fade in before its screenshot.
constexpr uint32_t kSettleFrames = 12;

bool MenuLevelRunning(const MainProcess& process)
{
    return ::GetActiveLevel() != nullptr && process.GetLevelName() != nullptr &&
           strcasecmp(process.GetLevelName(), kMenuLevel) == 0;
}

bool IsTop(const hud::IHudWindow& window)
{
    return hud::GetTopWindow() == &window;
}

// The menu has faded in: its six items are fully shown once their fade time reaches 2.
bool Settled(uint32_t frames)
{
    return hud::GetSharedMenuList().m_FadeTime >= 2.0f && frames >= kSettleFrames;
}

// The row of the save window that stands for slot 0: its save, or the free row that saves there.
int32_t RowOfSlotZero(const hud::SaveGameWindow& window)
{
    for (int32_t row = 0; row < window.m_List.GetCount(); ++row)
    {
        const SaveSlotInfo* record = window.GetRowRecord(row);
        if (record != nullptr ? record->slot == 0 : window.GetFreeRowSlot(row) == 0)
            return row;
    }
    return -1;
}

// The key hints the HUD draws: those with texts and not hidden.
int32_t ShownKeyHints()
{
    int32_t n = 0;
    for (int32_t i = 0; i < hud::kNumKeyHints; ++i)
    {
        const hud::KeyHint* r = hud::GetKeyHintRecord(i);
        n += r != nullptr && r->count > 0 && !r->hidden ? 1 : 0;
    }
    return n;
}

} // namespace

DemoMenus::DemoMenus(MainProcess& process, bool headless, DemoFactory makeDemo, uint32_t demoFrames)
    : m_Process(process), m_Headless(headless), m_MakeDemo(std::move(makeDemo)), m_DemoFrames(demoFrames)
{
}

DemoMenus::~DemoMenus()
{
    m_Demo.reset();
    if (m_Headless)
        LogPrintf("Menus: the scripted menus ended at step %d", m_Step);
}

void DemoMenus::Next(Step step, const char* what)
{
    if (what != nullptr)
        LogPrintf("Menus: %s", what);
    if (m_SwitchKey != 0)
    {
        input::script::ReleaseKey(m_SwitchKey);
        m_SwitchKey = 0;
    }
    m_Step = step;
    m_Frame = 0;
    m_StepStart = std::chrono::steady_clock::now();
    m_Aiming = -1;
    m_Sub = 0;
}

void DemoMenus::Point(float x, float y)
{
    if (InputServer* input = g_sgInputServer)
        input::script::MoveMouse(int32_t(x) - input->m_CursorX, int32_t(y) - input->m_CursorY);
}

void DemoMenus::LowerVolume()
{
    hud::OptionsListWindow& page = hud::GetOptionsMenu().m_OptionsList;
    const hud::OptionsListWindow::Option* master = page.GetOption(0);
    float x = 0.0f, y = 0.0f;
    switch (m_Sub)
    {
    case 0: // the page is in: the mouse on the slider's knob focuses its line
        if (!IsTop(page) || page.m_PageId != hud::OptionsMenu::PAGE_SOUND || m_Frame < kSettleFrames ||
            master == nullptr || !page.GetSliderPoint(0, master->value, &x, &y))
            return;
        m_Volume = master->value;
        Point(x, y);
        break;
    case 1:
        input::script::PressButton(0);
        break;
    case 2:
        page.GetSliderPoint(0, m_Volume / 2, &x, &y);
        Point(x, y);
        break;
    case 3:
        Tap(DIK_F11);
        break;
    case 4:
        input::script::ReleaseButton(0);
        LogPrintf("Menus: options: the master volume dragged from %d to %d", m_Volume,
                  master != nullptr ? master->value : -1);
        break;
    case 5:
        page.GetButtonPoint(hud::OptionsListWindow::BUTTON_APPLY, &x, &y);
        Point(x, y);
        break;
    case 6:
        input::script::PressButton(0);
        break;
    case 7:
        input::script::ReleaseButton(0);
        break;
    default:
        if (!IsTop(hud::GetOptionsMenu()))
            return;
        if (const Config* config = g_Config; config != nullptr && m_Sub == 8)
            LogPrintf("Menus: options applied: the master volume is %.2f", double(config->GetSoundSettings().master));
        m_Sub = 9;
        if (Choose(hud::GetOptionsMenu().m_MenuList, hud::OptionsMenu::COMMAND_BACK))
            Next(kNewGame, "options: back to the start menu");
        return;
    }
    ++m_Sub;
}

void DemoMenus::Tap(uint16_t key)
{
    input::script::PressKey(uint8_t(key));
    m_Held = key;
}

bool DemoMenus::ChooseAnswer(const hud::QueryHudWindow& question, int32_t answer)
{
    return question.TakesAnswers() && Choose(question.m_Answers, answer);
}

bool DemoMenus::Choose(const hud::MenuList& list, int32_t item)
{
    InputServer* input = g_sgInputServer;
    if (input == nullptr || m_Held != 0)
        return false;
    if (m_Aiming != item)
    {
        int32_t rect[4];
        if (!list.GetItemRect(item, rect))
            return false;
        // A focused item slides right and grows: the point stays inside it both ways when it sits
        // well right of the text's start (half way to the list's edge for a full-width hit).
        const float right = (list.m_Flags & hud::MenuList::kFullWidthHit) != 0 ? float(list.m_Right) : float(rect[2]);
        float x = float(rect[0]) + ((list.m_Flags & hud::MenuList::kFullWidthHit) != 0 ? 0.5f : 0.75f) *
                                       (right - float(rect[0]));
        float y = 0.5f * float(rect[1] + rect[3]);
        if ((list.m_Flags & hud::MenuList::kRotated) != 0)
        {
            // The list hit-tests the mouse turned back into its unrotated frame.
            const float s = list.m_Rotation[0], c = list.m_Rotation[1];
            const float cx = list.m_RotationCentre[0], cy = list.m_RotationCentre[1];
            const float dx = x - cx, dy = y - cy;
            x = cx + c * dx - s * dy;
            y = cy + s * dx + c * dy;
        }
        input::script::MoveMouse(int32_t(x) - input->m_CursorX, int32_t(y) - input->m_CursorY);
        m_Aiming = item;
        m_AimFrame = m_Frame;
        return false;
    }
    if (list.m_Focus != item)
    {
        if (m_Frame - m_AimFrame > 8)
            m_Aiming = -1; // moved meanwhile: aim again
        return false;
    }
    Tap(DIK_RETURN);
    m_Aiming = -1;
    return true;
}

void DemoMenus::Script()
{
    ++m_Frame;
    if (m_Held != 0)
    {
        input::script::ReleaseKey(uint8_t(m_Held));
        m_Held = 0;
        return;
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_StepStart).count();
    if (m_Frame > kStepPatience && waited >= kStepPatienceSeconds && m_Step != kDemo && m_Step != kDone)
    {
        LogWarning("WARNING: Menus: step %d did not come about; the scripted menus stop", m_Step);
        Next(kDone, nullptr);
        return;
    }
    hud::GameMenu& game = hud::GetGameMenu();
    hud::StartupMenu& start = hud::GetStartupMenu();
    hud::SaveGameWindow& slots = hud::GetSaveGameWindow();
    hud::QueryHudWindow& question = hud::GetQuestionWindow();
    const hud::MenuList& list = hud::GetSharedMenuList();
    switch (m_Step)
    {
    case kStartMenu:
        if (IsTop(start) && Settled(m_Frame))
        {
            Tap(DIK_F11);
            LogPrintf("Menus: the start menu over <%s>, newest save %d, focus on item %d", m_Process.GetLevelName(),
                      hud::StartupMenu::FindNewestSave(), list.m_Focus);
            Next(kOptions, nullptr);
        }
        break;
    case kOptions:
        if (IsTop(start) && Choose(list, 3))
            Next(kOptionsPage, "the options menu");
        break;
    case kOptionsPage:
        if (IsTop(hud::GetOptionsMenu()) && hud::GetOptionsMenu().m_MenuList.m_FadeTime >= 2.0f &&
            Choose(hud::GetOptionsMenu().m_MenuList, hud::OptionsMenu::PAGE_SOUND))
            Next(kVolume, "options: the sound page");
        break;
    case kVolume:
        LowerVolume();
        break;
    case kNewGame:
        if (IsTop(start) && Choose(list, 1))
            Next(kDemo, "new game chosen");
        break;
    case kDemo:
        // The level's start tip with its buttons, and later the key hints in play: a screenshot
        // of each once it is shown in full.
        if (!m_TipShot && hud::s_DialogMode && hud::GetTipButtonCount() > 0 && hud::game::TipAnimation >= 1.5f)
        {
            Tap(DIK_F11);
            m_TipShot = true;
            LogPrintf("Menus: the start tip with its %d buttons", hud::GetTipButtonCount());
            break;
        }
        if (!m_KeyHintsShot && hud::background::FNDraw == nullptr && ShownKeyHints() > 0)
        {
            Tap(DIK_F11);
            m_KeyHintsShot = true;
            LogPrintf("Menus: %d key hints in play", ShownKeyHints());
            break;
        }
        if (m_Demo != nullptr && m_Process.GetFrameCount() - m_DemoStart >= m_DemoFrames)
        {
            // The menu disables its Save while the game may not be saved (a takedown running, a
            // mini-game open) and keeps it so while it is open: it opens once saving is allowed.
            if (const Level* playing = ::GetActiveLevel(); playing != nullptr && !playing->CanSaveGame())
            {
                if (!m_SaveWaitLogged)
                    LogPrintf("Menus: the in-game menu waits until the game may be saved");
                m_SaveWaitLogged = true;
                break;
            }
            if (!m_CoverSave.Prepare(::GetActiveLevel()))
                break;
            // The in-game HUD's screenshot before the menu covers it.
            Tap(DIK_F11);
            LogPrintf("Menus: the in-game HUD over <%s>: weapon %s, subtitle \"%s\"", m_Process.GetLevelName(),
                      hud::s_WeaponItem != nullptr ? "in hand" : "none", hud::GetSubtitle());
            Next(kOpenMenu, "the demo's routines are done; Escape opens the in-game menu");
        }
        break;
    case kOpenMenu:
    case kReopenMenu:
    case kQuitMenu:
        if (m_Step == kOpenMenu)
            m_CoverSave.Watch(::GetActiveLevel(), false);
        if (!IsTop(game))
        {
            // The menu that is to save opens while the game may be saved: it keeps its Save as
            // it found it.
            const Level* playing = ::GetActiveLevel();
            const bool mayOpen = m_Step != kOpenMenu || playing == nullptr || playing->CanSaveGame();
            if (mayOpen && (m_Frame == 1 || m_Frame % 60 == 0))
                Tap(DIK_ESCAPE);
            break;
        }
        if (!Settled(m_Frame))
            break;
        if (m_Step == kOpenMenu && list.IsItemDisabled(1))
        {
            // Saving was refused between the check and the opening (a routine's move): closed
            // again, and opened once saving is allowed.
            LogPrintf("Menus: the in-game menu opened with its Save disabled; it closes and opens again");
            Tap(DIK_ESCAPE);
            break;
        }
        if (m_Step == kOpenMenu)
        {
            m_CoverSave.Watch(::GetActiveLevel(), m_Process.IsPaused());
            Tap(DIK_F11);
            LogPrintf("Menus: the in-game menu over <%s>", m_Process.GetLevelName());
            Next(kSave, nullptr);
        }
        else if (m_Step == kReopenMenu)
            Next(kLoad, nullptr);
        else if (Choose(list, 5))
            m_Step = kQuitMenu, m_Frame = kStepPatience / 2; // the question follows
        break;
    case kSave:
        if (IsTop(game))
            Choose(list, 1);
        else if (IsTop(slots) && !slots.IsEnumerating() && RowOfSlotZero(slots) >= 0)
            Choose(slots.m_List, RowOfSlotZero(slots));
        else if (IsTop(question) && question.m_WindowId == hud::SaveGameWindow::kQuestionOverwrite)
            ChooseAnswer(question, 0);
        else if (hud::GetTopWindow() == nullptr)
            Next(kReopenMenu, "saved into slot 0");
        break;
    case kLoad:
        if (IsTop(game))
            Choose(list, 2);
        else if (IsTop(slots) && !slots.IsEnumerating() && RowOfSlotZero(slots) >= 0)
            Choose(slots.m_List, RowOfSlotZero(slots));
        else if (IsTop(question) && question.m_WindowId == hud::SaveGameWindow::kQuestionLoad &&
                 ChooseAnswer(question, 0))
            Next(kWaitForLoad, "loading slot 0");
        break;
    case kWaitForLoad:
        if (::GetActiveLevel() != nullptr && hud::GetTopWindow() == nullptr && m_Frame > 10)
        {
            m_CoverSave.CheckRestored(::GetActiveLevel());
            Next(kMapScreen, "slot 0 is back; the map screen opens");
        }
        break;
    case kExit:
        if (IsTop(question) && question.m_WindowId == hud::kQuestionQuit)
        {
            if (ChooseAnswer(question, 0))
                Next(kDone, "exit chosen: the game ends");
        }
        else if (IsTop(start) && Settled(m_Frame))
            Choose(list, 5);
        break;
    case kMapScreen:
    case kMapPan:
    case kMapTabs:
    case kSwitchPlayer:
    case kFinishMission:
    case kScoreScreen:
        ScriptMapAndScore();
        break;
    default:
        break;
    }
    // The quit question of the in-game menu: yes loads the start-menu level.
    if (m_Step == kQuitMenu && IsTop(question) && question.m_WindowId == hud::kQuestionQuit &&
        ChooseAnswer(question, 0))
        Next(kExit, "quit to the start menu");
}

void DemoMenus::MouseTo(int32_t x, int32_t y)
{
    if (const InputServer* input = g_sgInputServer)
        input::script::MoveMouse(x - input->m_CursorX, y - input->m_CursorY);
}

// The controlled character's control lets him hand over to another (the selection opens only then).
static bool PlayerCanSwitch(Level& level)
{
    const int32_t i = level.m_CurrentControl;
    return i >= 0 && i < level.m_NumPlayers && level.m_PlayerControls.As<ActorControl>(i).CanSwitchPlayer();
}

void DemoMenus::ScriptMapAndScore()
{
    Level* level = ::GetActiveLevel();
    if (level == nullptr)
        return;
    int32_t viewport[4] = {};
    hud::GetMapRect(viewport, false);
    const int32_t cx = (viewport[0] + viewport[2]) / 2, cy = (viewport[1] + viewport[3]) / 2;
    switch (m_Step)
    {
    case kMapScreen:
        if (m_Frame == 1)
        {
            hud::ShowMapScreen(true, 1);
            LogPrintf("Menus: the map screen on floor %d of %d", hud::map::Floor,
                      level->m_Map != nullptr ? level->m_Map->GetNumFloors() : 0);
        }
        else if (m_Frame == 2)
            MouseTo(cx, cy);
        else if (m_Frame == 30)
        {
            Tap(DIK_F11);
            Next(kMapPan, nullptr);
        }
        break;
    case kMapPan:
        // A drag of the left button pans the floor under the cursor.
        if (m_Frame == 2)
            input::script::PressButton(0);
        else if (m_Frame > 2 && m_Frame < 14)
            input::script::MoveMouse(-8, 4);
        else if (m_Frame == 14)
            input::script::ReleaseButton(0);
        else if (m_Frame == 16)
        {
            LogPrintf("Menus: the map panned to (%.1f, %.1f) at zoom %.1f", hud::map::Target.x, hud::map::Target.z,
                      hud::map::Zoom);
            Next(kMapTabs, nullptr);
        }
        break;
    case kMapTabs:
    {
        // The OBJECTIVES label: the first cell of the tab bar's plate.
        const ui::Sprite* plate = hud::s_HudSprites != nullptr ? hud::s_HudSprites->FindSprite("map_layer4") : nullptr;
        const float sw = plate != nullptr ? float(plate->m_Width) * hud::s_ScaleX : 0.0f;
        const float u = (sw - 20.0f * hud::s_ScaleX) / 3.0f;
        const auto x = int32_t((float(hud::s_ScreenWidth) - sw) / 2.0f + 10.0f * hud::s_ScaleX + 0.5f * u);
        const auto y = int32_t(20.0f * hud::s_ScaleY) + 2;
        if (m_Frame == 1)
            MouseTo(x, y);
        else if (m_Frame == 3)
            input::script::PressButton(0);
        else if (m_Frame == 5)
            input::script::ReleaseButton(0);
        else if (m_Frame == 40 && hud::map::Tab == 0)
        {
            Tap(DIK_F11);
            LogPrintf("Menus: the objectives tab lists %d task(s)", hud::map::TaskList.GetCount());
        }
        else if (m_Frame > 42 && hud::map::Enabled)
        {
            if (m_Frame % 20 == 0)
                Tap(DIK_ESCAPE);
        }
        else if (m_Frame > 42)
            Next(kSwitchPlayer, "the map screen is closed");
        break;
    }
    case kSwitchPlayer:
    {
        // The player's switch key, held, opens the selection (once the HUD is free: another mode
        // may hold it a while, a mini-game another routine started; and once the player may
        // switch: a routine may still hold him in a takedown or a fight) and keeps it open; its
        // keys follow from then on, and the key let go closes it. A routine that takes the
        // player while the key is held keeps the selection shut: the key is let go and pressed
        // again once he is free. The step gives up a little before the menus' patience ends.
        if (m_Sub == 0)
        {
            const double waited =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m_StepStart).count();
            const bool canSwitch = PlayerCanSwitch(*level);
            if (hud::s_State == hud::HUD_STATE_PLAYER_SELECT)
                m_Sub = int32_t(m_Frame);
            else if (m_Frame >= kStepPatience && waited >= kStepPatienceSeconds - 2.0)
            {
                LogWarning("WARNING: Menus: the player selection did not open");
                m_Sub = int32_t(m_Frame);
            }
            else if (m_SwitchKey != 0 && !canSwitch)
            {
                input::script::ReleaseKey(m_SwitchKey);
                m_SwitchKey = 0;
            }
            else if (m_SwitchKey == 0 && hud::s_State == hud::HUD_STATE_IDLE && canSwitch)
            {
                m_SwitchKey = uint8_t(m_Process.GetConfig().m_KeysConfig.Player);
                input::script::PressKey(m_SwitchKey);
            }
            break;
        }
        const uint32_t frame = m_Frame - uint32_t(m_Sub) + 1; // 1 when it opened
        if (frame == 4)
            Tap(DIK_RIGHT);
        else if (frame == 12)
            Tap(DIK_F11);
        else if (frame == 16)
            Tap(DIK_RETURN);
        else if (frame == 24)
        {
            LogPrintf("Menus: the player selection shows slot %d of %d; control is with player %d of %d",
                      hud::s_PlayerSelectIndex, hud::playersel::NumSlots, level->m_CurrentControl,
                      level->m_NumPlayers);
            Next(kFinishMission, nullptr);
        }
        break;
    }
    case kFinishMission:
        if (m_Frame == 1 && g_ScriptMgr != nullptr)
        {
            ScriptLock lock;
            g_ScriptMgr->SetCurrentTable("Level");
            if (g_ScriptMgr->HasFunction("FinishDemo"))
                g_ScriptMgr->CallFunction("FinishDemo", nullptr, 0, nullptr, 0);
            g_ScriptMgr->SetCurrentTable(nullptr);
        }
        else if (IsTop(hud::GetScoreMenu()) && hud::background::Fade >= 1.0f)
        {
            Tap(DIK_F11);
            hud::MissionRating rating;
            hud::ComputeMissionRating(level, rating);
            LogPrintf("Menus: the score screen rates the mission %d (alert %.2f, overall %.2f)", rating.rating,
                      rating.alert, rating.overall);
            Next(kScoreScreen, nullptr);
        }
        break;
    case kScoreScreen:
    {
        // Exit: its label's middle, clicked.
        const hud::HintButton& exit = hud::GetScoreMenu().m_Buttons[1];
        float size[2] = {};
        exit.Measure(size, hud::gamemenu::TextScale(), nullptr);
        // (The step's first frame may go to releasing the screenshot's key: the mouse moves on the
        // next ones too.)
        if (m_Frame <= 3)
            MouseTo(int32_t(exit.m_X * float(hud::s_ScreenWidth) + size[0] / 2.0f),
                    int32_t(exit.m_Y * float(hud::s_ScreenHeight) + size[1] / 2.0f));
        else if (m_Frame == 5)
            input::script::PressButton(0);
        else if (m_Frame == 7)
        {
            input::script::ReleaseButton(0);
            // The start menu follows; its exit ends the game.
            Next(kExit, "the score screen's exit: back to the start menu");
        }
        break;
    }
    default:
        break;
    }
}

void DemoMenus::BeforeInput(float dt)
{
    // The demo's stand-in starts once the demo level (or no level at all) runs, never again after
    // the game went back to the start menu.
    if (m_Demo == nullptr && m_Step <= kDemo && !MenuLevelRunning(m_Process) && m_MakeDemo)
    {
        m_Demo = m_MakeDemo();
        m_DemoStart = m_Process.GetFrameCount();
        if (m_Step < kDemo)
            m_Step = m_Headless ? kDemo : kDone;
    }
    if (m_Headless && m_Step != kDone)
        Script();
    if (m_Demo != nullptr)
        m_Demo->BeforeInput(dt);
}

void DemoMenus::Scene(float now, float dt)
{
    if (m_Demo != nullptr)
        m_Demo->Scene(now, dt);
}

void DemoMenus::BeforeLevelRender()
{
    if (m_Demo != nullptr)
        m_Demo->BeforeLevelRender();
}

void DemoMenus::AfterLevelRender()
{
    if (m_Demo != nullptr)
        m_Demo->AfterLevelRender();
}

void DemoMenus::Overlay(float uiDt)
{
    if (m_Demo != nullptr)
        m_Demo->Overlay(uiDt);
}

void DemoMenus::LevelClosing()
{
    if (m_Demo == nullptr)
        return;
    m_Demo->LevelClosing();
    // Back to the start menu: the demo's routines end with their level.
    if (m_Step == kExit)
        m_Demo.reset();
}

} // namespace Vesk::kavrel
