/*
 * Plays a text script of input commands into the game and judges the run by its log.
 * ParsePlaythrough turns the text into commands and errors; PlaythroughPlayer runs the commands in
 * order on a clock of its own, sends input through a PlaythroughInput and looks for awaited texts
 * in the log lines that LogTap hands on. SetPlaythroughPath comes first, since without a path
 * PlaythroughFrame does nothing. PlaythroughFrame then drives the player once a frame, reads the
 * script on its first call and returns true when a failed run should end the game. Collected log
 * lines are shared under locks, the remaining state is not.
 */
#include "Client/app/Playthrough.h"

#include "Client/app/PlayerTrace.h"

#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Input/InputServer.h"
#include "Platform/input/InputSource.h"
#include "resvault/resvault.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace Vesk::kavrel
{

namespace
{

using Kind = PlaythroughCommand::Kind;
using Press = PlaythroughCommand::Press;

// The log lines kept for the waits: the oldest go first when a long stretch has no wait.
constexpr size_t kMaxLogLines = 8192;

// Splits a line into words; a quoted word keeps its spaces (\" and \\ inside it). A '#' outside
// quotes ends the line. False with the reason when a quote is left open.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& why)
{
    size_t i = 0;
    while (i < line.size())
    {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r')
        {
            // A carriage return counts as a space, so a script with CRLF line ends gives the same
            // words.
            ++i;
            continue;
        }
        if (c == '#')
            break;
        std::string word;
        if (c == '"')
        {
            ++i;
            bool closed = false;
            while (i < line.size())
            {
                char d = line[i++];
                // A backslash before any other character stays as it is: "a\b" keeps its
                // backslash, while "a\\b" gives a single one. An escaped quote must be taken here,
                // before the test below would close the word on it.
                if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    d = line[i++];
                else if (d == '"')
                {
                    closed = true;
                    break;
                }
                word += d;
            }
            if (!closed)
            {
                why = "a quoted text is not closed";
                return false;
            }
        }
        else
        {
            // A quote opens a quoted word only at the word's start: ab"c d" gives the two words
            // ab"c and d". A '#' ends the word without a space before it, so tap#note gives tap
            // and the rest is dropped by the next round of the loop.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
                word += line[i++];
        }
        // A quoted word may be empty (""). It still counts as a word, so the commands that need a
        // text test for an empty one themselves.
        words.push_back(std::move(word));
    }
    return true;
}

bool ToFloat(const std::string& word, float& out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // The whole word must be a number: "1.5s" stops at the s and is refused. strtod also accepts
    // "inf" and "nan", which would get past the range checks or make a wait endless.
    if (end == nullptr || *end != '\0' || !std::isfinite(value))
        return false;
    out = float(value);
    return true;
}

bool ToInt(const std::string& word, int32_t& out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    // strtol returns the largest or smallest long when the number overflows, and the limit of a
    // million refuses that too. "1.5" fails because the conversion stops at the point.
    if (end == nullptr || *end != '\0' || value < -1000000 || value > 1000000)
        return false;
    out = int32_t(value);
    return true;
}

bool Same(const std::string& a, const char* b)
{
    // faststricmp is taken as true on a match, unlike the C library's strcmp, so its result is not
    // compared with 0.
    return faststricmp(a.c_str(), b);
}

// The caller names the word for a short press: "tap" for keys and pad buttons, "click" for mouse
// buttons. "steady" is accepted for all three. On an unknown word out keeps its value.
bool ToPress(const std::string& word, const char* tap, Press& out)
{
    if (Same(word, "down"))
        out = Press::Down;
    else if (Same(word, "up"))
        out = Press::Up;
    else if (Same(word, tap))
        out = Press::Tap;
    else if (Same(word, "steady"))
        out = Press::SteadyTap;
    else
        return false;
    return true;
}

struct PadButtonName
{
    const char* name;
    uint16_t mask;
};

// The mask goes into the command's code, so PlaythroughPlayer::Press can set and clear it in the
// pad's button word without looking the name up again.
constexpr PadButtonName kPadButtons[] = {
    {"A", input::XINPUT_GAMEPAD_A},
    {"B", input::XINPUT_GAMEPAD_B},
    {"X", input::XINPUT_GAMEPAD_X},
    {"Y", input::XINPUT_GAMEPAD_Y},
    {"Start", input::XINPUT_GAMEPAD_START},
    {"Back", input::XINPUT_GAMEPAD_BACK},
    {"LB", input::XINPUT_GAMEPAD_LEFT_SHOULDER},
    {"RB", input::XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {"LS", input::XINPUT_GAMEPAD_LEFT_THUMB},
    {"RS", input::XINPUT_GAMEPAD_RIGHT_THUMB},
    {"Up", input::XINPUT_GAMEPAD_DPAD_UP},
    {"Down", input::XINPUT_GAMEPAD_DPAD_DOWN},
    {"Left", input::XINPUT_GAMEPAD_DPAD_LEFT},
    {"Right", input::XINPUT_GAMEPAD_DPAD_RIGHT},
};

// Gives 0 for left and 1 for right; Execute picks the stick or the trigger by testing this code
// against 0.
bool ToSide(const std::string& word, uint32_t& out)
{
    if (Same(word, "left"))
        out = 0;
    else if (Same(word, "right"))
        out = 1;
    else
        return false;
    return true;
}

// One line's command; false with the reason.
bool ParseLine(const std::vector<std::string>& w, const PlaythroughKeyCode& keyCode, PlaythroughCommand& c,
               std::string& why)
{
    // w must hold at least the verb: ParsePlaythrough skips lines without words. The failing
    // returns below use the comma operator, which sets the reason and then yields false.
    const std::string& verb = w[0];
    const size_t n = w.size();
    auto key = [&](const std::string& name) {
        // Without a look-up function every key name is refused. Codes above 0xFF are refused as
        // well, because Press hands the code on as one byte and would otherwise press a different
        // key.
        const uint16_t code = keyCode ? keyCode(name.c_str()) : 0;
        if (code == 0 || code > 0xFF)
        {
            why = "no key is named \"" + name + "\"";
            return false;
        }
        c.code = code;
        return true;
    };
    if (Same(verb, "wait"))
    {
        // "wait log" without a text must not be read as a number of seconds; it falls through to
        // the general message below.
        if (n == 2 && !Same(w[1], "log"))
        {
            c.kind = Kind::Wait;
            if (!ToFloat(w[1], c.value[0]) || c.value[0] < 0.0f)
                return why = "wait takes seconds (0 or more)", false;
            return true;
        }
        if ((n == 3 || n == 4) && Same(w[1], "log"))
        {
            c.kind = Kind::WaitLog;
            c.text = w[2];
            if (c.text.empty())
                return why = "wait log needs a text", false;
            // The default stands unless a fourth word replaces it: wait log "Ready" 5 gives up
            // after 5 seconds on the player's clock.
            c.value[0] = PlaythroughPlayer::kDefaultLogWait;
            if (n == 4 && (!ToFloat(w[3], c.value[0]) || c.value[0] <= 0.0f))
                return why = "a log wait's timeout is seconds above 0", false;
            return true;
        }
        return why = "wait takes seconds, or log \"<text>\" [seconds]", false;
    }
    if (Same(verb, "key"))
    {
        c.kind = Kind::Key;
        if (n != 3)
            return why = "key takes a key name and down, up, tap or steady", false;
        if (!key(w[1]))
            return false;
        if (!ToPress(w[2], "tap", c.press))
            return why = "key takes down, up, tap or steady, not \"" + w[2] + "\"", false;
        return true;
    }
    if (Same(verb, "hold"))
    {
        c.kind = Kind::Hold;
        if (n != 3)
            return why = "hold takes a key name and seconds", false;
        if (!key(w[1]))
            return false;
        if (!ToFloat(w[2], c.value[0]) || c.value[0] < 0.0f)
            return why = "hold takes seconds (0 or more)", false;
        return true;
    }
    if (Same(verb, "type"))
    {
        c.kind = Kind::Type;
        if (n != 2)
            return why = "type takes one quoted text", false;
        c.text = w[1];
        return true;
    }
    if (Same(verb, "mouse"))
    {
        // This form has to be tested before the plain "mouse to <x> <y>", which has four words
        // too: "mouse to menu 3" would otherwise be refused there because "menu" is no number.
        if ((n == 4 || n == 5) && Same(w[1], "to") &&
            (Same(w[2], "menu") || Same(w[2], "slot") || Same(w[2], "answer") || Same(w[2], "score") ||
             Same(w[2], "map")))
        {
            c.kind = Kind::MouseToItem;
            c.text = w[2];
            // The kind of item is stored in lower case, so whoever looks it up gets one spelling
            // for "Menu" and "menu". The cast to uint8_t is needed because tolower is undefined
            // for negative char values.
            for (char& ch : c.text)
                ch = char(std::tolower(uint8_t(ch)));
            int32_t item = -1;
            if (!ToInt(w[3], item) || item < 0 || item > 99)
                return why = "mouse to " + w[2] + " takes an item 0 to 99", false;
            c.code = uint32_t(item);
            c.value[0] = PlaythroughPlayer::kDefaultItemWait;
            if (n == 5 && (!ToFloat(w[4], c.value[0]) || c.value[0] <= 0.0f))
                return why = "the wait for a menu item is seconds above 0", false;
            return true;
        }
        if ((n == 3 || n == 4) && Same(w[1], "face"))
        {
            c.kind = Kind::MouseFace;
            if (!ToFloat(w[2], c.value[0]) || c.value[0] < -180.0f || c.value[0] > 180.0f)
                return why = "mouse face takes a heading of -180 to 180 degrees", false;
            // A turn uses both values: value[0] is the heading and value[1] the timeout. The other
            // timed commands keep their seconds in value[0].
            c.value[1] = PlaythroughPlayer::kDefaultFaceWait;
            if (n == 4 && (!ToFloat(w[3], c.value[1]) || c.value[1] <= 0.0f))
                return why = "the wait for the view to turn is seconds above 0", false;
            return true;
        }
        if (n == 4 && (Same(w[1], "move") || Same(w[1], "to")))
        {
            c.kind = Same(w[1], "move") ? Kind::MouseMove : Kind::MouseTo;
            if (!ToInt(w[2], c.x) || !ToInt(w[3], c.y))
                return why = "mouse " + w[1] + " takes two whole numbers", false;
            return true;
        }
        if (n == 4 && Same(w[1], "button"))
        {
            c.kind = Kind::MouseButton;
            int32_t button = -1;
            if (!ToInt(w[2], button) || button < 0 || button > 3)
                return why = "mouse button takes a button 0 to 3", false;
            c.code = uint32_t(button);
            if (!ToPress(w[3], "click", c.press))
                return why = "mouse button takes down, up or click, not \"" + w[3] + "\"", false;
            return true;
        }
        return why = "mouse takes move <dx> <dy>, to <x> <y>, to menu|slot|answer|score|map <n>, face <degrees> "
                     "or button <n> down|up|click",
               false;
    }
    if (Same(verb, "wheel"))
    {
        c.kind = Kind::Wheel;
        if (n != 2 || !ToInt(w[1], c.x) || c.x == 0)
            return why = "wheel takes a whole number of steps other than 0", false;
        return true;
    }
    if (Same(verb, "pad"))
    {
        if (n == 2 && Same(w[1], "plug"))
            return c.kind = Kind::PadPlug, true;
        if (n == 2 && Same(w[1], "unplug"))
            return c.kind = Kind::PadUnplug, true;
        if (n == 4 && Same(w[1], "button"))
        {
            c.kind = Kind::PadButton;
            const auto* found = std::find_if(std::begin(kPadButtons), std::end(kPadButtons),
                                             [&](const PadButtonName& b) { return Same(w[2], b.name); });
            if (found == std::end(kPadButtons))
                return why = "the pad has no button \"" + w[2] + "\"", false;
            c.code = found->mask;
            if (!ToPress(w[3], "tap", c.press))
                return why = "pad button takes down, up or tap, not \"" + w[3] + "\"", false;
            return true;
        }
        if (n == 5 && Same(w[1], "stick"))
        {
            c.kind = Kind::PadStick;
            if (!ToSide(w[2], c.code))
                return why = "pad stick takes left or right", false;
            // ToFloat has already refused nan, so comparing the absolute values is enough to keep
            // both axes within -1 to 1, the range Execute scales to 16 bits.
            if (!ToFloat(w[3], c.value[0]) || !ToFloat(w[4], c.value[1]) || std::fabs(c.value[0]) > 1.0f ||
                std::fabs(c.value[1]) > 1.0f)
                return why = "a pad stick's x and y are -1 to 1", false;
            return true;
        }
        if (n == 4 && Same(w[1], "trigger"))
        {
            c.kind = Kind::PadTrigger;
            if (!ToSide(w[2], c.code))
                return why = "pad trigger takes left or right", false;
            if (!ToFloat(w[3], c.value[0]) || c.value[0] < 0.0f || c.value[0] > 1.0f)
                return why = "a pad trigger is 0 to 1", false;
            return true;
        }
        return why = "pad takes plug, unplug, button, stick or trigger", false;
    }
    if (Same(verb, "milestone"))
    {
        c.kind = Kind::Milestone;
        if (n != 2 || w[1].empty())
            return why = "milestone takes one quoted name", false;
        c.text = w[1];
        return true;
    }
    if (Same(verb, "quit"))
    {
        c.kind = Kind::Quit;
        if (n != 1)
            return why = "quit takes nothing", false;
        return true;
    }
    if (Same(verb, "repeat"))
    {
        c.kind = Kind::Repeat;
        if (n != 5 || !Same(w[1], "until") || !Same(w[2], "log"))
            return why = "repeat takes until log \"<text>\" <rounds>", false;
        c.text = w[3];
        if (c.text.empty())
            return why = "repeat until log needs a text", false;
        // x holds the number of rounds. y is left for ParsePlaythrough, which fills it in when it
        // meets the end.
        if (!ToInt(w[4], c.x) || c.x < 1)
            return why = "a repeat's rounds are a whole number above 0", false;
        return true;
    }
    if (Same(verb, "end"))
    {
        c.kind = Kind::RepeatEnd;
        if (n != 1)
            return why = "end takes nothing", false;
        return true;
    }
    why = "no command \"" + verb + "\"";
    return false;
}

} // namespace

// Reads the text line by line and goes on after a bad line, so that one run reports the errors of
// the whole script. The commands that did parse are returned beside the errors; the caller decides
// whether to play them.
PlaythroughScript ParsePlaythrough(const std::string& text, const PlaythroughKeyCode& keyCode)
{
    PlaythroughScript script;
    size_t start = 0;
    int lineNumber = 0;
    int32_t open = -1; // the repeat whose end is still to come
    // The comparison includes start == size, so a last line without a newline, or an empty text,
    // is still read. After the last line start becomes size + 1 and the loop ends.
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        ++lineNumber;
        start = end + 1;
        std::vector<std::string> words;
        std::string why;
        if (!SplitWords(line, words, why))
        {
            script.errors.push_back("line " + std::to_string(lineNumber) + ": " + why);
            continue;
        }
        if (words.empty())
            continue;
        PlaythroughCommand command;
        command.line = lineNumber;
        if (!ParseLine(words, keyCode, command, why))
        {
            script.errors.push_back("line " + std::to_string(lineNumber) + ": " + why);
            continue;
        }
        // A repeat and its end know each other.
        if (command.kind == Kind::Repeat && open >= 0)
        {
            // The player has a single set of repeat counters, so repeats cannot be nested. The
            // refused repeat's end then closes the outer one, and the outer one's own end is
            // reported as well.
            script.errors.push_back("line " + std::to_string(lineNumber) + ": a repeat inside a repeat");
            continue;
        }
        if (command.kind == Kind::RepeatEnd)
        {
            if (open < 0)
            {
                script.errors.push_back("line " + std::to_string(lineNumber) + ": end without a repeat");
                continue;
            }
            // The two are linked by index. With wait at 0, repeat at 1, key at 2 and end at 3, the
            // end gets y = 1 and the repeat y = 3. The links hold only while nothing is inserted
            // into or removed from the list.
            command.y = open;
            script.commands[size_t(open)].y = int32_t(script.commands.size());
            open = -1;
        }
        else if (command.kind == Kind::Repeat)
            open = int32_t(script.commands.size());
        script.commands.push_back(std::move(command));
    }
    if (open >= 0)
        script.errors.push_back("line " + std::to_string(script.commands[size_t(open)].line) +
                                ": a repeat without its end");
    return script;
}

// The commands must not change after this: the pending waits, the hold and the typing keep
// pointers into m_Commands.
PlaythroughPlayer::PlaythroughPlayer(std::vector<PlaythroughCommand> commands, PlaythroughInput& input)
    : m_Commands(std::move(commands)), m_Input(input)
{
}

void PlaythroughPlayer::OnLogLine(const char* text)
{
    if (text == nullptr)
        return;
    // m_LogLock covers m_LogLines and m_LogCount. Nothing may be logged while it is held: the line
    // would come back here through the log tap and lock the same non-recursive mutex again.
    std::lock_guard<std::mutex> lock(m_LogLock);
    // At 8192 lines the oldest 4096 go at once, so the costly erase at the front is rare. The
    // numbers stored with the lines keep their meaning, as they do not depend on the position in
    // the vector.
    if (m_LogLines.size() >= kMaxLogLines)
        m_LogLines.erase(m_LogLines.begin(), m_LogLines.begin() + kMaxLogLines / 2);
    m_LogLines.push_back({m_LogCount++, text});
}

// Gives the number that the next log line will get. Lines with this number or a higher one came
// after the mark was taken.
uint64_t PlaythroughPlayer::LogMark()
{
    std::lock_guard<std::mutex> lock(m_LogLock);
    return m_LogCount;
}

// Looks for the text as a case-sensitive part of a line. Lines numbered below from are passed
// over. Without a match nothing is removed, so the caller can ask again next frame.
bool PlaythroughPlayer::FindLogLine(const std::string& text, uint64_t from)
{
    std::lock_guard<std::mutex> lock(m_LogLock);
    for (size_t i = 0; i < m_LogLines.size(); ++i)
        if (m_LogLines[i].number >= from && m_LogLines[i].text.find(text) != std::string::npos)
        {
            // The command after the wait begins with the line that answered it; the lines up to it
            // are used up: the next wait looks at those after it.
            m_Ended = m_LogLines[i].number + 1;
            m_LogLines.erase(m_LogLines.begin(), m_LogLines.begin() + std::ptrdiff_t(i + 1));
            return true;
        }
    return false;
}

void PlaythroughPlayer::Press(Kind kind, uint32_t code, bool down)
{
    // Kind and code together name what is held, so key 1 and mouse button 1 are different entries.
    // A second press adds no second entry, which lets one release clear it.
    const std::pair<Kind, uint32_t> held{kind, code};
    const auto at = std::find(m_Held.begin(), m_Held.end(), held);
    if (down && at == m_Held.end())
        m_Held.push_back(held);
    else if (!down && at != m_Held.end())
        m_Held.erase(at);
    switch (kind)
    {
    case Kind::MouseButton:
        m_Input.MouseButton(code, down);
        break;
    case Kind::PadButton:
        // The pad is reported as a whole state, not as single events. m_Pad therefore keeps the
        // other buttons, sticks and triggers, and pressing A while LB is down sends both.
        m_Pad.wButtons = uint16_t(down ? (m_Pad.wButtons | code) : (m_Pad.wButtons & ~code));
        m_Input.PadState(m_Pad);
        break;
    default:
        m_Input.Key(uint8_t(code), down);
        break;
    }
}

void PlaythroughPlayer::ReleaseHeld()
{
    while (!m_Held.empty())
    {
        // This is a copy, because Press erases the entry from m_Held. That erase also ends the
        // loop.
        const auto held = m_Held.back();
        Press(held.first, held.second, false);
    }
    // Taps waiting for their release were in m_Held too and have just been let go; without this
    // the next Update would release them a second time.
    m_Releases.clear();
}

void PlaythroughPlayer::Fail(const std::string& why)
{
    // Only the first failure counts: a later one does not replace the reason, and a finished
    // script no longer fails here.
    if (m_State != State::Running)
        return;
    m_State = State::Failed;
    m_Failure = why;
    ReleaseHeld();
    LogPrintf("Playthrough failed: %s", why.c_str());
}

namespace
{
// Tells the presses that end by themselves on the next frame through m_Releases. Hold is not among
// them, as its release comes with the end of its wait.
bool IsTap(const PlaythroughCommand& c)
{
    return (c.kind == Kind::Key || c.kind == Kind::MouseButton || c.kind == Kind::PadButton) &&
           (c.press == Press::Tap || c.press == Press::SteadyTap);
}
} // namespace

// Called once a frame. It first lets go of the last frame's taps, then works through the pending
// typing or wait and the following commands until one of them needs another frame. Commands that
// take no time thus run together in one call. step moves the player's clock; frameSeconds serves
// only the steady taps.
void PlaythroughPlayer::Update(float step, float frameSeconds)
{
    if (m_State == State::Running)
        m_Clock += double(std::max(step, 0.0f));
    // Taps and clicks of the last frame are let go (after the end too: the last command may be
    // the tap that leaves the game).
    for (const auto& release : m_Releases)
        Press(release.first, release.second, false);
    // A key let go in this frame is pressed again only in the next: down and up again before the
    // game reads its input, it would seem never let go.
    const std::vector<std::pair<Kind, uint32_t>> released = std::move(m_Releases);
    // The list must be empty before the loop: an entry found there after a command means a tap
    // pressed in this frame, which ends the frame's work.
    m_Releases.clear();
    if (m_State != State::Running)
        return;
    while (m_State == State::Running)
    {
        if (m_Typing != nullptr)
        {
            // One byte is sent per frame. "abc" sends a in the frame the command starts, b and c
            // in the two after it, and the next command runs in the fourth.
            if (m_Typed < m_Typing->text.size())
            {
                m_Input.Char(uint8_t(m_Typing->text[m_Typed++]));
                return;
            }
            m_Typing = nullptr;
            m_Ended = LogMark();
        }
        if (m_WaitUntil >= 0.0)
        {
            // A negative m_WaitUntil means no wait. A wait of 0.5 begun at 10.0 ends in the first
            // frame whose clock has reached 10.5; a wait of 0 ends in the frame it began.
            if (m_Clock < m_WaitUntil)
                return;
            m_WaitUntil = -1.0;
            m_Ended = LogMark();
            if (m_Hold != nullptr)
            {
                Press(Kind::Key, m_Hold->code, false);
                m_Hold = nullptr;
            }
        }
        if (m_ItemWait != nullptr)
        {
            int32_t x = 0, y = 0, cx = 0, cy = 0;
            bool focused = false;
            const bool shown = m_Input.ItemPoint(m_ItemWait->text, int32_t(m_ItemWait->code), x, y, focused) &&
                               m_Input.Cursor(cx, cy);
            // The wait ends when the menu reports the item as focused, not when the cursor
            // arrives: after the move the game needs a frame to notice the mouse. An item that is
            // not shown yet is simply asked for again next frame.
            if (!shown || !focused)
            {
                // The mouse goes to the item (again when the item has moved off it meanwhile).
                if (shown && (x != cx || y != cy))
                {
                    // The mouse takes distances, not positions: from 300, 200 to an item at 320,
                    // 180 it moves by 20, -20.
                    m_Input.MouseMove(x - cx, y - cy);
                    LogPrintf("Playthrough: the mouse to %s item %u at %d %d", m_ItemWait->text.c_str(),
                              m_ItemWait->code, x, y);
                }
                if (m_Clock >= m_ItemDeadline)
                    Fail("line " + std::to_string(m_ItemWait->line) + ": no " + m_ItemWait->text + " item " +
                         std::to_string(m_ItemWait->code) + " was shown and focused within " +
                         std::to_string(int(m_ItemWait->value[0])) + " s");
                return;
            }
            m_ItemWait = nullptr;
            m_Ended = LogMark();
        }
        if (m_FaceWait != nullptr)
        {
            if (!TurnToFace())
            {
                if (m_State == State::Running && m_Clock >= m_FaceDeadline)
                {
                    char heading[32];
                    // std::to_string would print a heading of 90 as 90.000000.
                    std::snprintf(heading, sizeof(heading), "%.1f", double(m_FaceWait->value[0]));
                    Fail("line " + std::to_string(m_FaceWait->line) + ": the view did not turn to " + heading +
                         " degrees within " + std::to_string(int(m_FaceWait->value[1])) + " s");
                }
                return;
            }
            m_FaceWait = nullptr;
            m_Ended = LogMark();
        }
        if (m_LogWait != nullptr)
        {
            if (!FindLogLine(m_LogWait->text, m_LogFrom))
            {
                if (m_Clock >= m_LogDeadline)
                    Fail("line " + std::to_string(m_LogWait->line) + ": no log line with \"" + m_LogWait->text +
                         "\" within " + std::to_string(int(m_LogWait->value[0])) + " s");
                return;
            }
            // m_Ended is not set here, unlike after the other waits: FindLogLine has set it to
            // just past the matching line. A fresh LogMark would hide lines logged between that
            // match and now from the next wait.
            m_LogWait = nullptr;
        }
        // Reached with an empty script, or when the last command's wait, hold or typing is over.
        if (m_Next >= m_Commands.size())
        {
            Finish();
            return;
        }
        const PlaythroughCommand& command = m_Commands[m_Next];
        // Two taps of one key take three frames: down in the first, up in the second, down again
        // in the third. A tap of a different key does not wait and goes down in the second.
        if (IsTap(command) &&
            std::find(released.begin(), released.end(), std::pair{command.kind, command.code}) != released.end())
            return;
        // A tap lasts until the next Update, so a long frame would stretch it. A steady tap
        // therefore waits for a short frame, but for at most kTapHoldOff seconds of steps, so that
        // a game that stays slow still gets its press.
        if (IsTap(command) && command.press == Press::SteadyTap && frameSeconds > kLongestTapFrame &&
            m_TapWaited < kTapHoldOff)
        {
            m_TapWaited += double(std::max(step, 0.0f));
            return;
        }
        m_TapWaited = 0.0;
        // This has to come before Execute, because the end of a repeat and quit set m_Next
        // themselves and the increment would shift their target.
        ++m_Next;
        // The command begins as the one before it ended; one that takes no time ends as it runs.
        m_BeganBefore = m_Began;
        m_Began = m_Ended;
        m_Ended = LogMark();
        Execute(command);
        // The script's end comes with its last command: that one may end the game in this frame.
        if (m_Next >= m_Commands.size() && m_WaitUntil < 0.0 && m_LogWait == nullptr && m_ItemWait == nullptr &&
            m_FaceWait == nullptr && m_Typing == nullptr && m_State == State::Running)
        {
            // Without this the finish would come only in the next Update, which a game closed by
            // the last command may not reach.
            Finish();
            return;
        }
        // A tap or a click waits for the next frame to let go.
        if (!m_Releases.empty())
            return;
    }
}

// One step of the turn: true once the view looks along the heading. The mouse moves by the
// heading still to turn times the gain; a step that turned the view away flips the gain's sign,
// one that turned it past the heading halves it.
bool PlaythroughPlayer::TurnToFace()
{
    float yaw = 0.0f;
    // Without a view there is nothing to turn; the caller asks again each frame until the
    // deadline.
    if (!m_Input.ViewYaw(yaw))
        return false;
    // Wraps the difference to the shorter way round. For a heading of 170 and a yaw of -170 the
    // difference is 340, which becomes -20.
    float error = std::remainder(m_FaceWait->value[0] - yaw, 360.0f);
    if (std::fabs(error) <= kFaceTolerance)
    {
        LogPrintf("Playthrough: the view looks along %.1f degrees", double(yaw));
        return true;
    }
    // The gain can be judged only after a first move, as there is no earlier error to compare with
    // before it.
    if (m_FaceMoved)
    {
        if ((error > 0.0f) == (m_FaceLastError > 0.0f))
        {
            // The margin of 0.01 degrees keeps rounding noise from counting as a turn away. An
            // error going from 40 to 44 flips the gain; one going from 40 to -12 passed the
            // heading and halves it.
            if (std::fabs(error) > std::fabs(m_FaceLastError) + 0.01f)
                m_FaceGain = -m_FaceGain;
        }
        else
            m_FaceGain *= 0.5f;
    }
    const float counts = std::clamp(error * m_FaceGain, -200.0f, 200.0f);
    // At least one count is sent either way. 0.3 counts would round to 0, and the view would stop
    // short of the heading until the deadline.
    const int32_t dx = counts > 0.0f ? std::max(1, int32_t(std::lround(counts))) : std::min(-1, int32_t(std::lround(counts)));
    m_Input.MouseMove(dx, 0);
    m_FaceLastError = error;
    m_FaceMoved = true;
    return false;
}

void PlaythroughPlayer::Finish()
{
    m_State = State::Finished;
    // What is held is let go; a tap of the last frame is let go on the next.
    for (size_t i = m_Held.size(); i-- > 0;)
    {
        const auto held = m_Held[i];
        if (std::find(m_Releases.begin(), m_Releases.end(), held) == m_Releases.end())
            Press(held.first, held.second, false);
    }
    LogPrintf("Playthrough finished");
}

// Only starts a command. One that takes time records a pointer or a deadline that Update checks
// from then on, so c must be an element of m_Commands and not a temporary.
void PlaythroughPlayer::Execute(const PlaythroughCommand& c)
{
    switch (c.kind)
    {
    case Kind::Wait:
        m_WaitUntil = m_Clock + double(c.value[0]);
        break;
    case Kind::WaitLog:
        m_LogWait = &c;
        // The search starts where the command before the wait began, as that command usually
        // causes the awaited line and may do so before the wait is reached.
        m_LogFrom = m_BeganBefore;
        m_LogDeadline = m_Clock + double(c.value[0]);
        break;
    case Kind::Repeat:
        m_RepeatRounds = 0;
        // The text also counts when the command just before the repeat brought it about. Even then
        // the body is played once, because the log is first searched at the end.
        m_RepeatFrom = m_BeganBefore;
        m_RepeatBegan = m_Began;
        break;
    case Kind::RepeatEnd:
    {
        const PlaythroughCommand& repeat = m_Commands[size_t(c.y)];
        // Searches from the same mark after every round, so a line that arrives late from an
        // earlier round still ends the repeat.
        if (FindLogLine(repeat.text, m_RepeatFrom))
        {
            // To the command after it, the repeat is one command, begun at its first round.
            m_Began = m_RepeatBegan;
            break;
        }
        // With x = 3 the first two ends jump back and the third one fails, so the body is played
        // three times at most.
        if (++m_RepeatRounds >= repeat.x)
        {
            Fail("line " + std::to_string(repeat.line) + ": no log line with \"" + repeat.text + "\" after " +
                 std::to_string(repeat.x) + " rounds");
            break;
        }
        // Jumps to the command after the repeat, not to the repeat itself, which would set the
        // round count back to 0 and leave the loop without a limit.
        m_Next = size_t(c.y) + 1;
        break;
    }
    case Kind::Key:
    case Kind::MouseButton:
    case Kind::PadButton:
        if (c.press == Press::Up)
            Press(c.kind, c.code, false);
        else
        {
            // A tap is only pressed here. Its release is left for the next Update, so that the
            // game has a frame in which to see it down.
            Press(c.kind, c.code, true);
            if (c.press == Press::Tap || c.press == Press::SteadyTap)
                m_Releases.emplace_back(c.kind, c.code);
        }
        break;
    case Kind::Hold:
        Press(Kind::Key, c.code, true);
        // m_Hold makes the end of the wait below release the key; with a plain wait it stays null.
        m_Hold = &c;
        m_WaitUntil = m_Clock + double(c.value[0]);
        break;
    case Kind::Type:
        m_Typing = &c;
        m_Typed = 0;
        break;
    case Kind::MouseMove:
        m_Input.MouseMove(c.x, c.y);
        break;
    case Kind::MouseTo:
    {
        int32_t x = 0, y = 0;
        // Fails at once without a cursor, where a move to a menu item keeps trying until its
        // deadline.
        if (!m_Input.Cursor(x, y))
        {
            Fail("line " + std::to_string(c.line) + ": there is no mouse cursor to move");
            return;
        }
        m_Input.MouseMove(c.x - x, c.y - y);
        break;
    }
    case Kind::MouseToItem:
        m_ItemWait = &c;
        m_ItemDeadline = m_Clock + double(c.value[0]);
        break;
    case Kind::MouseFace:
        m_FaceWait = &c;
        m_FaceDeadline = m_Clock + double(c.value[1]);
        m_FaceMoved = false;
        // The way the mouse turns the view, learnt by an earlier turn, is kept; the size starts again.
        m_FaceGain = std::copysign(kFaceStartGain, m_FaceGain);
        break;
    case Kind::Wheel:
        m_Input.Wheel(c.x);
        break;
    case Kind::PadPlug:
        m_Pad = {};
        m_Input.PadConnected(true);
        break;
    case Kind::PadUnplug:
        // The pad's buttons leave the list without a release being sent. Otherwise Finish or
        // ReleaseHeld would later post a state for a pad that is gone.
        m_Held.erase(std::remove_if(m_Held.begin(), m_Held.end(),
                                    [](const auto& held) { return held.first == Kind::PadButton; }),
                     m_Held.end());
        m_Pad = {};
        m_Input.PadConnected(false);
        break;
    case Kind::PadStick:
    {
        // Full deflection is 32767 both ways, so -1 gives -32767 and the two sides match; 0.5
        // gives 16383.5, rounded to 16384. The parser's limit of -1 to 1 keeps the result within
        // int16_t.
        const auto x = int16_t(std::lround(c.value[0] * 32767.0f)), y = int16_t(std::lround(c.value[1] * 32767.0f));
        (c.code == 0 ? m_Pad.sThumbLX : m_Pad.sThumbRX) = x;
        (c.code == 0 ? m_Pad.sThumbLY : m_Pad.sThumbRY) = y;
        m_Input.PadState(m_Pad);
        break;
    }
    // Scales 0 to 1 to one byte: 0.5 gives 127.5, rounded to 128. The whole pad is sent again with
    // its buttons and sticks unchanged.
    case Kind::PadTrigger:
        (c.code == 0 ? m_Pad.bLeftTrigger : m_Pad.bRightTrigger) = uint8_t(std::lround(c.value[0] * 255.0f));
        m_Input.PadState(m_Pad);
        break;
    case Kind::Milestone:
        LogPrintf("Playthrough milestone: %s", c.text.c_str());
        break;
    case Kind::Quit:
        // Passes over the remaining commands, also from inside a repeat, and Update finishes the
        // script in the same call. It does not close the game itself.
        m_Next = m_Commands.size();
        break;
    }
}

// ---- the game's playthrough ----

namespace
{

// The scripted input source, the same device buffers the SDL back-end posts to.
class ScriptedInput final : public PlaythroughInput
{
public:
    void Key(uint8_t code, bool down) override
    {
        if (down)
            input::script::PressKey(code);
        else
            input::script::ReleaseKey(code);
    }
    void Char(uint32_t character) override { input::script::TypeChar(character); }
    void MouseMove(int32_t dx, int32_t dy) override { input::script::MoveMouse(dx, dy); }
    bool Cursor(int32_t& x, int32_t& y) override
    {
        const InputServer* server = g_sgInputServer;
        // Before the input server exists there is no cursor, so an item wait goes on and a plain
        // "mouse to" fails.
        if (server == nullptr)
            return false;
        x = server->m_CursorX;
        y = server->m_CursorY;
        return true;
    }
    bool ItemPoint(const std::string& menu, int32_t item, int32_t& x, int32_t& y, bool& focused) override
    {
        // Until a look-up is installed no item counts as shown, and a move to one ends in its
        // timeout.
        return itemPoint != nullptr && itemPoint(menu, item, x, y, focused);
    }
    PlaythroughItemPoint itemPoint = nullptr;
    bool ViewYaw(float& degrees) override { return ActiveViewYaw(level, degrees); }
    // Set anew by each PlaythroughFrame; null is allowed and makes ViewYaw return false.
    Level* level = nullptr;
    void MouseButton(uint32_t button, bool down) override
    {
        if (down)
            input::script::PressButton(button);
        else
            input::script::ReleaseButton(button);
    }
    void Wheel(int32_t steps) override { input::script::TurnWheel(steps); }
    void PadConnected(bool connected) override
    {
        if (connected)
            input::script::PlugPad(0);
        else
            input::script::UnplugPad(0);
    }
    void PadState(const input::XINPUT_GAMEPAD& state) override { input::script::MovePad(0, state); }
};

// Hands every log line on after the device it was chained before.
class LogTap final : public OutputDevice
{
public:
    // next may be null, but the sink must be callable, as Write calls it without a test. The tap
    // does not delete next.
    LogTap(OutputDevice* next, std::function<void(const char*)> sink) : m_Next(next), m_Sink(std::move(sink)) {}
    void Write(const char* text) override
    {
        if (m_Next != nullptr)
            m_Next->Write(text);
        m_Sink(text);
    }
    void Flush() override
    {
        if (m_Next != nullptr)
            m_Next->Flush();
    }

private:
    OutputDevice* m_Next;
    std::function<void(const char*)> m_Sink;
};

// Game seconds the game may run on after the script's end before the playthrough calls it failed:
// the script's last commands are to leave the game through its menus.
constexpr double kEndGrace = 30.0;

// The state of the one playthrough of the process. started keeps the script from being read twice,
// ended keeps the request to quit from being made twice, and lineLock covers player and earlyLines
// while the log tap may use them.
struct GamePlaythrough
{
    std::string path;
    bool started = false;
    bool ended = false; // the quit was asked for
    int exitStatus = 0;
    ScriptedInput input;
    std::unique_ptr<PlaythroughPlayer> player;
    // Watches the log from the hand-over on, before the start-up hands the log to the console and
    // the scripts; it stays to the end of the process, as the log does. The lines before the
    // player exists wait for it.
    LogTap* tap = nullptr;
    std::mutex lineLock;
    std::vector<std::string> earlyLines;
    std::chrono::steady_clock::time_point lastFrame;
    double afterEnd = 0.0; // game seconds since the script's end
};

GamePlaythrough& Game()
{
    // Allocated and not deleted on purpose: the log tap refers to it until the process ends, and a
    // plain static object could be destroyed while lines are still being logged.
    static GamePlaythrough* game = new GamePlaythrough;
    return *game;
}

bool ReadScript(const std::string& path, std::string& text)
{
    IFileStream* file = VFS_OpenFile(path.c_str(), VFS_OPEN_EXISTING);
    if (file == nullptr)
        return false;
    const uint32_t size = file->GetSize();
    text.resize(size);
    // An empty file is a valid script without commands, so a size of 0 skips the read. A read that
    // returns 0 counts as failed, and the file is closed either way.
    const bool ok = size == 0 || file->Read(text.data(), size) != 0;
    VFS_CloseFile(file);
    return ok;
}

void Start(GamePlaythrough& game)
{
    // Set before anything can fail, so a script that cannot be read is not tried again each frame.
    game.started = true;
    game.lastFrame = std::chrono::steady_clock::now();
    std::string text;
    PlaythroughScript script;
    std::string failure;
    if (!ReadScript(game.path, text))
        failure = "can't read the script <" + game.path + ">";
    else
    {
        // Key names are looked up while parsing. Without an input server each name gives 0, and
        // the parser reports the key as unknown.
        script = ParsePlaythrough(text, [](const char* name) -> uint16_t {
            return g_sgInputServer != nullptr ? g_sgInputServer->GetKeyCode(name) : 0;
        });
        for (const std::string& error : script.errors)
            LogWarning("WARNING: Playthrough <%s> %s", game.path.c_str(), error.c_str());
        if (!script.errors.empty())
        {
            failure = "the script <" + game.path + "> has " + std::to_string(script.errors.size()) +
                      " bad line(s); nothing is played";
            // A single bad line empties the whole script, so the game does not get a sequence with
            // steps left out.
            script.commands.clear();
        }
    }
    {
        // The player is created and the early lines are handed over under one lock, so a line
        // logged meanwhile by another thread comes after them and none is lost between the two.
        // Nothing may be logged in this block, because the tap takes the same lock.
        std::lock_guard<std::mutex> lock(game.lineLock);
        game.player = std::make_unique<PlaythroughPlayer>(std::move(script.commands), game.input);
        for (const std::string& line : game.earlyLines)
            game.player->OnLogLine(line.c_str());
        game.earlyLines.clear();
    }
    if (!failure.empty())
    {
        // The player exists even after a failure, because PlaythroughFrame uses it without a null
        // test. Failing it here makes that same call return true.
        game.player->Fail(failure);
        return;
    }
    LogPrintf("Playthrough: <%s>, %zu commands", game.path.c_str(), game.player->GetCommandCount());
}

} // namespace

// Null or an empty path turns the playthrough off. The tap is installed once, with the first path
// that is not empty; later calls change only the path, so the log is not tapped twice.
void SetPlaythroughPath(const char* path)
{
    GamePlaythrough& game = Game();
    game.path = path != nullptr ? path : "";
    if (game.path.empty() || game.tap != nullptr)
        return;
    game.tap = new LogTap(GetLogOutputDevice(), [&game](const char* text) {
        if (text == nullptr)
            return;
        // Before the player exists the first 4096 lines are kept and later ones dropped. That is
        // below the player's own limit of 8192, so the hand-over in Start loses none of them.
        std::lock_guard<std::mutex> lock(game.lineLock);
        if (game.player != nullptr)
            game.player->OnLogLine(text);
        else if (game.earlyLines.size() < 4096)
            game.earlyLines.emplace_back(text);
    });
    SetLogOutputDevice(game.tap);
}

bool PlaythroughEnabled()
{
    return !Game().path.empty();
}

// To be called once a frame. True asks the caller to end the game after a failure, and is returned
// once; later calls return false.
bool PlaythroughFrame(float gameStep, bool paused, Level* level)
{
    GamePlaythrough& game = Game();
    // Set before the early return, so the input follows the caller's level from frame to frame and
    // drops it when null is passed.
    game.input.level = level;
    if (game.path.empty() || game.ended)
        return false;
    if (!game.started)
        Start(game);
    // While the game is paused (its menus) the player's clock runs on the frame's real time, as
    // the game's step does (at most 0.4 s a frame).
    const auto now = std::chrono::steady_clock::now();
    const float frameSeconds = float(std::chrono::duration<double>(now - game.lastFrame).count());
    float step = gameStep;
    // A paused game may not advance its own step, and the script's waits would then stand still in
    // the menus. A stall of 3 s counts as 0.4 s, so one slow frame does not use up a timeout.
    if (paused)
        step = std::clamp(frameSeconds, 0.002f, 0.4f);
    game.lastFrame = now;
    PlaythroughPlayer& player = *game.player;
    player.Update(step, frameSeconds);
    // A finished script is not yet a success: the game is expected to leave by itself within
    // kEndGrace seconds. Until then the function returns false and the exit status stays 0.
    if (player.GetState() == PlaythroughPlayer::State::Finished)
    {
        game.afterEnd += double(step);
        if (game.afterEnd > kEndGrace)
        {
            LogPrintf("Playthrough failed: the game did not end within %d s of the script's end", int(kEndGrace));
            game.ended = true;
            game.exitStatus = kPlaythroughFailedExitCode;
            return true;
        }
    }
    if (player.GetState() != PlaythroughPlayer::State::Failed)
        return false;
    game.ended = true;
    game.exitStatus = kPlaythroughFailedExitCode;
    return true;
}

// May be called before or after the script starts, as the function is read at each look-up; null
// removes it.
void SetPlaythroughItemPoint(PlaythroughItemPoint point)
{
    Game().input.itemPoint = point;
}

// Stays 0 until PlaythroughFrame records a failure, so it is to be read after the last frame.
int PlaythroughExitStatus()
{
    return Game().exitStatus;
}

} // namespace Vesk::kavrel
