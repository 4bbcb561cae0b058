// The in-game console: a translucent rectangle over the game with a scrolling output list, a
// one-line edit field behind a ">" prompt and a history of the last eight commands. While it
// exists it is the log's output device, so every logged line shows in its list (and still goes
// on to the device that was current before). A line confirmed with Enter runs as a console
// command. It draws through the UI server and takes its keys from the input server; the
// application creates it after the UI, toggles it with its console key, updates and draws it
// every frame, resets the log's device and deletes it at shutdown. Main thread only; lines that
// other threads log wait under a lock until the main thread adds them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/OutputDevice.h"

namespace Vesk
{

class InputServer;
class RootServer;

namespace ui
{

class Console;
class EditCtrl;
class ListCtrl;
struct InputInfo;
class Server;

// The console's log device: each text goes to the console's list, then to the device that was
// current when the console was made.
class ConsoleOutput : public OutputDevice
{
public:
    explicit ConsoleOutput(Console* console) : m_Console(console) {}
    void Write(const char* text) override;
    void Flush() override {}

private:
    Console* m_Console;
};

class Console
{
public:
    static constexpr int32_t CON_MAX_HISTORY = 8;
    static constexpr size_t kLineSize = 256;
    static constexpr uint32_t kMaxRows = 256;
    // Scan codes the console handles.
    static constexpr uint16_t kKeyConsole = 41;
    static constexpr uint16_t kKeyEnter = 28;
    static constexpr uint16_t kKeyHome = 199;
    static constexpr uint16_t kKeyEnd = 207;
    static constexpr uint16_t kKeyPageUp = 201;
    static constexpr uint16_t kKeyPageDown = 209;
    static constexpr uint16_t kKeyUp = 200;
    static constexpr uint16_t kKeyDown = 208;
    static constexpr uint32_t kBackgroundColor = 0xC8000000u;
    static constexpr uint32_t kDefaultTextColor = 0xFFFFFF00u;

    // Needs the root server, the input server and the UI server (each reported when missing);
    // becomes the log's output device.
    Console();
    // The log's device goes back to the one before when it is still the console's.
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Open: the input server saves its controls' state, disables the controls of group 0 and
    // takes typed text. Hide restores them.
    void Show();
    void Hide();
    void Toggle();
    bool IsShown() const { return m_bShown; }

    void SetFont(int32_t font);
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetTextColor(uint32_t color) { m_TextColor = color; }
    uint32_t GetTextColor() const { return m_TextColor; }

    // Keys and layout, once per frame.
    void Update();
    // Drawing, once per frame, inside the UI server's scene.
    void Draw();
    // Runs a line that is not empty as a console command and keeps it in the history. A line
    // holds kLineSize - 1 characters: a longer one runs cut there, with a warning.
    void Execute(const char* line);

    // The text goes to the list: at once on the main thread, else at the next Update or Draw.
    void AddOutput(const char* text);

    EditCtrl* GetEdit() const { return m_Edit; }
    ListCtrl* GetList() const { return m_List; }
    const char* GetPrompt() const { return m_Prompt; }
    int32_t GetHistorySize() const { return m_HistorySize; }
    int32_t GetHistoryPosition() const { return m_HistoryPos; }
    const char* GetHistoryLine(int32_t slot) const { return m_History[slot]; }
    OutputDevice* GetOutputDevice() const { return m_Output; }
    OutputDevice* GetPreviousDevice() const { return m_Previous; }

private:
    void AddToHistory(const char* line);
    // One key and character for the edit line; a character the full line cannot take warns once
    // a line.
    void EditInput(InputInfo& info);
    // The warning that the line is cut at kLineSize - 1 characters.
    void WarnLineCut(const char* line);
    void ShowHistory(int32_t slotBack);
    // The lines other threads logged, added to the list in the order they came.
    void AddPendingOutput();
    void AddLine(const char* text);
    int32_t FontHeight() const;

    RootServer* m_Root = nullptr;
    InputServer* m_Input = nullptr;
    Server* m_UI = nullptr;
    bool m_bShown = false;
    int32_t m_Font = 0;
    uint32_t m_BackgroundColor = kBackgroundColor;
    uint32_t m_TextColor = kDefaultTextColor;
    EditCtrl* m_Edit = nullptr;
    ListCtrl* m_List = nullptr;
    char m_Prompt[kLineSize] = ">";
    int32_t m_Left = 10, m_Top = 10, m_Right = 710, m_Bottom = 590;
    ConsoleOutput* m_Output = nullptr;
    OutputDevice* m_Previous = nullptr;
    char m_History[CON_MAX_HISTORY][kLineSize] = {};
    int32_t m_HistoryWrite = 0;
    int32_t m_HistoryPos = -1;
    int32_t m_HistorySize = 0;

    std::thread::id m_MainThread;
    std::mutex m_PendingLock;
    std::vector<std::string> m_Pending; // guarded by m_PendingLock
    bool m_bAdding = false;             // a line is being added (a warning it logs waits)
    bool m_bLineCut = false;            // the line being typed was told it is full
};

} // namespace ui
} // namespace Vesk
