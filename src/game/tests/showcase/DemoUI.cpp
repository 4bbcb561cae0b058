/*
 * Builds the demo's window on a UI server, fills its controls and plays a scripted user on it by
 * frame number. Start loads strings, font, cursor and sprites, then the window, and lets one
 * method fill each special control. After that either Frame runs a whole UI scene or Overlay only
 * adds to a scene run elsewhere; both go through Advance, which plays the scripts and then counts
 * the frame. The scripts share one pointer and one button, so their clicks must not overlap in
 * time.
 */
#include "game/tests/showcase/DemoUI.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Core/Log.h"
#include "Core/VScript.h"
#include "Input/InputServer.h"
#include "MeshSystem/VmfModelContext.h"
#include "Platform/input/InputSource.h"
#include "RenderSystem/RenderServer.h"
#include "UI/RichText.h"
#include "UI/UIComboBox.h"
#include "UI/UIControls.h"
#include "UI/UIEdit.h"
#include "UI/UIModelView.h"
#include "UI/UIReportList.h"
#include "UI/UIRichText.h"
#include "UI/UISprite.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{

constexpr int32_t kWindowWidth = 690;
constexpr int32_t kWindowHeight = 200;
// The control ids here and below must match those in the window's script. A control that is not
// found, or is of another type, is quietly left out by the method that looks for it.
constexpr int32_t kStartButton = 1001;
constexpr int32_t kProgressBar = 4;
constexpr int32_t kHelpControl = 9;
constexpr const char* kHelpHome = "UI\\Help\\index.txt";
// The frame of the scripted click on the start button.
constexpr uint32_t kStartClickFrame = 80;
// The help script's first frame.
constexpr uint32_t kHelpScriptStart = 10;
constexpr int32_t kReportList = 40;
constexpr int32_t kModelView = 42;
constexpr int32_t kEditLine = 7;
constexpr int32_t kComboBox = 11;
// The edit script: the click into the line, then the typing, one character a frame, after the
// start button's click and the console's own typing.
constexpr uint32_t kEditClickFrame = 88;
// The click takes frames 88 (pointer), 89 (press) and 90 (release), so the first character comes
// at 91.
constexpr uint32_t kEditTypeFrame = kEditClickFrame + 3;
// An array, not a pointer, because RunEditScript takes the text's length from sizeof.
constexpr const char kEditScriptText[] = "vesk 36";

} // namespace

// Makes a server of its own, which the destructor deletes. A failed Initialize is only logged, and
// the window is still built.
DemoUI::DemoUI(bool scripted) : m_Scripted(scripted)
{
    m_UI = new ui::Server();
    if (!m_UI->Initialize())
        LogPrintf("WARNING: the UI's shader pass did not compile");
    Start();
}

// Works on a server owned by someone else. With a null server nothing is built, and only Overlay
// may then be called each frame, as Frame uses the server unchecked.
DemoUI::DemoUI(bool scripted, ui::Server* server) : m_Own(false), m_UI(server), m_Scripted(scripted)
{
    if (m_UI != nullptr)
        Start();
}

void DemoUI::Start()
{
    // The application's server has the local strings of its start-up already (the same file);
    // loading them again would free the string table the HUD holds.
    if (m_Own || m_UI->GetLocalString(ui::Server::MakeStringId("MENU")) == nullptr)
        m_UI->LoadLocalStrings("UI\\strings.veskvs");
    // Leaving here keeps m_Window null, which the scripts, Advance and the destructor check for.
    if (!m_UI->LoadFont("UI\\demo.vfnt", "textures:ui_font.tga"))
        return;
    if (m_UI->LoadCursor(0, 0, 32, 32, "textures:ui_cursor.tga"))
        m_UI->SetCursor(0);
    ui::SpriteContainer* sprites = m_UI->LoadSprites(MakeTypeTag('C', 'O', 'M', 'N'), "UI\\sprites.veskvs");
    // Centres the window: on a screen of 1280 by 720 the left edge is (1280 - 690) / 2 = 295 and
    // the top (720 - 200) / 2 = 260. On a screen narrower than the window, left becomes negative.
    const int32_t left = (int32_t(m_UI->GetWidth()) - kWindowWidth) / 2;
    const int32_t top = (int32_t(m_UI->GetHeight()) - kWindowHeight) / 2;
    m_Window = m_UI->NewWindowRect(left, top, left + kWindowWidth, top + kWindowHeight);
    if (m_Window == nullptr)
        return;
    if (sprites != nullptr)
        m_Window->SetWindowSprites(sprites->m_Sprites, sprites->m_NumSprites, false);
    VScript script;
    // The controls come from this script, so it has to be loaded before the filling methods below
    // look them up by id.
    if (script.Load("UI\\demo_window.veskvs", 0))
        m_Window->Load(script.GetRootBlock());
    m_Window->SetListener(this);
    StartHelp();
    FillReportList();
    FillComboBox();
    ShowFigure();
    int32_t controls = 0;
    for (ui::Window* c = m_Window->GetFirstChild(); c != nullptr; c = ui::Window::Next(c))
        ++controls;
    LogPrintf("UI: %d font(s), %d cursor(s), window \"%s\" with %d controls", m_UI->GetNumFonts(),
              m_UI->m_CursArr.Size(), m_Window->GetWindowText(), controls);
}

