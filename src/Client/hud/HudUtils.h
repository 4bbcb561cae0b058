// The HUD's menu toolkit: the window contract every menu screen follows (IHudWindow), the text
// menu widget (MenuList) with its highlight bar (MenuCursor), the clickable pad or key hint
// (HintButton), the scroll list of text rows (ScrollList), the controller key-hint record
// (KeyHint), two free helpers, and the two shared windows built on them: the question box
// (QueryHudWindow) and the save and load slots (SaveGameWindow). The windows and widgets are
// static objects of the HUD; a window list never owns them. Main thread only.
#pragma once

#include <cstdint>

#include "Client/app/GameHud.h"
#include "Client/app/SaveSlotInfo.h"
#include "Core/Array.h"
#include "Core/BufString.h"
#include "Core/ListClass.h"
#include "Core/RootServer.h"

namespace Vesk
{
class InputXPad;
class Vector3;
} // namespace Vesk

namespace Vesk::hud
{

// A four-character code: the first character in the most significant byte.
constexpr uint32_t WindowCode(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

// Messages between windows (IMessageListener::OnMessage: message, sender, value).
inline constexpr uint32_t kMsgQuestionAnswered = WindowCode('Q', 'H', 'W', 'S'); // value: 0 first, 1 second or back
inline constexpr uint32_t kMsgWindowClosed = WindowCode('W', 'C', 'L', 'S');     // value: the child's result
inline constexpr uint32_t kMsgHideParent = WindowCode('H', 'I', 'D', 'E');       // value: 'OPTS'
inline constexpr uint32_t kMsgAnyKey = WindowCode('A', 'N', 'Y', 'K');           // value: the key code

// Key codes the menus read from the frame's last key.
inline constexpr uint16_t kKeyEscape = 1;
inline constexpr uint16_t kKeyEnter = 28;

// A menu screen. It sits in the HUD's window list through its ListStruct links; the last window
// of the list is the top one and the only one that takes input.
class IHudWindow : public IMessageListener, public ListStruct
{
public:
    // A message from another window (QHWS, WCLS, HIDE); nothing by default.
    void OnMessage(uint32_t message, void* sender, uint32_t value) override;
    ~IHudWindow() override = default;
    // appearance: the menu mode's window alpha, 0 to 1; isTop: this is the last window.
    virtual void Draw(float dt, float appearance, bool isTop) = 0;
    virtual void Update(float dt, bool isTop) = 0;
    // Prepares the window for showing; clears its list links.
    virtual void Open() = 0;
    // Asked by the window's own accept button before it closes itself.
    virtual bool CanClose();
    // Called just before the window leaves the list.
    virtual void Close();
    // Open, keeping the list links: the window lays itself out again for a new screen size.
    virtual void Reopen();
    // The window's four-character id, 0 for none.
    virtual uint32_t GetWindowId() const;

protected:
    void ClearLinks()
    {
        NextIt = nullptr;
        PrevIt = nullptr;
    }
};

// How a styled item of a MenuList is drawn.
struct MenuStyle
{
    float targetOffset = 0.0f;      // 1/1280 screen widths
    float targetScale = 0.0f;       // owners set it
    int32_t colour = -1;            // 0xRRGGBB; -1 white
    const char* replacement = nullptr; // drawn instead of the item's text when set
    float currentScale = 1.0f;
};

// A vertical text menu of at most 16 items, navigated by pad, keyboard and mouse.
class MenuList
{
public:
    static constexpr int32_t kMaxItems = 16;

    // Flags given to Setup.
    static constexpr uint32_t kCentreX = 0x1;
    static constexpr uint32_t kCentreY = 0x2;
    static constexpr uint32_t kBrackets = 0x8;
    static constexpr uint32_t kBackButtons = 0x10; // pad B and the right mouse button
    static constexpr uint32_t kBackEscape = 0x20;
    static constexpr uint32_t kRotated = 0x40;
    static constexpr uint32_t kFullWidthHit = 0x80;
    static constexpr uint32_t kNoRechoose = 0x100;
    static constexpr uint32_t kKeepFade = 0x200;
    // State bits, cleared by Setup.
    static constexpr uint32_t kChosen = 0x10000;     // the owner clears it when it has acted
    static constexpr uint32_t kLeftDown = 0x20000;
    static constexpr uint32_t kRightDown = 0x40000;
    static constexpr uint32_t kBack = 0x80000;       // the owner reads and clears it
    static constexpr uint32_t kStateBits = 0xF0000;

    // Pad stick repeat and its threshold.
    static constexpr float kStickRepeat = 0.3f;
    static constexpr int32_t kStickThreshold = 24000;

    MenuList();

    void Clear();
    // False (reported) for a null text or a 17th item, which is not stored.
    bool AddItem(const char* text);
    void SetItemDisabled(int32_t index, bool on);
    bool IsItemDisabled(int32_t index) const;
    int32_t GetItemAlpha(int32_t index) const;
    // Sets the font and its text scale on the UI server; the line height (0 for a bad font).
    float SetFont(int32_t font, float scaleX, float scaleY, float spacing);
    bool Setup(int32_t font, float scaleX, float scaleY, float spacing, int32_t left, int32_t top, int32_t right,
               int32_t bottom, int32_t ignored, uint32_t flags);
    // The item under the mouse, or -1.
    int32_t Draw(float dt, uint32_t colour, bool acceptMouse);
    void HandleInput(float dt);
    void ResetFocus();
    // {left, top, right, bottom} in pixels of a visible item; false when it is scrolled out or
    // the index is outside the list (reported).
    bool GetItemRect(int32_t index, int32_t* rect) const;

    int32_t GetCount() const { return m_NumMenus; }
    const char* GetItem(int32_t index) const;

    const char* m_Items[kMaxItems] = {};
    int32_t m_NumMenus = 0;
    float m_Offsets[kMaxItems] = {};
    int32_t m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0;
    int32_t m_FirstVisible = 0;
    int32_t m_PageSize = 0;
    int32_t m_Focus = -1;
    int32_t m_Chosen = -1;
    int32_t m_Font = 0;
    float m_TextScaleX = 0.0f, m_TextScaleY = 0.0f;
    float m_LineHeight = 0.0f;
    float m_SlideSpeed = 100.0f;
    float m_FadeTime = 0.0f;
    uint32_t m_Flags = 0;
    MenuStyle m_FocusStyle;
    float m_StickTimer = -1.0f;
    MenuStyle m_ChosenStyle{0.0f, 1.0f, -1, nullptr, 1.0f};
    MenuStyle* m_ChosenStylePtr = nullptr;
    float m_RotationCentre[2] = {};
    float m_Rotation[2] = {}; // sine, cosine
    uint32_t m_DisabledMask = 0;
    float m_HitFraction = 0.0f;

private:
    void MoveFocus(int32_t step);
    void Choose();
    void SetFocus(int32_t item);
    // The vertical shift that keeps a scaled item centred on its line.
    float ScaledShift(float scale) const;
};

// The highlight bar under a MenuList's focused item.
class MenuCursor
{
public:
    void Restart()
    {
        m_Progress = 0.0f;
        m_Item = -1;
    }
    // listRect: {left, top, right, bottom}; rotation: sine, cosine, centre x, centre y, or null.
    void Draw(float dt, const MenuList& list, float alpha, const int32_t* listRect, const float* rotation);

    float m_Progress = 0.0f;
    int32_t m_Item = -1;
};

// A pad button (or key cap) beside a label; clicked by the mouse or by the pad's button.
class HintButton
{
public:
    enum Type : uint8_t
    {
        TYPE_A = 0,
        TYPE_B = 1,
        TYPE_X = 2,
        TYPE_Y = 3,
        TYPE_RIGHT_SHOULDER = 6,
        TYPE_LEFT_SHOULDER = 7,
    };
    static constexpr uint16_t kHover = 0x1;
    static constexpr uint16_t kPressed = 0x2;
    static constexpr uint16_t kClicked = 0x4;
    static constexpr uint16_t kDisabled = 0x8;
    static constexpr uint16_t kPadGlyph = 0x10;
    static constexpr uint16_t kRightAligned = 0x20;
    static constexpr uint16_t kPadHint = 0x80;
    static constexpr uint16_t kNoGlyph = 0x100;

    // The pad's button bit for a type, 0 for a type without one.
    static uint16_t PadMask(uint8_t type);

    void Setup(const char* label, uint8_t type, float x, float y, float scaleX, float scaleY, int32_t font,
               bool padGlyph, bool padHint);
    void SetPosition(float x, float y)
    {
        m_X = x;
        m_Y = y;
    }
    void SetEnabled(bool on);
    bool IsClicked() const { return (m_Flags & kClicked) != 0; }
    void Update(float dt, InputXPad* pad);
    void Consume(InputXPad* pad);
    // Width and height in pixels at the text scale; glyphOffset: label left to glyph left.
    void Measure(float* size, float textScale, float* glyphOffset) const;
    // {left, top, right, bottom} in pixels of what the mouse can click, before any rotation.
    void GetRect(float textScale, float* rect) const;
    // rotation: sine, cosine, centre x, centre y, or null.
    void Draw(float dt, float alpha, float textScale, uint32_t colour, const float* rotation);

    const char* m_Label = nullptr;
    uint8_t m_Type = 0;
    uint8_t m_Font = 0;
    uint16_t m_Flags = 0;
    float m_X = 0.0f, m_Y = 0.0f;
    float m_ScaleX = 0.0f, m_ScaleY = 0.0f;
    float m_HoverTime = 0.0f;
};

// Text rows on a row sprite with scroll arrows.
class ScrollList
{
public:
    static constexpr float kRepeat = 0.15f;

    void Setup(int32_t font, float fontScaleX, float fontScaleY, const void* rowSprite, float spriteScaleX,
               float spriteScaleY, float rowSpacing, float textInset, const int32_t* rect, float angleDegrees,
               float arrowOffset);
    void SetItems(const char* const* items, int32_t count);
    void HandleInput(float dt);
    void Draw(float dt, float textScale);
    // The shared pad repeat timer back at rest (tests and mode changes).
    static void ResetRepeat();

    const char* const* m_Items = nullptr;
    int32_t m_Count = 0;
    int32_t m_Selected = -1;
    float m_FontScaleX = 0.0f, m_FontScaleY = 0.0f;
    int32_t m_Font = 0;
    const void* m_RowSprite = nullptr; // a ui::Sprite
    float m_SpriteScaleX = 0.0f, m_SpriteScaleY = 0.0f;
    float m_TextInset = 0.0f;
    float m_RowSpacing = 0.0f;
    int32_t m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0;
    int32_t m_PageSize = 0;
    int32_t m_FirstVisible = 0;
    float m_Rotation = 0.0f;
    float m_ArrowAccumulator = 0.0f;
    float m_ArrowOffset = 0.0f;

private:
    float RowHeight() const;
    float RowWidth() const;
};

// A controller key hint of the HUD: a pad button (or, with keyboard and mouse, the bound key's cap
// or a mouse icon) beside one text or a short menu of texts, with a selection, an opacity and a
// circular progress. The four key hints of the HUD and the tutorial's action hint are these.
struct KeyHint
{
    static constexpr int32_t kMaxTexts = 9;

    // Everything but the texts at rest: no texts, no sprite, nothing selected, white, alpha 1.
    KeyHint();
    // The pad sprite of the key ('A', 'B', 'X', 'Y'); other keys leave the sprite as it is.
    void UpdateSprite();
    int32_t GetNumItems() const { return count; }

    const char* texts[kMaxTexts];
    int32_t count;
    const void* sprite; // a ui::Sprite, or null
    int32_t selected;   // -1 none; may equal count while the menu is open
    uint32_t colour;    // RGB of the button sprite
    bool menuOpen;
    bool hidden;
    float alpha;        // 0..1
    float progress;     // radians of the progress ring; 0 none
    int32_t key;        // 'A', 'B', 'X', 'Y'; -1 in a fresh record
};

// Signed angle in radians from direction a to direction b in the horizontal plane, in [-pi, pi].
float GetYawDifference(const Vector3& a, const Vector3& b);
// True when a was written later than b: sorting with it puts the newest save first. A record
// without a valid time is older than every one with a time.
bool IsSaveNewer(const kavrel::SaveSlotInfo& a, const kavrel::SaveSlotInfo& b);

// The shared question box: a wrapped text and one or two answers, or wait-for-key mode.
class QueryHudWindow : public IHudWindow
{
public:
    static constexpr int32_t kTextSize = 128;
    static constexpr int32_t kMaxLines = 6;

    void Draw(float dt, float appearance, bool isTop) override;
    void Update(float dt, bool isTop) override;
    void Open() override;
    // The question keeps its place and its asker when the screen changes.
    void Reopen() override {}
    uint32_t GetWindowId() const override { return m_WindowId; }

    // buttons: two local-string ids (-1 for none), or null for yes and no. maxWidth in pixels.
    void Ask(const char* text, IMessageListener* listener, int32_t maxWidth, const uint32_t* buttons);
    void MoveTo(int32_t x, int32_t y);

    HintButton m_Buttons[2];
    char m_Text[kTextSize] = {};
    int32_t m_Width = 0, m_Height = 0;
    int32_t m_Left = 0, m_Top = 0;
    const char* m_Lines[kMaxLines] = {};
    int32_t m_LineLengths[kMaxLines] = {};
    int32_t m_NumLines = 0;
    float m_Grow = 0.0f;
    float m_TextAlpha = 0.0f;
    // The question takes its answers once its text has faded in; keys pressed before are lost.
    bool TakesAnswers() const { return m_TextAlpha >= 0.98f; }
    IMessageListener* m_Listener = nullptr;
    uint32_t m_WindowId = 0;
    MenuList m_Answers;
    MenuCursor m_Cursor;
    bool m_WaitForKey = false;

private:
    float m_LineHeight = 0.0f;
    float m_TextBlock = 0.0f;
};

// The one question window of the menus.
QueryHudWindow& GetQuestionWindow();

// Formats a HUD text into out (size bytes, always terminated): every "%s" of format takes the
// next of the args in order (a missing one gives ""), "%%" gives "%", any other '%' is copied.
// Texts from data are never handed to printf.
void FormatHudText(char* out, int32_t size, const char* format, const char* const* args, int32_t numArgs);

// The saved games of the profile: save into a slot, load one, remove one.
class SaveGameWindow : public IHudWindow
{
public:
    static constexpr int32_t kNumSlots = 10;
    static constexpr uint32_t kQuestionOverwrite = WindowCode('O', 'V', 'E', 'R');
    static constexpr uint32_t kQuestionLoad = WindowCode('L', 'O', 'A', 'D');
    static constexpr uint32_t kQuestionRemove = WindowCode('R', 'E', 'M', 'V');
    static constexpr uint32_t kQuestionFailed = WindowCode('J', 'M', 'S', 'G');

    void OnMessage(uint32_t message, void* sender, uint32_t value) override;
    ~SaveGameWindow() override;
    void Draw(float dt, float appearance, bool isTop) override;
    void Update(float dt, bool isTop) override;
    void Open() override;
    bool CanClose() override;
    void Close() override;
    void Reopen() override {}

    // owner receives WCLS ('SAVE') when the window closes through Back.
    void ShowFrom(IMessageListener* owner, bool saveMode, bool inGame);
    void Refresh();
    void Activate(bool ask);
    void SaveToSelectedSlot();
    void AskRemove();
    bool IsEnumerating() const { return m_Enumeration != nullptr; }
    // The record of a list row, or null for a free row.
    const kavrel::SaveSlotInfo* GetRowRecord(int32_t row) const;
    // The slot a free row saves into (the free slots in increasing order), -1 when none.
    int32_t GetFreeRowSlot(int32_t row) const;

    MenuList m_List;
    MenuCursor m_Cursor;
    bool m_SaveMode = false;
    kavrel::SaveSlotInfo m_Records[kNumSlots];
    int32_t m_SaveCount = 0;
    HintButton m_Buttons[3]; // Select, Back, Remove
    IMessageListener* m_Owner = nullptr;
    float m_Appearance = 0.0f;
    // The pending listing of the profile folder, null when none is pending.
    Array<BufString<32, 0>>* m_Enumeration = nullptr;
    bool m_InGame = false;
    float m_BlinkTimer = 0.0f;
    bool m_BlinkVisible = false;

private:
    void StartEnumeration();
    void TakeResults();
    void BuildList();
    void OpenQuestion(int32_t hudString, const uint32_t* buttons, uint32_t id);
    bool m_RemoveShown = false;
    bool m_SelectShown = true;
    // The rows' titles as the list shows them (cut short to fit before the date).
    char m_Shown[kNumSlots][sizeof(kavrel::SaveSlotInfo::text)] = {};
};

// The one save and load window of the menus.
SaveGameWindow& GetSaveGameWindow();

// What the menus ask of the application beyond the HUD's host (Client/app/GameHud.h), which
// the application fills at start.
using MenuHost = kavrel::HudMenuHost;
inline MenuHost& s_MenuHost = kavrel::g_HudMenuHost;

} // namespace Vesk::hud
