// The options menu: five pages (video, sound, mouse, keys, game pad) and Back. A page fills the
// option list with its rows and opens it over the menu; gamma and the volumes are previewed while
// their sliders move, everything else is applied when the page closes with Apply, and Cancel puts
// back what the page changed. A change of display adapter cannot be taken by the running game: it
// is stored after a question and the game ends so that the next start uses it.
#include "Client/hud/HudOptions.h"

#include "Client/hud/HudInternal.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Client/app/MainPC.h"
#include "Client/app/SoundManager.h"
#include "Core/Log.h"
#include "Core/BufString.h"
#include "Input/InputXPad.h"
#include "Platform/input/XInput.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/VideoInfo.h"
#include "UI/UIServer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Vesk::hud
{

namespace
{

// The parameter takes a reference to exactly five chars, so only a literal of four characters plus
// its terminator compiles; a shorter or longer id is refused at build time instead of giving a
// wrong code.
constexpr uint32_t S(const char (&id)[5])
{
    return WindowCode(id[0], id[1], id[2], id[3]);
}

// Layout adds the items in this order and then disables rows by PAGE_ constant, so an item's
// position must match its page number. Reordering one side without the other would disable the
// wrong row.
constexpr uint32_t kMenuItems[6] = {S("OP26"), S("OP27"), S("OP28"), S("OP29"), S("OP35"), S("BTBK")};
// Marks an empty button slot in a question. AskForKey fills both slots with it, so only a key
// press ends that question.
constexpr uint32_t kNoButton = 0xFFFFFFFFu;
// OnAnyKey ignores this key as it does Escape, so it cannot be bound to an action from the keys
// page.
constexpr int32_t kKeyF11 = 87;

// Only the result code is of use here; the pad state itself is read into a local and dropped.
uint32_t QueryPadState(uint32_t user)
{
    input::XINPUT_STATE state{};
    return input::XInputGetState(user, &state);
}

// IsPadConnected goes through this pointer and does not test it. It is therefore never left null:
// SetPadStateQuery turns a null argument back into QueryPadState.
PadStateQuery g_PadQuery = QueryPadState;

const char* L(uint32_t id)
{
    return menu::LocalString(id);
}

kavrel::Config* Settings()
{
    return kavrel::g_Config;
}

// The UI cursor: -1 hides it; cursor 0 only when the UI server has one.
void SetUiCursor(int32_t index)
{
    if (ui::g_sgUI == nullptr)
        return;
    if (index < 0 || index < ui::g_sgUI->m_CursArr.Size())
        ui::g_sgUI->SetCursor(index);
}

} // namespace

void SetPadStateQuery(PadStateQuery query)
{
    g_PadQuery = query != nullptr ? query : QueryPadState;
}

OptionsMenu& GetOptionsMenu()
{
    // Built on the first call and then shared, so the saved values, the key map and the parent
    // pointer last from one opening of the menu to the next.
    static OptionsMenu menu;
    return menu;
}

// Any result other than "not connected" counts as a pad, including other error codes. The four
// XInput user slots are tried in turn and the first hit ends the search.
bool OptionsMenu::IsPadConnected()
{
    for (uint32_t user = 0; user < 4; ++user)
        if (g_PadQuery(user) != input::ERROR_DEVICE_NOT_CONNECTED)
            return true;
    return false;
}

void OptionsMenu::ShowFrom(GameMenu* parent, bool inGame)
{
    // The parent is kept as a plain pointer and gets messages from OnCommand later, so it has to
    // outlive the time this menu is open. Null is allowed and means that nobody is told.
    m_Parent = parent;
    // Decides which rows the video page has: in game the adapter, resolution, vertical sync and
    // multisampling rows are left out.
    m_InGame = inGame;
    m_Menu = &m_MenuList;
    // A negative timer makes the first Update on top refresh the pad rows at once instead of after
    // a full interval.
    m_PadPollTimer = -1.0f;
    Open();
}

void OptionsMenu::Reopen()
{
    m_Menu = &m_MenuList;
    GameMenu::Reopen();
}

void OptionsMenu::Layout()
{
    m_Menu = &m_MenuList;
    m_MenuList.Clear();
    for (uint32_t id : kMenuItems)
        m_MenuList.AddItem(L(id));
    // The box is a fraction of the screen, cut to whole pixels. At 1280 by 720 it runs from 128 to
    // 512 across and from 144 down to 583 when WideScreen is true, or to 594 when it is not.
    const float w = float(menu::ScreenWidth()), h = float(menu::ScreenHeight());
    const bool wide = menu::WideScreen();
    m_Left = int32_t(0.1f * w);
    m_Right = int32_t(0.4f * w);
    m_Top = int32_t(0.2f * h);
    m_Bottom = int32_t((wide ? 0.81f : 0.825f) * h);
    m_MenuList.Setup(1, 0.5f, 0.5f, 1.5f, m_Left, m_Top, m_Right, m_Bottom, 0, wide ? 199u : 195u);
    m_MenuList.m_Chosen = 0;
    // While a pad is the active input the first row gets the focus, and the mouse and keys pages
    // cannot be entered.
    if (menu::ActivePad() != nullptr)
    {
        m_MenuList.m_Focus = 0;
        m_MenuList.SetItemDisabled(PAGE_MOUSE, true);
        m_MenuList.SetItemDisabled(PAGE_KEYS, true);
    }
    // This row depends on a pad being plugged in, not on one being active. The player must be able
    // to reach the page to switch on a pad that is connected but not yet in use.
    m_MenuList.SetItemDisabled(PAGE_PAD, !IsPadConnected());
    m_MenuList.m_Flags &= ~MenuList::kChosen;
    m_MenuList.m_FocusStyle.targetOffset = 10.0f;
    m_MenuList.m_FocusStyle.targetScale = 1.1f;
    m_MenuList.m_FocusStyle.colour = -1;
    m_PadPollTimer = -1.0f;
}

// Sets each row's state both ways, so plugging in, pulling out or switching the pad while the menu
// is open also enables rows again that Layout had disabled.
void OptionsMenu::RefreshPadItems()
{
    m_MenuList.SetItemDisabled(PAGE_PAD, !IsPadConnected());
    const bool pad = menu::ActivePad() != nullptr;
    m_MenuList.SetItemDisabled(PAGE_MOUSE, pad);
    m_MenuList.SetItemDisabled(PAGE_KEYS, pad);
}

void OptionsMenu::Update(float dt, bool isTop)
{
    GameMenu::Update(dt, isTop);
    if (!isTop)
        return;
    // The timer runs only while this menu is on top, so pads are not polled behind an open page.
    m_PadPollTimer -= dt;
    if (m_PadPollTimer < 0.0f)
    {
        // The interval is set anew, not added to, so one long frame causes one poll and no series
        // of late ones. At 0.016 seconds a frame that is a poll about every 19 frames.
        m_PadPollTimer = 0.3f;
        RefreshPadItems();
    }
}

// Only raises a request flag; nothing is written here. Several changes in one Apply may therefore
// each call it. Without a config it does nothing.
void OptionsMenu::MarkSettingsChanged()
{
    if (kavrel::Config* config = Settings())
        config->m_SaveRequested = 1;
}

// The last step of opening a page. The rows must be filled in before this call, because the list
// is laid out from them before it becomes a window. m_Waiting stays set until ClosePage clears it.
void OptionsMenu::OpenList()
{
    m_Waiting = true;
    m_OptionsList.Relayout(true);
    OpenWindow(&m_OptionsList);
}

void OptionsMenu::OnCommand(int32_t k)
{
    // The release of A recorded on the pad is dropped before another window opens, so that it is
    // not left over for that window to act on.
    if (InputXPad* pad = menu::ActivePad())
        pad->ClearReleased(InputXPad::BUTTON_A);
    if (m_Parent != nullptr)
        m_Parent->OnMessage(kMsgHideParent, this, kWindowOptions);
    // One list window shows every page: a page still open leaves the window list before the
    // next one fills it.
    CloseWindow(&m_OptionsList);
    switch (k)
    {
    case PAGE_VIDEO:
        OpenVideoPage();
        break;
    case PAGE_SOUND:
        OpenSoundPage();
        break;
    case PAGE_MOUSE:
        OpenMousePage();
        break;
    case PAGE_KEYS:
        OpenKeysPage();
        break;
    case PAGE_PAD:
        OpenPadPage();
        break;
    // The parent is told first and the menu closes after that. No settings are handled here, since
    // each page has its own Apply and Cancel.
    case COMMAND_BACK:
        if (m_Parent != nullptr)
            m_Parent->OnMessage(kMsgWindowClosed, this, kWindowOptions);
        CloseWindow(this);
        break;
    default:
        break;
    }
}

// ---- The video page ----

void OptionsMenu::BuildResolutionList()
{
    // Turns the adapter's mode list into one row per screen size. With 640x480, 800x600, 1024x768
    // and a second 1024x768, all 32 bit, and a screen of 1024x768, the list holds two entries and
    // m_SavedResolution is 1. The index refers to this filtered list, not to the driver's mode
    // numbers.
    m_VideoResolutions.Clear();
    m_SavedResolution = 0;
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr)
        return;
    const VideoDriverInfo* info = rs->GetVideoDriverInfo(rs->GetAdapterIndex());
    if (info == nullptr)
        return;
    for (uint32_t i = 0; i < info->GetNumModes(); ++i)
    {
        const VideoMode* mode = info->GetMode(int32_t(i));
        if (mode->width < 800 || mode->height < 600 || mode->bpp != 32)
            continue;
        // Modes that differ in something other than width and height would give rows with the same
        // text, so only the first of each size is kept.
        bool listed = false;
        for (const VideoResolution& r : m_VideoResolutions)
            listed = listed || (r.mode->width == mode->width && r.mode->height == mode->height);
        if (listed)
            continue;
        VideoResolution r;
        // The entry keeps a pointer to the driver's mode, not a copy, and ChosenMode reads the
        // size through it when the page closes.
        r.mode = mode;
        char text[32];
        std::snprintf(text, sizeof text, "%ux%u", mode->width, mode->height);
        r.text = text;
        // The size is taken before Add, so it is the index this entry is about to get.
        if (mode->width == rs->GetWidth() && mode->height == rs->GetHeight())
            m_SavedResolution = m_VideoResolutions.Size();
        m_VideoResolutions.Add(r);
    }
}

