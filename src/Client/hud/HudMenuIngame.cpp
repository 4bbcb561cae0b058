// The in-game menu: a rotated, fading panel with the shared menu list, its cursor and the two pad
// hints. Resume, save, load, restart (asked first), options, quit to the start menu (asked first).
#include "Client/hud/HudMenuIngame.h"
#include "Client/hud/HudOptions.h"

#include "Client/hud/Hud.h"
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Core/Log.h"
#include "Input/InputXPad.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <cmath>

namespace Vesk::hud
{

namespace
{

// Runs the pause panel as one window over a borrowed list. OpenGameMenuWindow hands over the list,
// Open resets the state and calls the virtual Layout to fill the rows, and Update then turns a
// chosen row into OnCommand. A command posts an application command, resumes play or opens a child
// window, and the child reports back through OnMessage. While m_Waiting is set, the menu neither
// reads its list nor draws its panel. The row index ties these strings to the disabled rows and
// the OnCommand cases, so their orders must agree.
constexpr uint32_t kItemStrings[GameMenu::kNumItems] = {
    WindowCode('G', 'M', 'N', '1'), WindowCode('G', 'M', 'N', '2'), WindowCode('G', 'M', 'N', '3'),
    WindowCode('G', 'M', 'N', '4'), WindowCode('G', 'M', 'N', '5'), WindowCode('G', 'M', 'N', '6'),
};
constexpr float kPanelTilt = -0.0872664600610733f; // -5 degrees when fully shown

// One list serves both menus. Each Layout clears and refills it, so it holds the rows of the menu
// laid out last.
MenuList g_SharedList;

} // namespace

// ---- What both menus share ----

namespace gamemenu
{

// Consuming the release keeps a second caller in the same frame from acting on it. A null pad, as
// in mouse and keyboard play, counts as no release.
bool TakeRelease(InputXPad* pad, uint16_t button)
{
    if (pad == nullptr || (pad->m_Released & button) == 0)
        return false;
    pad->ClearReleased(button);
    return true;
}

bool LevelPlayable()
{
    const kavrel::Level* level = GetActiveLevel();
    return level != nullptr && !level->m_MissionEnded;
}

// menu::ScaleX() x 1.1, at least 0.7 in the 4:3 layout and 0.6 in the wide one.
float TextScale()
{
    // With ScaleX() at 0.5 the product is 0.55, so the wide layout takes 0.6 and the 4:3 one 0.7.
    // At 1.0 the product 1.1 stands in both.
    const float scale = menu::ScaleX() * 1.1f;
    const float least = menu::WideScreen() ? 0.6f : 0.7f;
    return scale < least ? least : scale;
}

} // namespace gamemenu

MenuList& GetSharedMenuList()
{
    return g_SharedList;
}

GameMenu& GetGameMenu()
{
    static GameMenu menu;
    return menu;
}

// Opening comes before OpenWindow because Open clears the window's list links. Done the other way
// round it would cut the menu out of the list it had just joined.
void OpenGameMenuWindow()
{
    // The mode's only window: the list emptied, the menu put in.
    GetGameMenu().OpenWithList(&g_SharedList);
    ForgetWindows();
    OpenWindow(&GetGameMenu());
}

// ---- GameMenu ----

void GameMenu::OpenWithList(MenuList* list)
{
    // The pointer must be set first, since Open leads to Layout, which fills this list.
    m_Menu = list;
    Open();
}

// Layout is virtual, so this one opening routine also lays out the start menu.
void GameMenu::Open()
{
    ClearLinks();
    m_Waiting = false;
    m_Cursor.Restart();
    m_Select.Setup(menu::LocalString(WindowCode('B', 'T', 'S', 'L')), HintButton::TYPE_A, 0.0f, 0.0f, 0.8f, 0.8f, 2,
                   true, true);
    m_Back.Setup(menu::LocalString(WindowCode('B', 'T', 'B', 'K')), HintButton::TYPE_B, 0.0f, 0.0f, 0.8f, 0.8f, 2,
                 true, true);
    // Back resumes the game here, and OnCommand(0) does nothing without a playable level, so the
    // hint is disabled on the same condition.
    m_Back.SetEnabled(gamemenu::LevelPlayable());
    Layout();
}

// Runs the whole of Open again, so focus, hints and m_Waiting start afresh. The two links are
// saved around it because Open clears them.
void GameMenu::Reopen()
{
    // The list links stay: the window keeps its place in the window list.
    ListStruct* next = NextIt;
    ListStruct* prev = PrevIt;
    Open();
    NextIt = next;
    PrevIt = prev;
}

void GameMenu::LayoutList(const uint32_t* stringIds, int32_t count)
{
    // Fractions of the screen cut to whole pixels. A wide 1280 x 720 screen gives left 128, top
    // 144, right 512 and bottom 583.
    m_Left = int32_t(0.1f * float(menu::ScreenWidth()));
    m_Top = int32_t(0.2f * float(menu::ScreenHeight()));
    m_Right = int32_t(0.4f * float(menu::ScreenWidth()));
    m_Bottom = int32_t((menu::WideScreen() ? 0.81f : 0.825f) * float(menu::ScreenHeight()));
    // Without this the rows would be added after those the other menu left in the shared list.
    m_Menu->Clear();
    for (int32_t i = 0; i < count; ++i)
        m_Menu->AddItem(menu::LocalString(stringIds[i]));
    m_Menu->Setup(1, 0.5f, 0.5f, 1.5f, m_Left, m_Top, m_Right, m_Bottom, 0,
                  MenuList::kCentreX | MenuList::kCentreY | MenuList::kRotated | MenuList::kFullWidthHit);
}

void GameMenu::Layout()
{
    if (!VESK_HUD_CHECK(m_Menu != nullptr, "m_Menu"))
        return;
    LayoutList(kItemStrings, kNumItems);
    int32_t first = 0;
    // With no level or an ended mission, resume (0) and save (1) are disabled and the focus starts
    // on load (2).
    if (!gamemenu::LevelPlayable())
    {
        m_Menu->SetItemDisabled(0, true);
        m_Menu->SetItemDisabled(1, true);
        first = 2;
    }
    m_Menu->m_Focus = first;
    m_Menu->m_Chosen = first;
    // A playable level can still refuse saving. Then just row 1 is disabled and the focus stays on
    // resume.
    if (const kavrel::Level* level = GetActiveLevel(); level != nullptr && !level->CanSaveGame())
        m_Menu->SetItemDisabled(1, true);
    // A choice left over in the shared list would otherwise run a command on the first update.
    m_Menu->m_Flags &= ~MenuList::kChosen;
    m_Menu->m_FocusStyle.targetOffset = 10.0f;
    m_Menu->m_FocusStyle.targetScale = 1.1f;
    m_Menu->m_FocusStyle.colour = -1;
}

void GameMenu::OnBack()
{
    OnCommand(0);
}

// The answer comes back to OnMessage, where the window id tells which question it was, so the id
// is set before the window opens. m_Waiting stays false, which keeps the menu visible, dimmed,
// behind the question.
void GameMenu::Ask(uint32_t stringId, uint32_t questionId)
{
    QueryHudWindow& question = GetQuestionWindow();
    question.Ask(menu::LocalString(stringId), this, int32_t(0.25f * float(menu::ScreenWidth())), nullptr);
    // Centred from the width the window has after Ask: 320 on a 1280 screen gives x = 480.
    question.MoveTo((menu::ScreenWidth() - question.m_Width) / 2, question.m_Top);
    question.m_WindowId = questionId;
    OpenWindow(&question);
}

void GameMenu::OnCommand(int32_t k)
{
    switch (k)
    {
    // Tested again here because Back, Escape and Start reach this case without passing the
    // disabled row.
    case 0:
        if (gamemenu::LevelPlayable())
            ShowGameMenu(false);
        break;
    // m_Waiting is set before the child opens and stays set until its kMsgWindowClosed arrives.
    case 1:
        if (!gamemenu::LevelPlayable())
            break;
        m_Waiting = true;
        GetSaveGameWindow().ShowFrom(this, true, true);
        OpenWindow(&GetSaveGameWindow());
        break;
    case 2:
        m_Waiting = true;
        GetSaveGameWindow().ShowFrom(this, false, true);
        OpenWindow(&GetSaveGameWindow());
        break;
    case 3:
        Ask(WindowCode('O', 'P', '3', '4'), kQuestionRestart);
        break;
    case 4:
        if (m_Menu != nullptr)
            m_Menu->m_FadeTime = 0.0f;
        m_Waiting = true;
        GetOptionsMenu().ShowFrom(this, true);
        OpenWindow(&GetOptionsMenu());
        break;
    case 5:
        Ask(WindowCode('O', 'P', '3', '3'), kQuestionQuit);
        break;
    default:
        break;
    }
}

void GameMenu::OnMessage(uint32_t message, void* sender, uint32_t value)
{
    if (message == kMsgWindowClosed)
    {
        m_Waiting = false;
        if (m_Menu != nullptr)
        {
            m_Menu->m_FadeTime = 0.0f;
            m_Menu->m_Flags &= ~MenuList::kChosen;
        }
        return;
    }
    if (message != kMsgQuestionAnswered)
        return;
    // A cast from void* adjusts and checks nothing, so the sender must have been passed as an
    // IHudWindow pointer.
    IHudWindow* question = static_cast<IHudWindow*>(sender);
    // The value 1 declines and just closes the question. Every other value goes on to the command
    // chosen by the window id.
    if (value == 1)
    {
        if (question != nullptr)
            CloseWindow(question);
        return;
    }
    // The question stays open: the command replaces the whole HUD state.
    const uint32_t id = question != nullptr ? question->GetWindowId() : 0;
    if (id == kQuestionRestart)
        PostAppCommand(MainProcess::CMD_REST, 0);
    else if (id == kQuestionQuit)
        PostAppCommand(MainProcess::CMD_LLVL, kMenuLevelArg);
}

void GameMenu::UpdateMenu(float dt, bool isTop)
{
    InputXPad* pad = menu::ActivePad();
    SetCursorMode(pad == nullptr);
    // A window on top or a waiting child stops the list, Escape and B, but the cursor mode above
    // still follows the pad.
    if (!isTop || m_Waiting)
        return;
    if (!VESK_HUD_CHECK(m_Menu != nullptr, "m_Menu"))
        return;
    m_Menu->HandleInput(dt);
    if ((m_Menu->m_Flags & MenuList::kChosen) != 0)
    {
        // Cleared before the command runs, so one choice gives one command even if the command
        // changes the list or opens a window.
        m_Menu->m_Flags &= ~MenuList::kChosen;
        OnCommand(m_Menu->m_Chosen);
        if (pad == nullptr)
            m_Menu->ResetFocus();
    }
    if (menu::LastKey() == kKeyEscape)
    {
        // The key is dropped before OnBack acts, so the same press is not left for a later reader.
        menu::ResetInput();
        OnBack();
    }
    if (gamemenu::TakeRelease(pad, InputXPad::BUTTON_B))
        OnBack();
}

void GameMenu::Update(float dt, bool isTop)
{
    // Start is tested ahead of isTop and m_Waiting, so it resumes play even from under a child
    // window. The return skips the list for that frame.
    if (gamemenu::TakeRelease(menu::ActivePad(), InputXPad::BUTTON_START))
    {
        OnBack();
        return;
    }
    UpdateMenu(dt, isTop);
}

void GameMenu::Draw(float dt, float appearance, bool isTop)
{
    if (m_Menu == nullptr)
        return;
    const float p = appearance;
    const float w = float(menu::ScreenWidth());
    // Both sides move outward with the appearance. On a 1280 screen the panel spans 256 to 384 at
    // 0 and 128 to 512 at 1, so its centre stays in place.
    const int32_t left = int32_t(0.1f * w + (1.0f - p) * 0.1f * w);
    const int32_t right = int32_t(0.4f * w - (1.0f - p) * 0.1f * w);
    const int32_t top = m_Top, bottom = m_Bottom;
    const float cx = 0.5f * float(left + right), cy = 0.5f * float(top + bottom);
    const float angle = kPanelTilt * p;
    m_Menu->m_Rotation[0] = std::sin(angle);
    m_Menu->m_Rotation[1] = std::cos(angle);
    m_Menu->m_RotationCentre[0] = cx;
    m_Menu->m_RotationCentre[1] = cy;
    // Leaves after the rotation is stored in the list, because the start menu's logo reads it
    // there while the options menu covers the panel.
    if (m_Waiting)
        return;
    const float rotation[4] = {m_Menu->m_Rotation[0], m_Menu->m_Rotation[1], cx, cy};

    // Both stay 0 when the sprite is missing or has no size, and the hints below are then placed
    // from the bare rectangle.
    float K = 0.0f, M = 0.0f;
    if (const ui::Sprite* panel = menu::Sprite("window"); panel != nullptr && panel->m_Width > 0 && panel->m_Height > 0)
    {
        const float grow = 0.9f * p + 0.1f;
        const float G = float(int32_t(grow * float(right - left)));
        const float J = float(int32_t(grow * float(bottom - top)));
        // The frame is drawn beyond the rectangle by a margin that grows with the panel. A width
        // of 384 from a 512 wide sprite gives 75 pixels on each side.
        K = G / float(panel->m_Width) * 100.0f;
        M = J / float(panel->m_Height) * 63.0f;
        menu::DrawSprite(panel, cx - K - G / 2.0f, cy - M - J / 2.0f, cx + K + G / 2.0f, cy + M + J / 2.0f,
                         menu::WithAlpha(0xFFFFFFu, p), rotation);
    }
    const int32_t rect[4] = {left, top, right, bottom};
    m_Cursor.Draw(dt, *m_Menu, p, rect, rotation);
    // Under another window the rows are drawn at half opacity.
    const float f = isTop ? 1.0f : 0.5f;
    m_Menu->Draw(dt, menu::WithAlpha(0xB8B8B8u, f * p), isTop);

    if (!isTop || menu::ActivePad() == nullptr)
        return;
    const float textScale = gamemenu::TextScale();
    float size[2] = {};
    m_Back.Measure(size, textScale, nullptr);
    const float hs = float(menu::ScreenHeight());
    // Hint positions are fractions of the screen, hence the division by w. Select is placed to the
    // left of Back by Back's measured width and 10 scaled pixels.
    const float backX = (0.4f * w + K / 2.0f - 0.75f * size[0]) / w;
    const float yPixels = float(int32_t(float(bottom) + 0.8f * M));
    m_Back.SetPosition(backX, yPixels / hs);
    m_Select.SetPosition(backX - (10.0f * menu::ScaleX() + size[0]) / w, yPixels / hs);
    // Drawn before the hints so that they lie on top of it.
    if (const ui::Sprite* strip = menu::Sprite("map_floor3"); strip != nullptr)
    {
        const float sw = float(strip->m_Width) * menu::ScaleX(), sh = float(strip->m_Height) * menu::ScaleY();
        const float x = 0.4f * w + K - sw;
        menu::DrawSprite(strip, x, yPixels - 0.1f * sh, x + sw, yPixels + 1.3f * sh, 0xFFFFFFFFu, nullptr);
    }
    m_Select.Draw(dt, p, textScale, 0xFFFFFFFFu, rotation);
    const bool backDisabled = (m_Back.m_Flags & HintButton::kDisabled) != 0;
    m_Back.Draw(dt, backDisabled ? 0.5f * p : p, textScale, 0xFFFFFFFFu, rotation);
}

} // namespace Vesk::hud
