/*
 * Runs an on-screen console: a list of output lines above a prompt and an edit line. On
 * construction it becomes the log's output device, so logged text passes through ConsoleOutput to
 * the list and on to the device that was there before. Update feeds queued keys and characters to
 * the edit line, and Enter sends the text through Execute to ConCommand and into the history. Only
 * the constructing thread adds to the list; text from other threads, or logged while a line is
 * being added, waits in m_Pending until AddPendingOutput moves it over.
 */
#include "UI/Console.h"

#include <cstring>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/RootServer.h"
#include "Input/InputServer.h"
#include "UI/ConCommand.h"
#include "UI/Font.h"
#include "UI/UIEdit.h"
#include "UI/UIList.h"
#include "UI/UIServer.h"

namespace Vesk::ui
{

void ConsoleOutput::Write(const char* text)
{
    if (text == nullptr)
        return;
    if (m_Console != nullptr)
    {
        m_Console->AddOutput(text);
        // The previous device gets the text at once, on the calling thread, even when AddOutput
        // has only queued it for the list.
        if (OutputDevice* previous = m_Console->GetPreviousDevice())
            previous->Write(text);
    }
}

// The constructing thread is taken as the one that may touch the list, so Update and Draw must run
// on it for queued text to appear.
Console::Console() : m_MainThread(std::this_thread::get_id())
{
    VESK_MARK_ALLOCATION_SITE("Console");
    m_Edit = new EditCtrl();
    m_Edit->SetActive(true);
    m_List = new ListCtrl();
    m_List->SetMaxItems(kMaxRows);
    m_List->m_bChatLike = true;
    m_Output = new ConsoleOutput(this);

    m_Root = g_opServerSingleton; // read as it is: a missing server is reported below
    if (m_Root == nullptr)
        LogError("Console::Root server not created.");
    m_Input = g_sgInputServer;
    VESK_ASSERT(g_sgInputServer);
    if (m_Input == nullptr)
        LogError("Console::Input server not found.");
    m_UI = g_sgUI;
    VESK_ASSERT(g_sgUI);
    if (m_UI == nullptr)
        LogError("Console::UI server not found.");

    // The old device is read before it is replaced, as Write forwards to it and the destructor
    // puts it back. The errors above still go to that old device.
    m_Previous = GetLogOutputDevice();
    SetLogOutputDevice(m_Output);
}

Console::~Console()
{
    // The log must not keep writing to a device that is gone.
    if (GetLogOutputDevice() == m_Output)
        SetLogOutputDevice(m_Previous);
    VESK_DELETE("~Console", m_Edit);
    VESK_DELETE("~Console", m_List);
    VESK_DELETE("~Console", m_Output);
}

// The m_bShown tests here and in Hide pair each pushed control state with one pop, however often
// either is called.
void Console::Show()
{
    if (m_bShown)
        return;
    m_bShown = true;
    if (m_Input != nullptr)
    {
        m_Input->PushCtrlState();
        m_Input->SetCtrlState(0, 1, false);
        m_Input->m_bTextCapture = 1;
    }
}

void Console::Hide()
{
    if (!m_bShown)
        return;
    m_bShown = false;
    if (m_Input != nullptr)
    {
        m_Input->PopCtrlState();
        m_Input->m_bTextCapture = 0;
    }
}

void Console::Toggle()
{
    if (m_bShown)
        Hide();
    else
        Show();
}

// Gives 0 without a UI server or a valid font, so the layout sums still work.
int32_t Console::FontHeight() const
{
    if (m_UI == nullptr || m_Font < 0 || m_Font >= m_UI->GetNumFonts())
        return 0;
    const Font* font = m_UI->GetFont(m_Font);
    return font != nullptr ? int32_t(font->m_LineHeight) : 0;
}

void Console::SetFont(int32_t font)
{
    if (m_UI == nullptr || font < 0 || font >= m_UI->GetNumFonts())
        return;
    m_Font = font;
    m_List->SetFont(uint8_t(font));
    m_Edit->SetFont(uint8_t(font));
}

void Console::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_Left = left;
    m_Top = top;
    m_Right = right;
    m_Bottom = bottom;
    if (m_UI == nullptr)
        return;
    VESK_ASSERT_TEXT(m_List != nullptr, "m_listCtrl");
    m_List->m_Pos = {left + 10, top + 10};
    // For a rectangle of 640 by 480 at the origin and a font height of 16 this gives 620 by 428.
    // Update works out its own height, here 439, and applies it while the console is shown.
    m_List->SetSize(right - left - 20, (bottom - 2 * FontHeight()) - top - 20);
    m_List->UpdateScreenPos();
    m_List->UpdateMetrics(m_UI);
}