// Names the adapter selected in the row, which need not be the one in use. OnMessage calls it
// again on each choice so that the label follows the player. A missing row or an index beyond the
// adapter count gives "(Unknown)".
void OptionsMenu::UpdateAdapterLabel()
{
    m_AdapterLabel = L(S("OP37"));
    RenderServer* rs = g_pRenderSg;
    const int32_t row = m_OptionsList.FindOption(ROW_ADAPTER);
    const int32_t chosen = row >= 0 ? m_OptionsList.GetOption(row)->value : -1;
    const VideoDriverInfo* info =
        rs != nullptr && chosen >= 0 && uint32_t(chosen) < rs->GetNumAdapters() ? rs->GetVideoDriverInfo(uint32_t(chosen))
                                                                                : nullptr;
    if (info == nullptr)
        m_AdapterLabel += " (Unknown)";
    else
    {
        // The buffer limits the name to 27 characters and a terminator, which keeps a long device
        // description from stretching the label.
        char description[28];
        SafeStrCopy(description, info->m_Identifier.Description, sizeof description);
        m_AdapterLabel += " (";
        m_AdapterLabel += description;
        m_AdapterLabel += ")";
    }
    // The row and its line point at the label's text, which may have moved.
    m_OptionsList.SetOptionLabel(row, m_AdapterLabel.Get());
}