// On a borrowed server the window outlives this object, so it must stop sending events here;
// otherwise it would call a destroyed listener.
DemoUI::~DemoUI()
{
    if (m_Own)
        delete m_UI;
    else if (m_Window != nullptr)
        m_Window->SetListener(nullptr); // the window stays with the application's UI server
}

int32_t DemoUI::OnEvent(ui::WindowEvent* event)
{
    if (event->m_Code == ui::BE_CLICKED)
    {
        ++m_Clicks;
        LogPrintf("UI: event %u from control %d (%s)", event->m_Code, event->m_UniqueID,
                  event->m_Window != nullptr ? event->m_Window->GetWindowText() : "");
    }
    else if (event->m_Code == ui::CBE_SELECTED)
    {
        // The cast is unchecked: it relies on this event code coming from a combo box alone, as
        // the page change below relies on a rich text control.
        auto* combo = static_cast<ui::ComboBoxCtrl*>(event->m_Window);
        const int32_t i = int32_t(event->m_Param1);
        // The index is tested before use, so a selection of none (-1) logs an empty text.
        LogPrintf("UI: event %u from control %d (item %d, \"%s\")", event->m_Code, event->m_UniqueID, i,
                  i >= 0 && i < combo->GetNumItems() ? combo->GetItem(i).m_Text.Get() : "");
    }
    else if (event->m_Code == ui::RTE_PAGECHANGED)
    {
        auto* help = static_cast<ui::RichTextCtrl*>(event->m_Window);
        LogPrintf("UI: event %u from control %d (leaving help page %s)", event->m_Code, event->m_UniqueID,
                  help->GetPage() != nullptr ? help->GetPage()->GetFileName() : "");
    }
    return 0;
}

void DemoUI::StartHelp()
{
    auto* help = dynamic_cast<ui::RichTextCtrl*>(m_Window->FindChildById(kHelpControl));
    if (help == nullptr)
        return;
    help->SetListener(this);
    if (!help->LoadRichText(kHelpHome, false))
        LogPrintf("WARNING: the help pages did not load");
}

// Clicks the first link of the help page, then the link back, one step a frame: steps 0 to 2 move,
// press and release, and 3 to 5 do the same for the way back. Undisturbed from frame 10, the first
// click is over at frame 12.
void DemoUI::RunHelpScript()
{
    if (m_Window == nullptr)
        return; // without the demo's font there is no window
    auto* help = dynamic_cast<ui::RichTextCtrl*>(m_Window->FindChildById(kHelpControl));
    if (help == nullptr || help->GetPage() == nullptr || g_sgInputServer == nullptr || m_Frame < kHelpScriptStart)
        return;
    // Pauses from frame 78 to frame 90 without losing the step, so the script goes on where it
    // stopped.
    if (m_Frame >= kStartClickFrame - 2 && m_Frame <= kEditClickFrame + 2)
        return; // the start button's and the edit line's clicks have the pointer then
    ui::RichText* page = help->GetPage();
    // The link to click: the first one, then back.
    auto linkAt = [page](bool back, int32_t& x, int32_t& y)
    {
        for (int32_t i = 0; i < page->GetNumLinks(); ++i)
        {
            const ui::RichText::TextLink& l = page->GetLink(i);
            // A link without rectangles has no place to click. On the way back, only a link whose
            // target is kBackTarget will do.
            if (l.NumRects == 0 || (back && std::strcmp(l.Target, ui::RichTextCtrl::kBackTarget) != 0))
                continue;
            x = (l.Rects[0].left + l.Rects[0].right) / 2;
            y = (l.Rects[0].top + l.Rects[0].bottom) / 2;
            return true;
        }
        return false;
    };
    int32_t x = 0, y = 0;
    switch (m_HelpStep)
    {
    case 0:
    case 3:
        // While the page fades or has no fitting link, the step stays as it is and is tried again
        // next frame.
        if (!help->IsFading() && linkAt(m_HelpStep == 3, x, y))
        {
            g_sgInputServer->SetCursorPosition(x, y, false);
            ++m_HelpStep;
        }
        break;
    case 1:
    case 4:
        input::script::PressButton(0);
        ++m_HelpStep;
        break;
    case 2:
    case 5:
        input::script::ReleaseButton(0);
        ++m_HelpStep;
        break;
    default:
        break;
    }
}