// m_HistoryWrite is the next slot of a ring, so once the ring is full the oldest line is
// overwritten. Resetting m_HistoryPos makes the next Up key start at the newest line.
void Console::AddToHistory(const char* line)
{
    std::strncpy(m_History[m_HistoryWrite], line, kLineSize - 1);
    m_History[m_HistoryWrite][kLineSize - 1] = '\0';
    if (++m_HistoryWrite >= CON_MAX_HISTORY)
        m_HistoryWrite = 0;
    if (m_HistorySize < CON_MAX_HISTORY)
        ++m_HistorySize;
    m_HistoryPos = 0;
}

void Console::WarnLineCut(const char* line)
{
    LogWarning("WARNING: Console: the line <%.24s...> is cut: a line holds at most %u characters", line,
               unsigned(kLineSize - 1));
}

void Console::EditInput(InputInfo& info)
{
    // The edit line takes no character once full: the first one refused on a line says so.
    const size_t before = std::strlen(m_Edit->GetWindowText());
    m_Edit->OnInput(&info, m_UI);
    const size_t after = std::strlen(m_Edit->GetWindowText());
    // A character that reaches a full line and leaves it no shorter was refused. m_bLineCut holds
    // back further warnings until the line is below its limit again.
    if (info.m_Char >= 32 && before >= size_t(m_Edit->m_MaxSymbols) && after >= before)
    {
        if (!m_bLineCut)
            WarnLineCut(m_Edit->GetWindowText());
        m_bLineCut = true;
    }
    else if (after < size_t(m_Edit->m_MaxSymbols))
        m_bLineCut = false;
}

void Console::Execute(const char* line)
{
    if (line == nullptr || line[0] == '\0')
        return;
    if (std::strlen(line) > kLineSize - 1)
        WarnLineCut(line);
    // The command may write to the console; the line is kept apart from the edit text.
    char copy[kLineSize];
    std::strncpy(copy, line, kLineSize - 1);
    copy[kLineSize - 1] = '\0';
    ConCommand::Execute(copy, m_Output);
    // The command's result is not looked at, so a line that names no command enters the history
    // too.
    AddToHistory(copy);
    std::strcpy(m_Prompt, ">");
}

void Console::ShowHistory(int32_t slotBack)
{
    // Until the ring is full, m_HistoryWrite equals m_HistorySize and the difference stays at 0 or
    // above. Once full, the size is the ring's length: with 8 slots, write index 2 and slotBack 3,
    // -1 becomes slot 7.
    int32_t nStart = m_HistoryWrite - slotBack;
    if (nStart < 0)
        nStart += m_HistorySize;
    VESK_ASSERT(nStart >= 0 && nStart < CON_MAX_HISTORY);
    if (nStart < 0 || nStart >= CON_MAX_HISTORY)
        return;
    m_Edit->SetWindowTextA(m_History[nStart]);
}

void Console::Update()
{
    // Done before the test for being shown, so a hidden console still collects its lines.
    AddPendingOutput();
    if (!m_bShown || m_Input == nullptr || m_UI == nullptr)
        return;
    if (m_Prompt[0] == '\0')
        std::strcpy(m_Prompt, ">");

    // One key is handled per call, the newest queued; the decrement at the end takes off that
    // entry.
    const uint16_t key = m_Input->m_nNumKeys > 0 ? m_Input->m_KeyQueue[m_Input->m_nNumKeys - 1] : 0;
    // Every character typed since the last frame, oldest first: a slow frame holds several, and
    // taking only the newest (while the frame's end drops one more) lost and reordered them. The
    // console key never types.
    const int32_t numChars = key == kKeyConsole ? 0 : m_Input->m_nNumChars;

    const int32_t fontHeight = FontHeight();
    int32_t promptWidth = 0, promptHeight = 0;
    m_UI->GetTextExtentPixels(m_Font, m_Prompt, promptWidth, promptHeight);
    // The prompt is drawn 10 in from the left, which leaves 2 between it and the edit line. With
    // left 0, right 640 and a prompt 8 wide, x is 20 and the edit width 610.
    const int32_t x = m_Left + promptWidth + 12;
    m_Edit->m_Pos = {x, m_Bottom - fontHeight - 5};
    m_Edit->SetSize(m_Right - x - 10, fontHeight);
    // The edit line keeps its own top byte and takes the other three from m_TextColor: 0xFF112233
    // with 0x80AABBCC gives 0xFFAABBCC.
    m_Edit->m_dwTextColor = (m_Edit->m_dwTextColor & 0xFF000000u) | (m_TextColor & 0x00FFFFFFu);
    m_Edit->UpdateScreenPos();
    InputInfo info = {};
    info.m_MouseX = m_Input->m_CursorX;
    info.m_MouseY = m_Input->m_CursorY;
    info.m_Key = key;
    info.m_Char = numChars > 0 ? m_Input->m_CharQueue[0] : 0;
    // Called even when nothing was typed, with character 0, so that the key and mouse position
    // still reach the edit line.
    EditInput(info);
    info.m_Key = 0; // the key once, with the first character
    for (int32_t i = 1; i < numChars; ++i)
    {
        info.m_Char = m_Input->m_CharQueue[i];
        EditInput(info);
    }

    const int32_t listWidth = m_Right - m_Left - 20, listHeight = m_Bottom - fontHeight - m_Top - 25;
    m_List->m_Pos = {m_Left + 10, m_Top + 10};
    if (m_List->m_Size.cx != uint16_t(listWidth) || m_List->m_Size.cy != uint16_t(listHeight))
    {
        m_List->SetSize(listWidth, listHeight);
        m_List->UpdateMetrics(m_UI);
    }
    m_List->UpdateScreenPos();

    // The edit line already holds this frame's characters, so Enter runs them as well.
    switch (key)
    {
    case kKeyEnter:
        if (m_Edit->GetWindowText()[0] != '\0')
        {
            Execute(m_Edit->GetWindowText());
            m_Edit->SetWindowTextA("");
        }
        break;
    case kKeyHome:
        m_List->ScrollHome();
        break;
    case kKeyEnd:
        m_List->ScrollEnd();
        break;
    case kKeyPageUp:
        m_List->PageUp();
        break;
    case kKeyPageDown:
        m_List->PageDown();
        break;
    case kKeyUp:
        // m_HistoryPos counts lines back from the newest, and 0 means no history line is chosen.
        // Up stops at the oldest; Down back to 0 empties the edit line.
        if (m_HistoryPos < m_HistorySize)
        {
            ++m_HistoryPos;
            ShowHistory(m_HistoryPos);
        }
        break;
    case kKeyDown:
        if (m_HistoryPos > 0)
        {
            --m_HistoryPos;
            if (m_HistoryPos == 0)
                m_Edit->SetWindowTextA("");
            else
                ShowHistory(m_HistoryPos);
        }
        break;
    default:
        break;
    }

    // Each key is handled once, and the characters all were.
    if (m_Input->m_nNumKeys > 0)
        --m_Input->m_nNumKeys;
    m_Input->m_nNumChars = 0;
}