void OptionsMenu::OpenVideoPage()
{
    RenderServer* rs = g_pRenderSg;
    kavrel::Config* config = Settings();
    const uint32_t adapters = rs != nullptr ? rs->GetNumAdapters() : 0;
    const bool adapterRow = !m_InGame && adapters > 1;
    // Must equal the number of rows set below. In game these are aspect, gamma and three world
    // options, 5 in all; outside, resolution, vertical sync and multisampling make it 8, and the
    // adapter row 9.
    const int32_t count = m_InGame ? 5 : (adapterRow ? 9 : 8);

    m_SavedAspect = rs != nullptr ? int32_t(rs->GetAspectMode()) : 0;
    // Only the immediate present interval counts as off. Any other interval, or no render server,
    // shows as on.
    m_SavedVSync = rs != nullptr && rs->GetPresentParameters().PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
    const uint32_t samples = rs != nullptr ? rs->GetMultiSample() : 0;
    // Turns a sample count into a choice: 0 gives 0, 2 gives 1 and any other count gives 2.
    // ChosenMode maps the choices back to 0, 2 and 4.
    m_SavedMultisampling = samples == 0 ? 0 : (samples == 2 ? 1 : 2);
    // Gamma is held in fiftieths: 1.0 shows as 50, and the slider's range of 15 to 100 covers 0.3
    // to 2.0.
    m_SavedGamma = int32_t((rs != nullptr ? rs->GetGamma() : 1.0f) * 50.0f);
    if (config != nullptr)
    {
        const kavrel::Config::WorldOptions world = config->GetWorldOptions();
        m_SavedWorld[0] = world.option0;
        m_SavedWorld[1] = world.option1;
        m_SavedWorld[2] = world.option2;
    }
    // Stays -1 in game, where there is no resolution row. Outside, BuildResolutionList replaces
    // it.
    m_SavedResolution = -1;

    OptionsListWindow& list = m_OptionsList;
    list.Initialize(this, L(S("OP12")), count, PAGE_VIDEO, true);
    const char* offOn[] = {L(S("OP04")), L(S("OP03")), nullptr};
    int32_t i = 0;
    if (adapterRow)
    {
        char names[kMaxAdapters][12];
        // One slot more than the most adapters listed, all zeroed, so the array still ends in null
        // when it is full.
        const char* choices[kMaxAdapters + 1] = {};
        const uint32_t n = std::min<uint32_t>(adapters, kMaxAdapters);
        for (uint32_t a = 0; a < n; ++a)
        {
            std::snprintf(names[a], sizeof names[a], "%u", a + 1);
            choices[a] = names[a];
        }
        list.SetListOption(i, m_AdapterLabel.Get(), choices, int32_t(rs->GetAdapterIndex()), ROW_ADAPTER, false);
        // Reads the adapter from the row, so the row has to exist first. It then points the row at
        // the finished label, since the text passed above was the one from before.
        UpdateAdapterLabel();
        ++i;
    }
    if (!m_InGame)
    {
        // Also sets m_SavedResolution, which the row below takes as its starting choice, so it
        // must run first.
        BuildResolutionList();
        const char* choices[kMaxResolutionTexts + 1] = {};
        const int32_t n = std::min(m_VideoResolutions.Size(), kMaxResolutionTexts);
        for (int32_t r = 0; r < n; ++r)
            choices[r] = m_VideoResolutions[r].text.Get();
        list.SetListOption(i++, L(S("OP18")), choices, m_SavedResolution, ROW_RESOLUTION, false);
    }
    const char* aspects[] = {L(S("OP13")), "16:9", "4:3", nullptr};
    list.SetListOption(i++, L(S("OP19")), aspects, m_SavedAspect, ROW_ASPECT, false);
    if (!m_InGame)
    {
        list.SetListOption(i++, L(S("OP20")), offOn, m_SavedVSync, ROW_VSYNC, false);
        const char* samplesText[] = {L(S("OP04")), L(S("OP14")), L(S("OP15")), nullptr};
        list.SetListOption(i++, L(S("OP21")), samplesText, m_SavedMultisampling, ROW_MULTISAMPLING, false);
    }
    list.SetSliderOption(i++, L(S("OP22")), 15, 100, m_SavedGamma, ROW_GAMMA);
    const char* lowHigh[] = {L(S("OP16")), L(S("OP17")), nullptr};
    list.SetListOption(i++, L(S("OP23")), lowHigh, m_SavedWorld[0], ROW_WORLD0, false);
    list.SetListOption(i++, L(S("OP24")), lowHigh, m_SavedWorld[1], ROW_WORLD1, false);
    list.SetListOption(i++, L(S("OP25")), offOn, m_SavedWorld[2], ROW_WORLD2, false);
    OpenList();
    // 0xFFFF0300 is the Direct3D 9 code for pixel shader 3.0. On a device below that, with both
    // tested flags clear, the last world option is forced to off and locked. If it had been on,
    // Apply sees a difference from m_SavedWorld and stores the 0.
    if (rs != nullptr && rs->GetDeviceCaps().PixelShaderVersion < 0xFFFF0300u &&
        (rs->GetFlags() & 0x1u) == 0 && (rs->GetFlags() & 0x4u) == 0)
    {
        const int32_t row = list.FindOption(ROW_WORLD2);
        list.SetOptionDisabled(row, true);
        list.SetOptionValue(row, 0);
    }
}

