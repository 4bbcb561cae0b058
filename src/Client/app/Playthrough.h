// The playthrough: a small text file of timed key, mouse and pad events that plays the player's
// part through the scripted input source, the same device buffers real keys reach. One command a
// line, '#' starts a comment, texts and names with spaces are quoted:
//   wait 1.5                      game seconds
//   wait log "<text>" [seconds]   until a log line holds the text (60 s by default); a wait that
//                                 runs out fails the playthrough. It looks at the lines written
//                                 since the command before it began, not at older ones (an offer
//                                 shown for a moment while the player walked past); the line that
//                                 answers it is used up with those before it. A command begins as
//                                 the one before it ends: a log wait ends with the line that answered
//                                 it, a repeat is one command to the one after it.
//   key <name> down|up|tap        names as the options' keys page shows them ("Esc", "W",
//   hold <name> <seconds>         "Right Shift", ...)
//   type "<text>"
//   mouse move <dx> <dy>          relative motion
//   mouse to <x> <y>              the cursor to a point of the screen (moved relatively)
//   mouse to menu|slot|answer|score|map <n> [seconds]
//                                 the cursor to item n of the menu on top (the start, the in-game or
//                                 the options' menu), to the save window's row of slot n, to answer n of the
//                                 question, to button n of the mission's score screen or of the map
//                                 screen (the last one closes it); waits
//                                 until it is shown and the mouse on it has given it the focus (10 s
//                                 by default)
//   mouse face <degrees> [seconds]
//                                 turns the view with the mouse until it looks along the heading
//                                 (the player trace's view yaw, within half a degree), as a player
//                                 looks round before he walks (5 s by default)
//   mouse button <0..3> down|up|click
//   wheel <steps>
//   pad plug | pad unplug
//   pad button <A|B|X|Y|Start|Back|LB|RB|LS|RS|Up|Down|Left|Right> down|up|tap
//   pad stick left|right <x> <y>  -1..1
//   pad trigger left|right <v>    0..1
//   repeat until log "<text>" <rounds>
//   ...                           the commands down to "end", again and again until a log line
//   end                           holds the text (looked for at each round's end among the lines
//                                 since the command before the repeat began, as a log wait looks);
//                                 the round that ends without it after the last fails the
//                                 playthrough. Repeats do not nest.
//   milestone "<name>"            logs "Playthrough milestone: <name>"
//   quit                          the end (as the end of the file is)
// A tap or a click holds its key for one frame: the next command runs on the next frame. A key let
// go in a frame is pressed again in the next one at the soonest. "steady" in place of "tap" (a key
// or a pad button) is a tap that first waits (up to kTapHoldOff seconds) for a frame that comes
// within kLongestTapFrame of the one before: held down over a longer frame, the game takes it for a
// key held (a dial turned on by it skips a place). A plain tap never waits so: one that must land
// while the player walks past what it works lands in its frame. A text is typed a character a frame
// (the input server's queue of characters is read once a frame and holds only so many), the next
// command on the frame after its last.
#pragma once