void Console::Draw()
{
    AddPendingOutput();
    if (!m_bShown || m_UI == nullptr || m_Font < 0 || m_Font >= m_UI->GetNumFonts())
        return;
    VESK_ASSERT_TEXT(m_UI->m_Renderer != nullptr, "rv");
    if (m_UI->m_Renderer == nullptr)
        return;
    const float l = float(m_Left), t = float(m_Top), r = float(m_Right), b = float(m_Bottom);
    m_UI->DrawTexturedRect(l, t, r, b, m_BackgroundColor, nullptr);
    m_UI->DrawRect(l, t, l + 1.0f, b, m_TextColor);
    m_UI->DrawRect(r - 1.0f, t, r, b, m_TextColor);
    m_UI->DrawRect(l, t, r, t + 1.0f, m_TextColor);
    m_UI->DrawRect(l, b - 1.0f, r, b, m_TextColor);
    // The same height as Update gives the edit line: bottom 480 and font height 16 put both at
    // 459.
    m_UI->DrawText(m_Font, l + 10.0f, b - 5.0f - float(FontHeight()), m_TextColor, m_Prompt);
    m_Edit->Draw(m_UI);
    m_List->Draw(m_UI);
}

void Console::AddLine(const char* text)
{
    if (m_UI == nullptr)
        return;
    // Text logged from inside AddText comes back through AddOutput; the flag sends it to the queue
    // instead of into the list again.
    m_bAdding = true;
    m_List->AddText(text, m_TextColor, m_UI);
    m_bAdding = false;
}

void Console::AddOutput(const char* text)
{
    if (text == nullptr)
        return;
    // Other threads stop at the first test, so m_bAdding is read on the main thread alone and
    // needs no lock.
    if (std::this_thread::get_id() != m_MainThread || m_bAdding)
    {
        std::lock_guard<std::mutex> guard(m_PendingLock);
        m_Pending.emplace_back(text);
        return;
    }
    AddPendingOutput(); // what came before goes first
    AddLine(text);
    AddPendingOutput(); // and what adding it logged
}

void Console::AddPendingOutput()
{
    if (std::this_thread::get_id() != m_MainThread || m_bAdding)
        return;
    // Adding a line may queue more, so this repeats until a pass finds the queue empty.
    for (;;)
    {
        std::vector<std::string> lines;
        {
            // The lock covers just the swap. AddLine may log and come back to AddOutput, which
            // takes this same non-recursive mutex and would deadlock if it were still held.
            std::lock_guard<std::mutex> guard(m_PendingLock);
            lines.swap(m_Pending);
        }
        if (lines.empty())
            return;
        for (const std::string& line : lines)
            AddLine(line.c_str());
    }
}

} // namespace Vesk::ui