// Called for every changed row of the video page, but acts on gamma alone. A slider at 75 gives a
// gamma of 1.5.
void OptionsMenu::PreviewVideoOption(int32_t row)
{
    const OptionsListWindow::Option* o = m_OptionsList.GetOption(row);
    if (o != nullptr && o->id == ROW_GAMMA && g_pRenderSg != nullptr)
        g_pRenderSg->SetGamma(std::clamp(float(o->value) / 50.0f, 0.0f, 2.0f));
}

// The fallback lets the closing code ask for rows this page may not have. With the saved value as
// fallback, a missing row reads as unchanged and nothing is applied for it.
int32_t OptionsMenu::RowValue(int32_t id, int32_t otherwise) const
{
    const int32_t row = m_OptionsList.FindOption(id);
    return row >= 0 ? m_OptionsList.GetOption(row)->value : otherwise;
}

// The sample count and vertical sync are filled in whatever happens. If no listed resolution is
// selected, width and height become the current screen size, or 0 without a render server, and the
// result is false.
bool OptionsMenu::ChosenMode(int32_t* width, int32_t* height, int32_t* samples, bool* vsync) const
{
    const int32_t resolution = RowValue(ROW_RESOLUTION, -1);
    const int32_t multisampling = RowValue(ROW_MULTISAMPLING, m_SavedMultisampling);
    *samples = multisampling == 1 ? 2 : (multisampling == 2 ? 4 : 0);
    *vsync = RowValue(ROW_VSYNC, m_SavedVSync) != 0;
    if (!VESK_HUD_CHECK(resolution >= 0 && resolution < m_VideoResolutions.Size(),
                        "selectedResolution >= 0 && selectedResolution < m_VideoResolution.Size()"))
    {
        *width = g_pRenderSg != nullptr ? int32_t(g_pRenderSg->GetWidth()) : 0;
        *height = g_pRenderSg != nullptr ? int32_t(g_pRenderSg->GetHeight()) : 0;
        return false;
    }
    *width = int32_t(m_VideoResolutions[resolution].mode->width);
    *height = int32_t(m_VideoResolutions[resolution].mode->height);
    return true;
}

void OptionsMenu::ReopenListWithQuestion(const char* text, const uint32_t* buttons, uint32_t id)
{
    // ClosePage has just cleared this flag, and the list is about to be open again, so it is set
    // once more.
    m_Waiting = true;
    CloseWindow(&m_OptionsList);
    // The list goes in before the question, so the question lies over it. Initialize is not
    // called, so the rows are not rebuilt here and the player's choices are not reset to the saved
    // ones.
    OpenWindow(&m_OptionsList);
    m_OptionsList.m_Appearance = 0.9f;
    QueryHudWindow& question = GetQuestionWindow();
    question.Ask(text, this, menu::ScreenWidth() / 4, buttons);
    // OnMessage reads this id back to tell which question was answered.
    question.m_WindowId = id;
    OpenWindow(&question);
}