void DemoUI::FillReportList()
{
    auto* list = dynamic_cast<ui::ReportListCtrl*>(m_Window->FindChildById(kReportList));
    if (list == nullptr)
        return;
    const ui::ReportColumn columns[3] = {{70, 0, 0, 1.0f},
                                         {50, ui::RLCOL_RIGHT, 0, 1.0f},
                                         {40, ui::RLCOL_HCENTER | ui::RLCOL_VCENTER, 2, 1.0f}};
    list->SetColumns(columns, 3);
    list->SetRowHeight(0);
    list->SetStyle(ui::RLS_HGRID | ui::RLS_VGRID);
    list->SetSelectionColor(0xA03070FFu);
    static const struct
    {
        const char* name;
        int32_t score;
        uint32_t color;
    } kRows[] = {{"Ada", 940, 0xFFFFFFFFu},  {"Brin", 815, 0xFFFFE080u}, {"Cato", 790, 0xFFFFFFFFu},
                 {"$sep", 0, 0xFF8080A0u},   {"Dara", 640, 0xFFA0FFA0u}, {"Eske", 505, 0xFFFFFFFFu},
                 {"Finn", 470, 0xFFFFFFFFu}, {"Gale", 330, 0xFFFFA0A0u}, {"Hale", 210, 0xFFFFFFFFu}};
    ui::Sprite* logo = m_UI->FindSprite("Logo");
    for (const auto& r : kRows)
    {
        const int32_t row = list->AddRow(r.name, r.color);
        // A score of 0 leaves the cell empty, as in the row "$sep".
        if (r.score > 0)
            list->SetCellText(row, 1, std::to_string(r.score).c_str());
        // Of these rows 940 and 815 get the logo, while 790 does not.
        if (r.score > 800 && logo != nullptr)
            list->SetCellSprite(row, 2, logo);
    }
    list->SelectRow(1);
    LogPrintf("UI: report list with %d rows", list->GetNumRows());
}

void DemoUI::FillComboBox()
{
    auto* combo = dynamic_cast<ui::ComboBoxCtrl*>(m_Window->FindChildById(kComboBox));
    if (combo == nullptr)
        return;
    combo->ResetContent();
    static const char* const kLevels[] = {"Quiet", "Watchful", "Alert", "Hunted"};
    // Each item's value equals its index, so the selection of 1 below is "Watchful".
    for (int32_t i = 0; i < 4; ++i)
        combo->AddItem(kLevels[i], i);
    combo->SetSelection(1);
    combo->m_dwBackColor = 0xE0283850u;
    combo->m_dwBorderColor = 0xFFA0B0D0u;
    combo->m_dwHighlightColor = 0x80FFD040u;
    combo->SetListener(this);
    LogPrintf("UI: combo box with %d items", combo->GetNumItems());
}

void DemoUI::RunEditScript()
{
    if (m_Window == nullptr || g_sgInputServer == nullptr)
        return;
    auto* edit = dynamic_cast<ui::EditCtrl*>(m_Window->FindChildById(kEditLine));
    if (edit == nullptr)
        return;
    // The closing zero is not typed: the array holds 8 bytes, so 7 characters go out in frames 91
    // to 97.
    const uint32_t typed = sizeof(kEditScriptText) - 1;
    if (m_Frame >= kEditTypeFrame && m_Frame < kEditTypeFrame + typed)
    {
        input::script::TypeChar(uint8_t(kEditScriptText[m_Frame - kEditTypeFrame]));
        return;
    }
    switch (m_Frame)
    {
    case kEditClickFrame:
        g_sgInputServer->SetCursorPosition(edit->m_ScreenPos.x + edit->m_Size.cx / 2,
                                           edit->m_ScreenPos.y + edit->m_Size.cy / 2, false);
        break;
    case kEditClickFrame + 1:
        input::script::PressButton(0);
        break;
    case kEditClickFrame + 2:
        input::script::ReleaseButton(0);
        break;
    // With 7 characters this is frame 99, two frames after the last one was typed.
    case kEditTypeFrame + typed + 1: // the last character has reached the line
        LogPrintf("UI: the edit line reads \"%s\"", edit->GetWindowText());
        break;
    default:
        break;
    }
}

