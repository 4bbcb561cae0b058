// The options screen: the options menu (video, sound, mouse, keys and game pad pages, and Back)
// and the one option list window it fills with a page's rows. The list knows nothing of what the
// rows mean: it reports every change to the menu by message ('CHGD', 'LIST', 'DEFT', 'WCLS'); the
// menu previews gamma and volumes at once, applies the rest when the page is closed with Apply and
// restores what it changed on Cancel. Both are static windows of the HUD. Main thread only.
#pragma once

#include <cstdint>

#include "Client/app/GameConfig.h"
#include "Client/hud/HudMenuIngame.h"
#include "Client/hud/HudUtils.h"
#include "Core/Array.h"
#include "Core/BufString.h"

namespace Vesk
{
struct VideoMode;
}

namespace Vesk::hud
{

// The messages of the option list to its parent (value: the page id's message second value).
inline constexpr uint32_t kMsgOptionChanged = WindowCode('C', 'H', 'G', 'D'); // a slider moved
inline constexpr uint32_t kMsgOptionChosen = WindowCode('L', 'I', 'S', 'T');  // a row was chosen
inline constexpr uint32_t kMsgOptionDefaults = WindowCode('D', 'E', 'F', 'T');
// The questions of the options menu.
inline constexpr uint32_t kQuestionRestartVideo = WindowCode('R', 'S', 'T', 'R');
inline constexpr uint32_t kQuestionBadKeys = WindowCode('K', 'E', 'Y', 'S');

class OptionsListWindow : public IHudWindow
{
public:
    static constexpr int32_t kMaxRowsPerPage = 16;
    static constexpr int32_t kChoiceSize = 32;
    enum Kind : int32_t
    {
        KIND_TEXT = 0,   // the value text without arrows
        KIND_CHOICE = 1, // the value text with "<" and ">"
        KIND_SLIDER = 2,
    };
    enum Button : int32_t
    {
        BUTTON_SELECT = 0,
        BUTTON_CANCEL = 1,
        BUTTON_APPLY = 2,
        BUTTON_DEFAULTS = 3,
        NUM_BUTTONS = 4,
    };

    struct Option
    {
        const char* label = "?";
        int32_t kind = KIND_SLIDER;
        Array<BufString<kChoiceSize, 0>> choices{32};
        int32_t minimum = 0, maximum = 100;
        int32_t value = 100;
        bool disabled = false;
        int32_t id = -1;
    };

    ~OptionsListWindow() override;
    // The window takes no messages (reported).
    void OnMessage(uint32_t message, void* sender, uint32_t value) override;
    void Draw(float dt, float appearance, bool isTop) override;
    void Update(float dt, bool isTop) override;
    void Open() override;
    void Reopen() override {}

    // A new page of count rows (each "?", a 0..100 slider at 100) for the parent; opens the window
    // state (the parent puts it in the window list). False (reported) for a null title or parent.
    bool Initialize(IMessageListener* parent, const char* title, int32_t count, int32_t pageId, bool notify);
    // The row setters report and skip an index outside the rows.
    void SetSliderOption(int32_t i, const char* label, int32_t minimum, int32_t maximum, int32_t value, int32_t id);
    // choices: a null-terminated list (null: none).
    void SetListOption(int32_t i, const char* label, const char* const* choices, int32_t value, int32_t id,
                       bool noArrows);
    void SetTextOption(int32_t i, const char* label, const char* text, bool disabled);
    void SetOption(int32_t i, const Option& option);
    void SetOptionDisabled(int32_t i, bool on);
    // The row's value text (its single choice) replaced: the keys page's key names.
    void SetOptionText(int32_t i, const char* text);
    void SetOptionValue(int32_t i, int32_t value);
    // A new label text for the row (and its visible line); nothing for an index outside the rows.
    void SetOptionLabel(int32_t i, const char* label);
    int32_t FindOption(int32_t id) const;
    int32_t GetOptionValue(int32_t id) const;
    const Option* GetOption(int32_t i) const;
    int32_t GetNumOptions() const { return m_NumOptions; }
    void Relayout(bool restartFade);
    void NotifyChanged(int32_t i);
    // A choice or text row steps by direction (0: a click, forward on the right fifth of the
    // focused line, else back); then 'LIST' when the page asks for it.
    void StepOption(int32_t direction);
    // The Defaults button shown and taking clicks (the keys page), or hidden.
    void ShowDefaults(bool on);
    // The visible line of a row, -1 when it is scrolled out.
    int32_t LineOfRow(int32_t row) const;
    // Screen points for scripted mice: where a visible slider row shows a value (false for a row
    // that is not a visible slider), and the centre of a button as last drawn.
    bool GetSliderPoint(int32_t row, int32_t value, float* x, float* y) const;
    void GetButtonPoint(int32_t button, float* x, float* y) const;