void OptionsMenu::CloseVideoPage(bool accepted)
{
    const int32_t gammaRow = m_OptionsList.FindOption(ROW_GAMMA);
    if (!accepted)
    {
        // Gamma is the only row of this page that was previewed, so it is all that Cancel has to
        // undo. The row is set first because PreviewVideoOption takes the value from it.
        m_OptionsList.SetOptionValue(gammaRow, m_SavedGamma);
        PreviewVideoOption(gammaRow);
        return;
    }
    RenderServer* rs = g_pRenderSg;
    kavrel::Config* config = Settings();
    const int32_t adapterRow = m_OptionsList.FindOption(ROW_ADAPTER);
    // A new adapter stops the whole Apply here. The other rows are not applied yet: either
    // ApplyVideoForRestart stores them all after the question, or the player returns to the list.
    if (!m_InGame && adapterRow >= 0 && rs != nullptr &&
        m_OptionsList.GetOption(adapterRow)->value != int32_t(rs->GetAdapterIndex()))
    {
        const uint32_t buttons[2] = {S("BTCN"), S("BTCL")};
        ReopenListWithQuestion(L(S("OP38")), buttons, kQuestionRestartVideo);
        return;
    }
    // The three settings go to the host in a single call, so a change in one of them sends all of
    // them.
    if (!m_InGame && (RowValue(ROW_RESOLUTION, m_SavedResolution) != m_SavedResolution ||
                      RowValue(ROW_VSYNC, m_SavedVSync) != m_SavedVSync ||
                      RowValue(ROW_MULTISAMPLING, m_SavedMultisampling) != m_SavedMultisampling))
    {
        int32_t width = 0, height = 0, samples = 0;
        bool vsync = true;
        if (ChosenMode(&width, &height, &samples, &vsync))
            if (s_MenuHost.setVideoMode != nullptr)
                s_MenuHost.setVideoMode(width, height, samples, vsync);
    }
    const int32_t aspect = RowValue(ROW_ASPECT, m_SavedAspect);
    if (aspect != m_SavedAspect)
    {
        if (s_MenuHost.setAspectMode != nullptr)
            s_MenuHost.setAspectMode(aspect);
        if (config != nullptr)
            config->m_AspectMode = aspect;
        MarkSettingsChanged();
    }
    // Compared as slider steps, not as gamma. A gamma of 1.01 shows as 50, and if the slider is
    // left there the exact stored value is kept.
    if (RowValue(ROW_GAMMA, m_SavedGamma) != m_SavedGamma)
    {
        PreviewVideoOption(gammaRow);
        // What gets stored is the gamma the render server reports after the preview; the slider
        // value is used only when there is no server.
        const float gamma = rs != nullptr ? rs->GetGamma() : float(RowValue(ROW_GAMMA, 50)) / 50.0f;
        if (config != nullptr)
            config->m_Gamma = gamma;
        MarkSettingsChanged();
        if (s_MenuHost.setGammaValue != nullptr)
            s_MenuHost.setGammaValue(gamma);
    }
    const int32_t world[3] = {RowValue(ROW_WORLD0, m_SavedWorld[0]), RowValue(ROW_WORLD1, m_SavedWorld[1]),
                              RowValue(ROW_WORLD2, m_SavedWorld[2])};
    // The three options are stored as one record, so a change in one writes all three.
    if (world[0] != m_SavedWorld[0] || world[1] != m_SavedWorld[1] || world[2] != m_SavedWorld[2])
    {
        if (config != nullptr)
        {
            kavrel::Config::WorldOptions options{};
            options.option0 = uint8_t(world[0]);
            options.option1 = uint8_t(world[1]);
            options.option2 = uint8_t(world[2]);
            config->SetWorldOptions(options, true);
        }
        MarkSettingsChanged();
    }
}

// Unlike CloseVideoPage this writes the mode without looking for changes and passes it to
// writeVideoSettings, not setVideoMode, so the running game keeps its mode until it ends.
void OptionsMenu::ApplyVideoForRestart()
{
    RenderServer* rs = g_pRenderSg;
    kavrel::Config* config = Settings();
    const int32_t adapter = RowValue(ROW_ADAPTER, rs != nullptr ? int32_t(rs->GetAdapterIndex()) : 0);
    int32_t width = 0, height = 0, samples = 0;
    bool vsync = true;
    // The result is not needed: when no resolution is selected, the current screen size filled in
    // by ChosenMode is what gets stored.
    ChosenMode(&width, &height, &samples, &vsync);
    if (s_MenuHost.writeVideoSettings != nullptr)
        s_MenuHost.writeVideoSettings(adapter, width, height, samples, vsync);
    if (config != nullptr)
        config->m_AspectMode = RowValue(ROW_ASPECT, m_SavedAspect);
    if (RowValue(ROW_GAMMA, m_SavedGamma) != m_SavedGamma)
    {
        PreviewVideoOption(m_OptionsList.FindOption(ROW_GAMMA));
        if (config != nullptr && rs != nullptr)
            config->m_Gamma = rs->GetGamma();
    }
    if (config != nullptr)
    {
        kavrel::Config::WorldOptions options{};
        options.option0 = uint8_t(RowValue(ROW_WORLD0, m_SavedWorld[0]));
        options.option1 = uint8_t(RowValue(ROW_WORLD1, m_SavedWorld[1]));
        options.option2 = uint8_t(RowValue(ROW_WORLD2, m_SavedWorld[2]));
        config->SetWorldOptions(options, false);
    }
    // The application writes the settings file in this frame, before the quit is taken.
    MarkSettingsChanged();
}

// ---- The sound page ----