#include "Platform/input/XInput.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Vesk::kavrel
{

struct PlaythroughCommand
{
    enum class Kind
    {
        Wait,
        WaitLog,
        Key,
        Hold,
        Type,
        MouseMove,
        MouseTo,
        MouseToItem,
        MouseFace,
        MouseButton,
        Wheel,
        PadPlug,
        PadUnplug,
        PadButton,
        PadStick,
        PadTrigger,
        Repeat,
        RepeatEnd,
        Milestone,
        Quit,
    };
    enum class Press
    {
        Down,
        Up,
        Tap,
        SteadyTap, // a tap that waits for a short frame
    };

    Kind kind = Kind::Quit;
    int line = 0;
    Press press = Press::Tap;
    uint32_t code = 0;     // key scan code, mouse button, pad button mask, stick or trigger (0 left, 1 right)
    int32_t x = 0, y = 0;  // motion, cursor point, wheel steps (x); a repeat's rounds (x) and the
                           // index of its other end (y)
    float value[2] = {};   // seconds (wait, hold, a log wait's timeout), stick x y, trigger
    std::string text;      // the log text, the typed text, the milestone's name, the menu
};

struct PlaythroughScript
{
    std::vector<PlaythroughCommand> commands;
    // "line N: <why>", one for each bad line.
    std::vector<std::string> errors;
};

// The scan code of a key name, 0 when there is no such key.
using PlaythroughKeyCode = std::function<uint16_t(const char* name)>;

PlaythroughScript ParsePlaythrough(const std::string& text, const PlaythroughKeyCode& keyCode);

// Where the played events go; the game's own feeds the scripted input source.
class PlaythroughInput
{
public:
    virtual ~PlaythroughInput() = default;
    virtual void Key(uint8_t code, bool down) = 0;
    virtual void Char(uint32_t character) = 0;
    virtual void MouseMove(int32_t dx, int32_t dy) = 0;
    // The cursor's point on the screen; false when there is no cursor.
    virtual bool Cursor(int32_t& x, int32_t& y) = 0;
    // The point that chooses the item of the menu ("menu", "slot", "answer", "score", "map"), and whether
    // the item has the focus (the mouse is on it); false while it is not shown.
    virtual bool ItemPoint(const std::string& menu, int32_t item, int32_t& x, int32_t& y, bool& focused) = 0;
    // The heading the level's view looks along, in degrees (the player trace's view yaw); false
    // while no level view is shown.
    virtual bool ViewYaw(float& degrees) = 0;
    virtual void MouseButton(uint32_t button, bool down) = 0;
    virtual void Wheel(int32_t steps) = 0;
    virtual void PadConnected(bool connected) = 0;
    virtual void PadState(const input::XINPUT_GAMEPAD& state) = 0;
};

// Plays the commands on the game's clock. Update runs once a frame, before the input is read;
// log lines may come from any thread.
class PlaythroughPlayer
{
public:
    enum class State
    {
        Running,
        Finished,
        Failed,
    };

    static constexpr float kDefaultLogWait = 60.0f;
    static constexpr float kDefaultItemWait = 10.0f;
    static constexpr float kDefaultFaceWait = 5.0f;
    static constexpr float kFaceTolerance = 0.5f; // degrees
    static constexpr float kLongestTapFrame = 0.25f;
    static constexpr float kTapHoldOff = 2.0f;

    PlaythroughPlayer(std::vector<PlaythroughCommand> commands, PlaythroughInput& input);

    // A line of the log: a log wait looks at the lines since the command before it began.
    void OnLogLine(const char* text);
    // The clock goes on by the step, then the commands that are due run; frameSeconds is the real
    // time since the frame before (0 when unknown), which a tap waits to be short.
    void Update(float step, float frameSeconds = 0.0f);
    // Fails the playthrough ("Playthrough failed: <why>"); what it holds down is let go.
    void Fail(const std::string& why);

    State GetState() const { return m_State; }
    const std::string& GetFailure() const { return m_Failure; }
    double GetClock() const { return m_Clock; }
    // The index of the next command.
    size_t GetNext() const { return m_Next; }
    size_t GetCommandCount() const { return m_Commands.size(); }

private:
    void Execute(const PlaythroughCommand& command);
    void Finish();
    // The number the next log line gets.
    uint64_t LogMark();
    // A line with the text among those numbered from on; the lines up to it are used up.
    bool FindLogLine(const std::string& text, uint64_t from);
    void Press(PlaythroughCommand::Kind kind, uint32_t code, bool down);
    void ReleaseHeld();
    bool TurnToFace();

    std::vector<PlaythroughCommand> m_Commands;
    PlaythroughInput& m_Input;
    State m_State = State::Running;
    std::string m_Failure;
    double m_Clock = 0.0;
    size_t m_Next = 0;

    // What the running command waits for.
    double m_WaitUntil = -1.0;
    const PlaythroughCommand* m_LogWait = nullptr;
    double m_LogDeadline = 0.0;
    const PlaythroughCommand* m_Hold = nullptr;
    const PlaythroughCommand* m_ItemWait = nullptr;
    double m_ItemDeadline = 0.0;
    // The turn of a "mouse face": mouse steps in counts a degree of the heading still to turn; its
    // sign is learnt from the first steps (which way the mouse turns the view is the game's).
    const PlaythroughCommand* m_FaceWait = nullptr;
    // The text being typed, and how much of it is.
    const PlaythroughCommand* m_Typing = nullptr;
    size_t m_Typed = 0;
    // Game seconds a tap has waited for a short frame.
    double m_TapWaited = 0.0;
    double m_FaceDeadline = 0.0;
    // The rounds of the repeat under way.
    int32_t m_RepeatRounds = 0;
    static constexpr float kFaceStartGain = 4.0f;
    float m_FaceGain = kFaceStartGain;
    float m_FaceLastError = 0.0f;
    bool m_FaceMoved = false;
    // Taps and clicks let go at the next update.
    std::vector<std::pair<PlaythroughCommand::Kind, uint32_t>> m_Releases;
    // Keys, buttons and pad buttons held down (let go when the playthrough fails).
    std::vector<std::pair<PlaythroughCommand::Kind, uint32_t>> m_Held;
    input::XINPUT_GAMEPAD m_Pad{};

    // Where the commands begin and end, as the numbers of the log lines written by then: the one
    // running began at m_Began, the one before it at m_BeganBefore; m_Ended is where the last one
    // ended (the line after the one that answered a log wait).
    uint64_t m_BeganBefore = 0;
    uint64_t m_Began = 0;
    uint64_t m_Ended = 0;
    // The first line the running log wait and the repeat under way look at, and where the repeat began.
    uint64_t m_LogFrom = 0;
    uint64_t m_RepeatFrom = 0;
    uint64_t m_RepeatBegan = 0;

    struct LogLine
    {
        uint64_t number;
        std::string text;
    };
    std::mutex m_LogLock;
    uint64_t m_LogCount = 0; // the lines written so far
    std::vector<LogLine> m_LogLines;
};

// The game's playthrough. The path (in the game's file system) is handed over before the start;
// the application's frame calls PlaythroughFrame before the input is read.
void SetPlaythroughPath(const char* path);
bool PlaythroughEnabled();
// The first call loads the script and starts watching the log. True when the game is to end now
// (the playthrough failed, or the game went on too long after its end).
// The level gives the view that "mouse face" turns (null while none is loaded).
class Level;
bool PlaythroughFrame(float gameStep, bool paused, Level* level = nullptr);
// Where the menus' items are: the HUD, which draws them, tells.
using PlaythroughItemPoint = bool (*)(const std::string& menu, int32_t item, int32_t& x, int32_t& y, bool& focused);
void SetPlaythroughItemPoint(PlaythroughItemPoint point);
// 0 unless the playthrough failed (kPlaythroughFailedExitCode).
constexpr int kPlaythroughFailedExitCode = 4;
int PlaythroughExitStatus();

} // namespace Vesk::kavrel
