// The start menu: the in-game menu's panel with its own items, a picture strip scrolling down the
// left edge, the game logo, the demo notice and the menu level's camera gliding to a viewpoint for
// each focused item.
#include "Client/characters/BaseCombatActor.h"
#include "Client/hud/Hud.h"
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Client/hud/HudMenuIngame.h"
#include "Client/hud/HudOptions.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Client/app/SaveSlotInfo.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Input/InputXPad.h"
#include "Platform/os/WebPage.h"
#include "RenderSystem/RenderServer.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"
#include "Visibility/CinematicCamera.h"

#include <algorithm>
#include <string>

#ifndef VESK_FORUM_URL
// Runs the start menu on GameMenu's list, cursor and input, replacing the rows, commands and
// backdrop. Opening it leads to Layout, which loads the textures, looks for a saved game and aims
// the camera. Update lets the base class handle input first, then sends the camera after the focus
// and draws the logo and notice, while Draw scrolls the picture strip and then draws the base
// panel. Commands are posted to the application or open a child window or question, whose answer
// returns through OnMessage. Row numbers link the strings, viewpoints, disabled rows and commands,
// so all must keep one order.
#define VESK_FORUM_URL "https://forum.vesk.example/"
#endif

namespace Vesk::hud
{

namespace
{

constexpr uint32_t kItemStrings[GameMenu::kNumItems] = {
    WindowCode('O', 'P', '3', '1'), WindowCode('O', 'P', '3', '2'), WindowCode('G', 'M', 'N', '3'),
    WindowCode('G', 'M', 'N', '5'), WindowCode('G', 'M', 'N', '7'), WindowCode('E', 'X', 'I', 'T'),
};

constexpr const char* kScrollTextures[StartupMenu::kNumScrollTiles] = {
    "ui:menu_scroll_01.dds", "ui:menu_scroll_02.dds", "ui:menu_scroll_03.dds",
    "ui:menu_scroll_04.dds", "ui:menu_scroll_05.dds", "ui:menu_scroll_06.dds",
};
// Sizes in pixels before scaling. They serve both to create the sprites and to work out their
// place on the screen.
constexpr int32_t kTileWidth = 256, kTileHeight = 1024;
constexpr int32_t kLogoWidth = 1024, kLogoHeight = 256;
constexpr const char* kMenuCamera = "MenuCamera";
// Room in the record array of FindNewestSave, which compares no more saves than this.
constexpr int32_t kSaveRecords = 12;

// The caller owns the sprite and gives it back with Release, as ReleaseResources does.
ui::Sprite* WholeTextureSprite(const char* texture, int32_t width, int32_t height)
{
    auto* sprite = new ui::Sprite();
    sprite->BeginSprite(texture, width, height, 1);
    sprite->SetSubSprite(0, nullptr, nullptr);
    return sprite;
}

// Quads already queued belong to the old blend mode, so they are flushed before the device state
// changes.
void SetBlend(uint32_t source, uint32_t destination)
{
    if (ui::g_sgUI != nullptr)
        ui::g_sgUI->Flush();
    if (g_pRenderSg != nullptr && g_pRenderSg->GetDevice() != nullptr)
    {
        g_pRenderSg->GetDevice()->SetRenderState(D3DRS_SRCBLEND, source);
        g_pRenderSg->GetDevice()->SetRenderState(D3DRS_DESTBLEND, destination);
    }
}

} // namespace

bool (*StartupMenu::s_OpenPage)(const char* url) = &os::OpenWebPage;

StartupMenu& GetStartupMenu()
{
    static StartupMenu menu;
    return menu;
}

// Same order as for the in-game menu: Open clears the window's links, then OpenWindow puts it in
// the emptied list.
void OpenStartupMenuWindow()
{
    GetStartupMenu().OpenWithList(&GetSharedMenuList());
    ForgetWindows();
    OpenWindow(&GetStartupMenu());
}

// The menu object itself remains, and its next Layout loads the textures again through
// InitScroller.
void ReleaseStartupMenuResources()
{
    GetStartupMenu().ReleaseResources();
}

const char* GetForumPageAddress()
{
    return VESK_FORUM_URL;
}

StartupMenu::~StartupMenu()
{
    ReleaseResources();
}

// Called on each Layout, so it creates just what is absent. The strip goes by its count and the
// logo by its pointer, and reopening the menu loads nothing twice.
void StartupMenu::InitScroller()
{
    if (m_NumScroller == 0)
    {
        for (int32_t i = 0; i < kNumScrollTiles; ++i)
            m_Scroller[i] = WholeTextureSprite(kScrollTextures[i], kTileWidth, kTileHeight);
        m_NumScroller = kNumScrollTiles;
    }
    if (m_Logo == nullptr)
        m_Logo = WholeTextureSprite("ui:gamelogo.dds", kLogoWidth, kLogoHeight);
}

void StartupMenu::ReleaseResources()
{
    // Taken by reference so that the null is stored in the array itself. A later call, such as the
    // destructor's, then finds nothing to release.
    for (ui::Sprite*& sprite : m_Scroller)
        if (sprite != nullptr)
        {
            sprite->Release();
            sprite = nullptr;
        }
    m_NumScroller = 0;
    if (m_Logo != nullptr)
    {
        m_Logo->Release();
        m_Logo = nullptr;
    }
}

bool StartupMenu::GetViewpoint(int32_t item, bool continueDisabled, float* eye, float* target)
{
    struct Viewpoint
    {
        float eye[3], target[3];
    };
    static constexpr Viewpoint kContinue = {{139.0f, -54.0f, 110.0f}, {150.0f, -43.0f, 101.0f}};
    static constexpr Viewpoint kViews[GameMenu::kNumItems] = {
        kContinue,
        {{127.34f, -40.0f, 125.0f}, {150.38f, -43.0f, 101.0f}},
        {{127.34f, -35.88f, 115.8f}, {150.38f, -42.98f, 101.0f}},
        {{125.0f, -54.0f, 115.0f}, {150.0f, -43.0f, 101.0f}},
        {{129.38f, -33.8f, 149.4f}, {150.38f, -42.98f, 98.14f}},
        {{129.38f, -33.8f, 149.4f}, {150.38f, -42.98f, 98.14f}},
    };
    // The two output arrays are left unwritten on false, so the caller must not read them then.
    if (item < 0 || item >= GameMenu::kNumItems)
        return false;
    // With continue disabled, row 1 becomes the first usable row and takes over the view of row 0.
    const Viewpoint& view = item == 1 && continueDisabled ? kContinue : kViews[item];
    std::copy(view.eye, view.eye + 3, eye);
    std::copy(view.target, view.target + 3, target);
    return true;
}

void StartupMenu::SetMenuCamera(int32_t item, float rate)
{
    // Remembered before the camera is looked up. Otherwise, in a level without that camera, Update
    // would see a difference and search again every frame.
    m_CameraItem = item;
    const kavrel::Level* level = GetActiveLevel();
    CinematicCamera* camera = level != nullptr ? level->FindCinematicCamera(kMenuCamera) : nullptr;
    float eye[3], target[3];
    const bool continueDisabled = m_Menu != nullptr && m_Menu->IsItemDisabled(0);
    if (camera == nullptr || !GetViewpoint(item, continueDisabled, eye, target))
        return;
    camera->BlendTo(rate, Vector3(eye[0], eye[1], eye[2]), Vector3(target[0], target[1], target[2]));
}

int32_t StartupMenu::FindNewestSave()
{
    // A host without the callback, or one that gives no folder, counts as having no saved game.
    const char* folder = s_MenuHost.profilesFolder != nullptr ? s_MenuHost.profilesFolder() : nullptr;
    if (folder == nullptr || folder[0] == 0)
        return -1;
    // A file that is not a whole saved game (empty, cut short) is not offered: its load would fail.
    Array<BufString<32, 0>>* names = kavrel::SaveGame_Enumerate(folder);
    // Walks backwards because removing a name moves the later ones down, and a forward walk would
    // skip the name after each removed one.
    for (int32_t i = names->GetNumElements() - 1; i >= 0; --i)
        if (!kavrel::IsWholeSaveFile((std::string(folder) + "/" + (*names)[i].Get()).c_str()))
            names->Remove(i);
    kavrel::SaveSlotInfo records[kSaveRecords];
    const int32_t count = kavrel::SaveGame_HasEnumerateResults(folder, names, records, kSaveRecords);
    // The newest of the records: the first found of equal times.
    int32_t newest = -1;
    // Bounded by the array as well as by the count, so a larger count cannot lead past the last
    // record.
    for (int32_t i = 0; i < count && i < kSaveRecords; ++i)
        if (newest < 0 || IsSaveNewer(records[i], records[newest]))
            newest = i;
    // Gives the slot stored in the record, which the load command takes, and not the position in
    // the array.
    return newest >= 0 ? records[newest].slot : -1;
}

void StartupMenu::Layout()
{
    if (!VESK_HUD_CHECK(m_Menu != nullptr, "m_Menu"))
        return;
    // The first idle animation comes five seconds after opening. The averaged frame time also
    // starts again, but the scroll position is kept.
    m_IdleTimer = 5.0f;
    m_CameraItem = -1;
    m_FrameTimeSum = 0.0f;
    m_FrameCount = 0;
    InitScroller();
    LayoutList(kItemStrings, kNumItems);
    int32_t first = 0;
    // Without a whole saved game, continue (0) and load (2) are disabled and the focus starts on
    // new game (1).
    if (FindNewestSave() < 0)
    {
        m_Menu->SetItemDisabled(0, true);
        m_Menu->SetItemDisabled(2, true);
        first = 1;
    }
    m_Menu->m_Focus = first;
    m_Menu->m_Chosen = first;
    // Must follow the disabling above, since the view of row 1 depends on whether row 0 is
    // disabled. The rate is half of that used when the focus moves.
    SetMenuCamera(first, 0.5f);
    m_Menu->m_Flags &= ~MenuList::kChosen;
    m_Menu->m_FocusStyle.targetOffset = 10.0f;
    m_Menu->m_FocusStyle.targetScale = 1.1f;
    m_Menu->m_FocusStyle.colour = -1;
}

// Back leads to the exit question and does not leave by itself.
void StartupMenu::OnBack()
{
    OnCommand(5);
}

void StartupMenu::OnCommand(int32_t k)
{
    switch (k)
    {
    case 0:
        // The save may have gone since the menu was laid out: then nothing happens.
        if (const int32_t slot = FindNewestSave(); slot >= 0)
            PostAppCommand(MainProcess::CMD_LOAD, slot);
        break;
    case 1:
        PostAppCommand(MainProcess::CMD_DEMO, 0);
        break;
    case 2:
        m_Waiting = true;
        GetSaveGameWindow().ShowFrom(this, false, false);
        OpenWindow(&GetSaveGameWindow());
        break;
    case 3:
        if (m_Menu != nullptr)
            m_Menu->m_FadeTime = 0.0f;
        m_Waiting = true;
        GetOptionsMenu().ShowFrom(this, false);
        OpenWindow(&GetOptionsMenu());
        break;
    case 4:
        Ask(WindowCode('G', 'M', 'N', '8'), kQuestionForum);
        break;
    case 5:
        Ask(WindowCode('O', 'P', '3', '0'), kQuestionQuit);
        break;
    default:
        break;
    }
}

void StartupMenu::OnMessage(uint32_t message, void* sender, uint32_t value)
{
    // A child can ask for the panel to be hidden. The menu then waits until kMsgWindowClosed
    // reaches the base class.
    if (message == kMsgHideParent)
    {
        m_Waiting = true;
        return;
    }
    // Answers are handled here in full because kQuestionQuit means something else in the base
    // class: there it loads the start-menu level, here it ends the program.
    if (message != kMsgQuestionAnswered)
    {
        GameMenu::OnMessage(message, sender, value);
        return;
    }
    IHudWindow* question = static_cast<IHudWindow*>(sender);
    if (question == nullptr)
        return;
    if (value == 1)
    {
        CloseWindow(question);
        return;
    }
    const uint32_t id = question->GetWindowId();
    if (id == kQuestionQuit)
        PostAppCommand(MainProcess::CMD_QUIT, 0); // the question stays while the game ends
    else if (id == kQuestionForum)
    {
        // The id was read beforehand, so the question can be closed before the page is opened. A
        // missing opener is logged like a failed one.
        CloseWindow(question);
        if (s_OpenPage == nullptr || !s_OpenPage(GetForumPageAddress()))
            LogWarning("WARNING: HUD: can't open the forum page <%s>", GetForumPageAddress());
    }
}

// The base class would treat Start as Back, so its release is consumed before the base update
// runs.
void StartupMenu::Update(float dt, bool isTop)
{
    // The pad's Start does not leave the start menu.
    gamemenu::TakeRelease(menu::ActivePad(), InputXPad::BUTTON_START);
    GameMenu::Update(dt, isTop);
    // Compared after the base update, which may have moved the focus, so the camera starts towards
    // the new row in the same frame.
    if (isTop && m_Menu != nullptr && m_Menu->m_Focus != m_CameraItem)
        SetMenuCamera(m_Menu->m_Focus, 1.0f);
    // The timer also runs while another window is on top, and it is set again even when there is
    // no player to animate.
    m_IdleTimer -= dt;
    if (m_IdleTimer < 0.0f)
    {
        if (const kavrel::Level* level = GetActiveLevel(); level != nullptr && level->GetPlayer() != nullptr)
            level->GetPlayer()->PlayIdle(-1);
        // The next wait lies between 7 and 10 seconds; a random number halfway up its range gives
        // 8.5.
        m_IdleTimer = 7.0f + 3.0f * float(Rand()) / float(VESK_RAND_MAX);
    }
    DrawLogoAndNotice(isTop);
}

// The question window is shared and its id is given by whoever asks, so the ids count only when
// that very window is on top.
bool StartupMenu::IsLogoShown(bool isTop) const
{
    if (isTop)
        return true;
    const IHudWindow* top = GetTopWindow();
    if (top == nullptr)
        return false;
    const uint32_t id = top->GetWindowId();
    return id == kWindowOptions || (top == &GetQuestionWindow() && (id == kQuestionQuit || id == kQuestionForum));
}

void StartupMenu::DrawLogoAndNotice(bool isTop)
{
    if (m_Logo != nullptr && m_Menu != nullptr && IsLogoShown(isTop))
    {
        // At scale 1 the logo is 358.4 x 89.6 pixels. It starts 71.68 left of the panel and 53.76
        // above it, so it overlaps the top edge.
        const float w = float(kLogoWidth) * 0.35f * menu::ScaleX(), h = float(kLogoHeight) * 0.35f * menu::ScaleY();
        const float x = float(m_Left) - 0.2f * w, y = float(m_Top) - 0.6f * h;
        // Turns about the panel's centre by the rotation the latest Draw stored in the list, so
        // logo and panel tilt as one.
        const float turn[4] = {m_Menu->m_Rotation[0], m_Menu->m_Rotation[1], m_Menu->m_RotationCentre[0],
                               m_Menu->m_RotationCentre[1]};
        menu::DrawSprite(m_Logo, x, y, x + w, y + h, 0xC8FFFFFFu, turn);
    }
    // The notice uses font 2, so at least three fonts must be loaded.
    if (ui::g_sgUI == nullptr || ui::g_sgUI->GetNumFonts() <= 2 || menu::ScreenWidth() <= 0 ||
        menu::ScreenHeight() <= 0)
        return;
    const float W = float(menu::ScreenWidth()), H = float(menu::ScreenHeight());
    const float scale = 0.6f * gamemenu::TextScale();
    menu::SetTextScale(2, scale, scale);
    static constexpr const char* kLines[2] = {"Welcome to Demo v1.02a", "Not representative of Final game Quality."};
    float widths[2] = {}, heights[2] = {};
    for (int32_t i = 0; i < 2; ++i)
        menu::TextSize(2, kLines[i], widths[i], heights[i]);
    // Placed upwards from the bottom, which is why both lines are measured first. At H = 720,
    // scale 1 and line heights of 20, the lines start at 650 and 670.
    const float y1 = H - 30.0f * menu::ScaleY() - heights[1];
    const float ys[2] = {y1 - heights[0], y1};
    for (int32_t i = 0; i < 2; ++i)
        menu::DrawText(2, W - 30.0f * menu::ScaleX() - widths[i], ys[i], 0x80FFFFFFu, kLines[i], nullptr);
}

int32_t StartupMenu::StripTiles(float scrollPos, float tileHeight, float screenHeight, StripTile* out, int32_t room)
{
    // Also keeps the division below away from zero and from a huge number of steps.
    if (tileHeight < 1.0f || out == nullptr)
        return 0;
    // From y = -scrollPos down, tiles 1 to 6 again and again until the screen's bottom is passed;
    // those whose bottom lies above the screen are skipped. Bounded by the room given.
    const int32_t steps = int32_t((screenHeight + scrollPos) / tileHeight) + 2;
    // With a scroll of 1500, tiles of 1024 and a screen of 720 there are 4 steps. Tile 0 ends at
    // -476 and is skipped, tile 1 goes at -476, tile 2 at 548, and the next top, 1572, ends the
    // loop with a count of 2.
    int32_t count = 0;
    float y = -scrollPos;
    for (int32_t i = 0; i < steps && y < screenHeight && count < room; ++i, y += tileHeight)
        if (y + tileHeight >= 0.0f)
            out[count++] = {i % kNumScrollTiles, y};
    return count;
}

void StartupMenu::Draw(float dt, float appearance, bool isTop)
{
    if (ui::g_sgUI != nullptr && m_NumScroller > 0)
    {
        // Restarts the average before the frame count grows too large.
        if (m_FrameCount > kFrameCountLimit)
        {
            m_FrameCount = 0;
            m_FrameTimeSum = 0.0f;
        }
        m_FrameTimeSum += dt;
        m_FrameCount += 1;
        // Moves by the average frame time, which evens out single slow frames. At a steady 60
        // frames per second that is about 0.53 pixels a frame.
        m_ScrollPos += m_FrameTimeSum / float(m_FrameCount) * kScrollSpeed;

        // This pair multiplies the screen by the texture's colour, so the strip darkens or tints
        // what lies behind it.
        SetBlend(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
        const float tileW = float(kTileWidth) * menu::ScaleX(), tileH = float(kTileHeight) * menu::ScaleY();
        const float H = float(menu::ScreenHeight());
        // One loop of the six tiles, 6144 pixels at scale 1, or the screen height if that is
        // larger. Taking off a whole loop shows the same tiles again, so no jump is seen.
        const float wrap = std::max(tileH * float(kNumScrollTiles), H);
        if (wrap > 0.0f && m_ScrollPos > wrap)
            m_ScrollPos -= wrap;
        // The alpha rises to 200 with the appearance and is 100 at one half.
        const uint32_t colour = ((uint32_t(int32_t(200.0f * appearance)) & 0xFFu) << 24) | 0xFFFFFFu;
        StripTile tiles[kMaxStripTiles];
        const int32_t count = StripTiles(m_ScrollPos, tileH, H, tiles, kMaxStripTiles);
        for (int32_t i = 0; i < count; ++i)
            if (const ui::Sprite* tile = m_Scroller[tiles[i].index]; tile != nullptr)
                menu::DrawSprite(tile, 0.0f, tiles[i].top, tileW, tiles[i].top + tileH, colour, nullptr);
        // Straddles the right border of the strip, 10 scaled pixels to each side, and is still
        // drawn with the multiplying blend.
        if (const ui::Sprite* edge = menu::Sprite("progress_h"); edge != nullptr)
            menu::DrawSprite(edge, tileW - 10.0f * menu::ScaleX(), 0.0f, tileW + 10.0f * menu::ScaleX(), H,
                             0xFFFFFFFFu, nullptr);
        // Flushes the strip under its own blend and returns to ordinary alpha blending, which the
        // panel drawn next needs.
        SetBlend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    }
    GameMenu::Draw(dt, appearance, isTop);
}

} // namespace Vesk::hud