void OptionsMenu::OpenSoundPage()
{
    // The levels in use come first, and the stored ones stand in only when there is no sound
    // manager. Levels from 0 to 1 become whole percent, so 0.8 opens at 80.
    const SoundManager* sound = g_sgSoundMgr;
    const kavrel::Config* config = Settings();
    const kavrel::Config::SoundSettings stored =
        config != nullptr ? config->GetSoundSettings() : kavrel::Config::SoundSettings{1, 0.5f, 1.0f, 1.0f, 0.8f};
    // The volumes as they were set: Cancel sets them again (the ambience's own level is a curve of it).
    m_SavedMaster = int32_t((sound != nullptr ? sound->GetMasterVolume() : stored.master) * 100.0f);
    m_SavedEffects = int32_t((sound != nullptr ? sound->GetEffectsVolume() : stored.effects) * 100.0f);
    m_SavedAmbience = int32_t((sound != nullptr ? sound->GetAmbienceVolumeSetting() : stored.ambience) * 100.0f);
    m_SavedVoice = int32_t((sound != nullptr ? sound->GetVoiceVolume() : stored.voice) * 100.0f);
    OptionsListWindow& list = m_OptionsList;
    list.Initialize(this, L(S("OP07")), 4, PAGE_SOUND, false);
    // The last argument is the row's id: 0 master, 1 effects, 2 ambience, 3 voice. PreviewVolume
    // and CloseSoundPage go by these numbers, so all three places must agree.
    list.SetSliderOption(0, L(S("OP08")), 0, 100, m_SavedMaster, 0);
    list.SetSliderOption(1, L(S("OP09")), 0, 100, m_SavedEffects, 1);
    list.SetSliderOption(2, L(S("OP10")), 0, 100, m_SavedAmbience, 2);
    list.SetSliderOption(3, L(S("OP11")), 0, 100, m_SavedVoice, 3);
    OpenList();
}

void OptionsMenu::PreviewVolume(int32_t row)
{
    SoundManager* sound = g_sgSoundMgr;
    const OptionsListWindow::Option* o = m_OptionsList.GetOption(row);
    if (sound == nullptr || o == nullptr)
        return;
    const float volume = float(o->value) / 100.0f;
    switch (o->id)
    {
    case 0:
        sound->SetMasterVolume(volume);
        break;
    case 1:
        sound->SetEffectsVolume(volume);
        break;
    case 2:
        sound->SetAmbienceVolume(volume);
        break;
    case 3:
        sound->SetVoiceVolume(volume);
        break;
    default:
        break;
    }
}

// The sliders have already set the levels in the sound manager, so Apply only has to store them,
// while Cancel has to set the old ones again.
void OptionsMenu::CloseSoundPage(bool accepted)
{
    if (!accepted)
    {
        const int32_t order[4][2] = {{1, m_SavedEffects}, {2, m_SavedAmbience}, {3, m_SavedVoice}, {0, m_SavedMaster}};
        for (const auto& [id, saved] : order)
        {
            const int32_t row = m_OptionsList.FindOption(id);
            // The slider is put back before the preview, because PreviewVolume reads the level
            // from the row.
            m_OptionsList.SetOptionValue(row, saved);
            PreviewVolume(row);
        }
        return;
    }
    kavrel::Config* config = Settings();
    if (config == nullptr)
        return;
    const int32_t master = RowValue(0, m_SavedMaster);
    kavrel::Config::SoundSettings record{};
    // There is no row for this switch; it follows the master volume. At 0 music is stored as off,
    // and from 1 upwards as on.
    record.musicEnabled = master > 0 ? 1u : 0u;
    record.master = float(master) / 100.0f;
    record.ambience = float(RowValue(2, m_SavedAmbience)) / 100.0f;
    record.effects = float(RowValue(1, m_SavedEffects)) / 100.0f;
    record.voice = float(RowValue(3, m_SavedVoice)) / 100.0f;
    const kavrel::Config::SoundSettings now = config->GetSoundSettings();
    // An exact comparison of the whole record, which avoids a save when nothing differs. A stored
    // 0.333 is not equal to the 0.33 of a slider at 33, so that case counts as a change.
    if (now.musicEnabled == record.musicEnabled && now.master == record.master && now.ambience == record.ambience &&
        now.effects == record.effects && now.voice == record.voice)
        return;
    config->SetSoundSettings(record);
    MarkSettingsChanged();
}

// ---- The mouse page ----

void OptionsMenu::OpenMousePage()
{
    const kavrel::Config* config = Settings();
    const float sensitivity = config != nullptr ? config->m_MouseSensitivity : 1.0f;
    OptionsListWindow& list = m_OptionsList;
    list.Initialize(this, L(S("OP02")), 2, PAGE_MOUSE, false);
    // The slider holds tenths: a sensitivity of 0.8 opens at 8, and the range of 4 to 15 stands
    // for 0.4 to 1.5.
    list.SetSliderOption(0, L(S("OP05")), 4, 15, std::max(1, int32_t(sensitivity * 10.0f)), 0);
    const char* offOn[] = {L(S("OP04")), L(S("OP03")), nullptr};
    list.SetListOption(1, L(S("OP06")), offOn, config != nullptr && config->m_InvertMouse != 0 ? 1 : 0, 1, true);
    OpenList();
}

void OptionsMenu::CloseMousePage(bool accepted)
{
    kavrel::Config* config = Settings();
    // Nothing on this page is previewed, so Cancel has nothing to put back.
    if (!accepted || config == nullptr)
        return;
    const uint8_t invert = RowValue(1, 0) != 0 ? 1 : 0;
    // The stored flag is reduced to 0 or 1 first, so another nonzero value is not mistaken for a
    // change.
    if (invert != (config->m_InvertMouse != 0 ? 1 : 0))
    {
        config->m_InvertMouse = invert;
        MarkSettingsChanged();
    }
    // The limits are wider than the slider's 0.4 to 1.5, so they leave every value in its range as
    // it is.
    const float sensitivity = std::clamp(float(RowValue(0, 10)) / 10.0f, 0.1f, 5.0f);
    if (sensitivity != config->m_MouseSensitivity)
    {
        config->SetMouseSensitivity(sensitivity, true);
        MarkSettingsChanged();
    }
}