void DemoUI::ShowFigure()
{
    auto* view = dynamic_cast<ui::ModelViewCtrl*>(m_Window->FindChildById(kModelView));
    if (view == nullptr)
        return;
    // The figure is deleted here only if it fails to load. Once SetModel has it, this class keeps
    // no pointer to it and does not delete it.
    auto* figure = new VmfModelContext();
    if (!figure->Load("models\\figure.vmf", 0))
    {
        delete figure;
        LogPrintf("WARNING: UI: the model view has no figure to show");
        return;
    }
    // Takes skin 0 only when loading left the model without one.
    if (figure->m_Skin < 0)
        figure->SetSkin(0, VmfModelContext::SKIN_ACQUIRE);
    figure->Animate(0.0f);
    view->SetModel(figure);
    // Pivot and eye distance both grow with kDemoScale, so the figure fills the view alike at any
    // scale.
    view->SetPivot(Vector3(0.0f, 0.9f, 0.0f) * kDemoScale);
    view->LookFrom(Vector3(0.0f, 0.3f, -4.2f) * kDemoScale, Vector3(0.0f, 0.0f, 0.0f));
    view->SetAmbient(0.35f, 0.35f, 0.4f);
    view->SetMouseRotate(true);
    LogPrintf("UI: the model view turns the demo figure");
}

// Clicks the start button over five frames: pointer at 80, press at 82, release at 84. The free
// frames between let the UI see each state before the next one comes.
void DemoUI::RunScript()
{
    if (m_Window == nullptr || g_sgInputServer == nullptr)
        return;
    const ui::Window* button = m_Window->FindChildById(kStartButton);
    if (button == nullptr)
        return;
    switch (m_Frame)
    {
    case kStartClickFrame:
        g_sgInputServer->SetCursorPosition(button->m_ScreenPos.x + button->m_Size.cx / 2,
                                           button->m_ScreenPos.y + button->m_Size.cy / 2, false);
        break;
    case kStartClickFrame + 2:
        input::script::PressButton(0);
        break;
    case kStartClickFrame + 4:
        input::script::ReleaseButton(0);
        break;
    default:
        break;
    }
}

// Runs the whole UI scene for a server that nobody else drives. Advance comes first so that the
// input scripted for this frame is there when ProcessInput runs, and the frame rate is drawn after
// the windows so that it lies on top.
void DemoUI::Frame(float dt)
{
    Advance(dt);
    m_UI->m_bDepthCleared = false;
    m_UI->BeginScene();
    m_UI->ProcessInput();
    m_UI->DrawWindows(dt);
    DrawFps();
    m_UI->EndScene(true);
}

// For a server whose scene and input are run by its owner: only the scripts, the clock and the
// frame rate are added, so it has to be called while that scene is open for drawing.
void DemoUI::Overlay(float dt)
{
    if (m_UI == nullptr)
        return;
    Advance(dt);
    DrawFps();
}

void DemoUI::Advance(float dt)
{
    // The scripts run before the count goes up, so each frame number is seen by them exactly once.
    if (m_Scripted)
    {
        RunScript();
        RunHelpScript();
        RunEditScript();
    }
    ++m_Frame;
    m_Time += dt;
    // The first frame sets the rate outright, and later ones weigh a tenth: at 60 fps, one frame
    // of 0.1 s gives 54 + 1 = 55. A dt of zero is skipped, as it would divide by zero.
    if (dt > 0.0f)
        m_Fps = m_Fps == 0.0f ? 1.0f / dt : m_Fps * 0.9f + 0.1f / dt;
    // The bar shows the fraction of m_Time / 4, so it fills every four seconds and starts over: at
    // 5 s, 1.25 gives 0.25.
    if (m_Window != nullptr)
        if (auto* bar = dynamic_cast<ui::ProgressBarCtrl*>(m_Window->FindChildById(kProgressBar)))
            bar->m_Progress = m_Time * 0.25f - float(int32_t(m_Time * 0.25f));
}

void DemoUI::DrawFps()
{
    // The text is drawn with font 0, which exists only if a font was loaded.
    if (m_UI->GetNumFonts() > 0)
    {
        char line[64];
        std::snprintf(line, sizeof(line), "%.1f fps", double(m_Fps));
        m_UI->DrawText(0, 8.0f, 8.0f, 0xFFFFFF80u, line);
    }
}

} // namespace Vesk::kavrel
