// The in-game menu (resume, save, load, restart, options, quit to the start menu) and the start
// menu built on it (continue the newest save, new game, load, options, the forum page, exit). Both
// are static windows of the HUD that its menu modes open with the HUD's shared menu list.
#pragma once

#include <cstdint>

#include "Client/hud/HudUtils.h"

namespace Vesk
{
class InputXPad;
}
namespace Vesk::ui
{
class Sprite;
}

namespace Vesk::hud
{

// Window ids and the question ids the menus give their questions.
inline constexpr uint32_t kWindowStartMenu = WindowCode('S', 'T', 'R', 'T');
inline constexpr uint32_t kWindowOptions = WindowCode('O', 'P', 'T', 'S');
inline constexpr uint32_t kQuestionRestart = 3;
inline constexpr uint32_t kQuestionQuit = 5;
inline constexpr uint32_t kQuestionForum = WindowCode('F', 'O', 'R', 'M');
// The argument of 'LLVL' that asks for the start-menu level.
inline constexpr int32_t kMenuLevelArg = int32_t(WindowCode('M', 'E', 'N', 'U'));

class GameMenu : public IHudWindow
{
public:
    static constexpr int32_t kNumItems = 6;

    void OnMessage(uint32_t message, void* sender, uint32_t value) override;
    void Draw(float dt, float appearance, bool isTop) override;
    void Update(float dt, bool isTop) override;
    void Open() override;
    void Reopen() override;
    virtual void OnCommand(int32_t k);
    virtual void Layout();
    virtual void OnBack();

    // Uses the list (not owned) and opens.
    void OpenWithList(MenuList* list);

    MenuList* m_Menu = nullptr;
    MenuCursor m_Cursor;
    HintButton m_Select;
    HintButton m_Back;
    bool m_Waiting = false;
    int32_t m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0;

protected:
    // The rectangle of both menus, and the list filled with the local strings of the ids and set up.
    void LayoutList(const uint32_t* stringIds, int32_t count);
    // Asks the shared question with the text of the local string, id given.
    void Ask(uint32_t stringId, uint32_t questionId);
    // Both menus' Update steps 2 to 6 (cursor mode, the list, Escape, the pad's B).
    void UpdateMenu(float dt, bool isTop);
};

class StartupMenu : public GameMenu
{
public:
    static constexpr int32_t kNumScrollTiles = 6;
    static constexpr float kScrollSpeed = 32.0f; // pixels per second of average frame time
    static constexpr int32_t kFrameCountLimit = 6535555;

    ~StartupMenu() override;
    void OnMessage(uint32_t message, void* sender, uint32_t value) override;
    void Draw(float dt, float appearance, bool isTop) override;
    void Update(float dt, bool isTop) override;
    uint32_t GetWindowId() const override { return kWindowStartMenu; }
    void OnCommand(int32_t k) override;
    void Layout() override;
    void OnBack() override;

    // The strip's tiles seen on a screen of that height: which tile (0..5) at which top.
    struct StripTile
    {
        int32_t index;
        float top;
    };
    static constexpr int32_t kMaxStripTiles = 16;
    static int32_t StripTiles(float scrollPos, float tileHeight, float screenHeight, StripTile* out, int32_t room);

    void InitScroller();
    void ReleaseResources();
    // Sends the level's "MenuCamera" to the item's viewpoint; the item is remembered in any case.
    void SetMenuCamera(int32_t item, float rate);
    // The slot of the newest saved game of the profile, or -1.
    static int32_t FindNewestSave();
    // The eye and look-at points of an item's viewpoint (disabled: item 0 is disabled); false for
    // an item outside 0..5.
    static bool GetViewpoint(int32_t item, bool continueDisabled, float* eye, float* target);

    // Whether the logo shows this frame: over the menu, or under the options menu or its own exit
    // or forum question.
    bool IsLogoShown(bool isTop) const;

    // How the forum page is opened (the desktop's opener; tests put their own).
    static bool (*s_OpenPage)(const char* url);

    int32_t m_CameraItem = -1;
    float m_IdleTimer = 0.0f;
    ui::Sprite* m_Scroller[kNumScrollTiles] = {};
    int32_t m_NumScroller = 0;
    float m_ScrollPos = 0.0f;
    float m_FrameTimeSum = 0.0f;
    int32_t m_FrameCount = 0;
    ui::Sprite* m_Logo = nullptr;

private:
    void DrawLogoAndNotice(bool isTop);
};

// The menus of the HUD's modes: the in-game and start menus opened with the shared list, the
// start menu's textures given back.
void OpenGameMenuWindow();
void OpenStartupMenuWindow();
void ReleaseStartupMenuResources();

// The HUD's static menus and the list they share.
GameMenu& GetGameMenu();
StartupMenu& GetStartupMenu();
MenuList& GetSharedMenuList();

// The address the forum item opens (a build setting).
const char* GetForumPageAddress();

// What both menus share beyond the menu toolkit's helpers.
namespace gamemenu
{
// True (and the release consumed) when the pad's button was released this frame.
bool TakeRelease(InputXPad* pad, uint16_t button);
// A level is running and its mission has not failed.
bool LevelPlayable();
// The frame's text scale of the HUD.
float TextScale();
} // namespace gamemenu

} // namespace Vesk::hud