// ---- The keys page ----

void OptionsMenu::OpenKeysPage()
{
    kavrel::Config* config = Settings();
    // m_KeyMap is the page's working copy. Key presses change it, and only StoreKeys hands it back
    // to the config, so Cancel can simply leave it. Without a config it is empty and the page has
    // no rows.
    m_KeyMap.Clear();
    if (config != nullptr)
        config->GetKeys(m_KeyMap);
    OptionsListWindow& list = m_OptionsList;
    list.Initialize(this, L(S("OP01")), m_KeyMap.Size(), PAGE_KEYS, true);
    list.ShowDefaults(true);
    for (int32_t i = 0; i < m_KeyMap.Size(); ++i)
    {
        const kavrel::Config::KeyMap& entry = m_KeyMap[i];
        const char* name = config != nullptr ? config->GetKeyName(entry.value) : "?";
        const char* choices[2] = {name, nullptr};
        // Row i shows entry i of the map, and AssignKey and CloseKeysPage rely on that match. The
        // key's name is the row's only choice, since a new key comes from a question and not from
        // stepping through a list.
        list.SetListOption(i, L(entry.id), choices, 0, int32_t(entry.id), true);
    }
    OpenList();
}

void OptionsMenu::AskForKey(int32_t row)
{
    const OptionsListWindow::Option* o = m_OptionsList.GetOption(row);
    if (o == nullptr)
        return;
    m_OptionsList.m_Appearance = 1.0f;
    const char* args[1] = {o->label};
    FormatHudText(m_QuestionText, kQuestionSize, L(S("WATK")), args, 1);
    QueryHudWindow& question = GetQuestionWindow();
    const uint32_t none[2] = {kNoButton, kNoButton};
    question.Ask(m_QuestionText, this, menu::ScreenWidth() / 4, none);
    question.m_WaitForKey = true;
    // The row travels in the question's window id, and OnAnyKey takes it from there once a key is
    // pressed.
    question.m_WindowId = uint32_t(row);
    // Hidden while the question waits for a key; OnAnyKey shows the cursor again.
    SetUiCursor(-1);
    OpenWindow(&question);
}

void OptionsMenu::OnAnyKey(int32_t key, IHudWindow* question)
{
    if (question != nullptr)
        CloseWindow(question);
    // Input and cursor are restored before the test below, so a question left with Escape does
    // this as well.
    menu::ResetInput();
    SetUiCursor(0);
    if (key == kKeyEscape || key == kKeyF11 || question == nullptr)
        return;
    AssignKey(int32_t(question->GetWindowId()), key);
}

void OptionsMenu::AssignKey(int32_t row, int32_t key)
{
    kavrel::Config* config = Settings();
    if (row < 0 || row >= m_KeyMap.Size() || config == nullptr)
        return;
    for (int32_t i = 0; i < m_KeyMap.Size(); ++i)
    {
        if (i == row || m_KeyMap[i].value != uint32_t(key))
            continue;
        m_KeyMap[i].value = 0;
        m_OptionsList.SetOptionText(i, "???");
    }
    m_KeyMap[row].value = uint32_t(key);
    m_OptionsList.SetOptionText(row, config->GetKeyName(uint32_t(key)));
}

void OptionsMenu::ResetKeysToDefaults()
{
    kavrel::Config* config = Settings();
    if (config == nullptr)
        return;
    // The map is refilled first and the row texts are then renewed from it, entry by entry.
    // StoreKeys is not called, so this alone raises no save request.
    config->ResetKeys(m_KeyMap);
    for (int32_t i = 0; i < m_KeyMap.Size(); ++i)
        m_OptionsList.SetOptionText(i, config->GetKeyName(m_KeyMap[i].value));
}

void OptionsMenu::StoreKeys()
{
    if (kavrel::Config* config = Settings())
        config->SetKeys(m_KeyMap);
    MarkSettingsChanged();
}

void OptionsMenu::CloseKeysPage(bool accepted)
{
    if (!accepted)
        return;
    // Every entry is checked before anything is stored. 0 and 0xFFFFFFFF count as having no key;
    // the first such row is named in the question, the list comes back, and the stored keys stay
    // as they were.
    for (int32_t i = 0; i < m_KeyMap.Size(); ++i)
    {
        const uint32_t key = m_KeyMap[i].value;
        if (key != 0 && key != 0xFFFFFFFFu)
            continue;
        const OptionsListWindow::Option* o = m_OptionsList.GetOption(i);
        const char* args[1] = {o != nullptr ? o->label : "?"};
        FormatHudText(m_QuestionText, kQuestionSize, L(S("BADK")), args, 1);
        // With Back as the only button, the answer just closes the question and leaves the list
        // open for another try.
        const uint32_t buttons[2] = {S("BTBK"), kNoButton};
        ReopenListWithQuestion(m_QuestionText, buttons, kQuestionBadKeys);
        return;
    }
    StoreKeys();
}

// ---- The game pad page ----