    MenuList m_List;
    MenuCursor m_Cursor;
    Option* m_Options = nullptr;
    int32_t m_NumOptions = 0;
    int32_t m_RowsPerPage = 9;
    HintButton m_Buttons[NUM_BUTTONS];
    IMessageListener* m_Parent = nullptr;
    float m_Appearance = 0.0f;
    const char* m_Title = "?";
    int32_t m_DraggedRow = -1;
    bool m_DragStarted = false;
    const void* m_SliderBar = nullptr; // ui::Sprite
    const void* m_SliderKnob = nullptr;
    int32_t m_FirstRow = 0;
    bool m_ScrollDragging = false;
    const void* m_ScrollLine = nullptr;
    const void* m_ScrollKnob = nullptr;
    int32_t m_PageId = 0;
    bool m_Notify = false;
    float m_StickTimer = -1.0f;
    float m_StickHold = 0.0f;
    float m_ScrollTimer = -1.0f;
    bool m_DefaultsShown = false;
    int32_t m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0;
    // The frame's turn (sine, cosine, centre): the page is drawn turned by it.
    void Turn(float* turn) const;

private:
    bool ValidRow(int32_t i) const;
    // The value column's "<", text and ">" places.
    void ValueColumn(float* lessX, float* textX, float* moreX) const;
    void Send(uint32_t message, int32_t third);
    void ScrollBy(int32_t rows);
    void DrawScrollBar(const float* frame, const float* turn, float alpha);
    void DrawValues(const float* turn, float alpha);
};

class OptionsMenu : public GameMenu
{
public:
    static constexpr int32_t kQuestionSize = 96;
    static constexpr int32_t kMaxAdapters = 7;
    static constexpr int32_t kMaxResolutionTexts = 63;
    enum Page : int32_t
    {
        PAGE_VIDEO = 0,
        PAGE_SOUND = 1,
        PAGE_MOUSE = 2,
        PAGE_KEYS = 3,
        PAGE_PAD = 4,
        COMMAND_BACK = 5,
    };
    // The ids of the video page's rows.
    enum VideoRow : int32_t
    {
        ROW_RESOLUTION = 0,
        ROW_ASPECT = 1,
        ROW_VSYNC = 2,
        ROW_MULTISAMPLING = 3,
        ROW_GAMMA = 4,
        ROW_WORLD0 = 5,
        ROW_WORLD1 = 6,
        ROW_WORLD2 = 7,
        ROW_ADAPTER = 9,
    };

    struct VideoResolution
    {
        const VideoMode* mode = nullptr;
        BufString<32, 0> text;
    };

    void OnMessage(uint32_t message, void* sender, uint32_t value) override;
    void Update(float dt, bool isTop) override;
    void Reopen() override;
    uint32_t GetWindowId() const override { return kWindowOptions; }
    void OnCommand(int32_t k) override;
    void Layout() override;
    void OnBack() override { OnCommand(COMMAND_BACK); }

    // Opened from the start menu (inGame false) or the in-game menu; the caller then puts the
    // window in the list with OpenWindow.
    void ShowFrom(GameMenu* parent, bool inGame);
    // True when any of the four pad users answers other than "not connected".
    static bool IsPadConnected();

    // Exposed for the tests: the page's steps by name.
    void BuildResolutionList();
    void UpdateAdapterLabel();
    void PreviewVideoOption(int32_t row);
    void PreviewVolume(int32_t row);
    void AssignKey(int32_t row, int32_t key);
    void ResetKeysToDefaults();
    void ApplyVideoForRestart();

    MenuList m_MenuList;
    GameMenu* m_Parent = nullptr;
    OptionsListWindow m_OptionsList;
    bool m_InGame = false;
    Array<VideoResolution> m_VideoResolutions{32};
    int32_t m_SavedResolution = -1;
    int32_t m_SavedAspect = 0;
    int32_t m_SavedVSync = 0;
    int32_t m_SavedMultisampling = 0;
    int32_t m_SavedWorld[3] = {};
    int32_t m_SavedGamma = 50;
    int32_t m_SavedEffects = 0, m_SavedAmbience = 0, m_SavedVoice = 0, m_SavedMaster = 0;
    Array<kavrel::Config::KeyMap> m_KeyMap{32};
    char m_QuestionText[kQuestionSize] = {};
    float m_PadPollTimer = -1.0f;
    BufString<64, 0> m_AdapterLabel;

private:
    void OpenVideoPage();
    void OpenSoundPage();
    void OpenMousePage();
    void OpenKeysPage();
    void OpenPadPage();
    void ClosePage(int32_t page, bool accepted);
    void CloseVideoPage(bool accepted);
    void CloseSoundPage(bool accepted);
    void CloseMousePage(bool accepted);
    void CloseKeysPage(bool accepted);
    void ClosePadPage(bool accepted);
    void AskForKey(int32_t row);
    void OnAnyKey(int32_t key, IHudWindow* question);
    void OpenList();
    void ReopenListWithQuestion(const char* text, const uint32_t* buttons, uint32_t id);
    void StoreKeys();
    // The mode, samples and vertical sync the video rows ask for.
    bool ChosenMode(int32_t* width, int32_t* height, int32_t* samples, bool* vsync) const;
    int32_t RowValue(int32_t id, int32_t otherwise) const;
    void MarkSettingsChanged();
    void RefreshPadItems();
};

// The one options menu of the HUD.
OptionsMenu& GetOptionsMenu();

// The pad's state query, replaceable by tests (the platform's pad layer by default).
using PadStateQuery = uint32_t (*)(uint32_t user);
void SetPadStateQuery(PadStateQuery query);

} // namespace Vesk::hud