void OptionsMenu::OpenPadPage()
{
    // Fixed English text that is only shown, not edited. The button names are not read from any
    // binding, so this table must be kept in step by hand.
    static const char* const kLayout[14][2] = {
        {"Move", "Left Thumbstick"},
        {"Camera", "Right Thumbstick"},
        {"Show Task", "LB"},
        {"Instinct Mode", "RB"},
        {"Sneak Mode", "Push Left Stick"},
        {"Map/Objectives", "Back"},
        {"Select Weapon", "D-Pad"},
        {"Raise Weapon", "LT"},
        {"Fire Weapon", "RT"},
        {"Punch", "X"},
        {"Reload Weapon", "Hold X"},
        {"Drop Item", "Hold Y"},
        {"Weapon/Sniper Mode", "Push Left Stick"},
        {"Whistle", "Push Right Stick"},
    };
    OptionsListWindow& list = m_OptionsList;
    // The on and off switch in row 0 and the 14 lines of the table make 15. A new line in the
    // table changes this count and the loop below.
    list.Initialize(this, L(S("OP35")), 15, PAGE_PAD, false);
    const char* offOn[] = {L(S("OP04")), L(S("OP03")), nullptr};
    list.SetListOption(0, L(S("OP36")), offOn, menu::ActivePad() != nullptr ? 1 : 0, 0, true);
    for (int32_t i = 0; i < 14; ++i)
        list.SetTextOption(i + 1, kLayout[i][0], kLayout[i][1], true);
    OpenList();
}

void OptionsMenu::ClosePadPage(bool accepted)
{
    if (!accepted)
        return;
    const bool on = RowValue(0, 0) != 0;
    // The host is called before ActivePad is read, so the test below sees the outcome of the
    // switch and not the state before it.
    if (s_MenuHost.enablePad != nullptr)
        s_MenuHost.enablePad(on);
    if (menu::ActivePad() != nullptr)
    {
        // With a pad active the mouse and keys rows get disabled, so focus and choice are put on
        // the pad row, which the player has just left.
        m_MenuList.m_Focus = PAGE_PAD;
        m_MenuList.m_Chosen = PAGE_PAD;
    }
    kavrel::Config* config = Settings();
    if (config != nullptr && (config->m_PadEnabled != 0) != on)
    {
        config->m_PadEnabled = on ? 1 : 0;
        MarkSettingsChanged();
    }
}

// ---- Messages ----

void OptionsMenu::ClosePage(int32_t page, bool accepted)
{
    // Cleared before the page's own handler runs, because that handler may open the list again
    // with a question and set the flag. Clearing it afterwards would undo that.
    m_Waiting = false;
    m_MenuList.m_FadeTime = 0.0f;
    switch (page)
    {
    case PAGE_VIDEO:
        CloseVideoPage(accepted);
        break;
    case PAGE_SOUND:
        CloseSoundPage(accepted);
        break;
    case PAGE_MOUSE:
        CloseMousePage(accepted);
        break;
    case PAGE_KEYS:
        CloseKeysPage(accepted);
        break;
    case PAGE_PAD:
        ClosePadPage(accepted);
        break;
    default:
        break;
    }
}

void OptionsMenu::OnMessage(uint32_t message, void* sender, uint32_t value)
{
    // The list keeps the id of the page it was last filled for, which is how messages from the one
    // shared window are told apart.
    const int32_t page = m_OptionsList.m_PageId;
    // What the value means depends on the message: a row for the option messages, nonzero for
    // Apply when the list closes, a key code for a pressed key, and the answer for a question.
    const int32_t row = int32_t(value);
    switch (message)
    {
    case kMsgOptionChanged:
        if (page == PAGE_VIDEO)
            PreviewVideoOption(row);
        else if (page == PAGE_SOUND)
            PreviewVolume(row);
        return;
    case kMsgOptionChosen:
        if (page == PAGE_KEYS)
            AskForKey(row);
        else if (page == PAGE_VIDEO)
        {
            const OptionsListWindow::Option* o = m_OptionsList.GetOption(row);
            if (o != nullptr && o->id == ROW_ADAPTER)
                UpdateAdapterLabel();
        }
        return;
    case kMsgOptionDefaults:
        if (page == PAGE_KEYS)
            ResetKeysToDefaults();
        return;
    case kMsgWindowClosed:
        ClosePage(page, value != 0);
        return;
    case kMsgAnyKey:
        OnAnyKey(int32_t(value), static_cast<IHudWindow*>(sender));
        return;
    case kMsgQuestionAnswered:
    {
        IHudWindow* question = static_cast<IHudWindow*>(sender);
        // Only answer 0 to the restart question ends the game. Any other answer closes the
        // question and returns to the list, with the new adapter still selected but not stored.
        if (question != nullptr && question->GetWindowId() == kQuestionRestartVideo && value == 0)
        {
            // The settings are handed over before the quit is posted, since the next start has to
            // find them.
            ApplyVideoForRestart();
            PostAppCommand(MainProcess::CMD_QUIT, 0);
            return;
        }
        if (question != nullptr)
            CloseWindow(question);
        return;
    }
    default:
        // A message not handled above trips the check, so a new message sent to this menu needs a
        // case of its own.
        VESK_HUD_CHECK(false, "0");
        return;
    }
}

} // namespace Vesk::hud
