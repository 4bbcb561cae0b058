/*
 * Reads buffered DirectInput events of the keyboard and mouse into one status buffer indexed by
 * code, then evaluates the enabled controls over it. A device read first applies what the previous
 * read latched, acquires the device if needed, and then applies its events in order; new key
 * presses also enter a key queue. Update must run in its order, mouse, keyboard, controls, button
 * states, because controls can clear codes that later steps look at. Before a successful
 * Initialize there are no complete devices and buffers to read. The server owns the devices, the
 * buffers and the controls.
 */
#include "Input/InputServer.h"

#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Platform/os/Os.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace Vesk
{

// Set by the constructor and cleared by the destructor. Constructing a second server while one
// exists fails the constructor's assertion.
InputServer* g_sgInputServer = nullptr;

namespace
{

using namespace input;

struct KeyName
{
    const char* name;
    uint16_t code;
};

// Searched in this order, first match wins: the second "-" (the keypad minus) and the second "\"
// (the extra key of 102-key boards) are never found by name.
const KeyName kKeyNames[] = {
    {"Esc", DIK_ESCAPE},
    {"1", DIK_1},
    {"2", DIK_2},
    {"3", DIK_3},
    {"4", DIK_4},
    {"5", DIK_5},
    {"6", DIK_6},
    {"7", DIK_7},
    {"8", DIK_8},
    {"9", DIK_9},
    {"0", DIK_0},
    {"-", DIK_MINUS},
    {"=", DIK_EQUALS},
    {"Backspace", DIK_BACK},
    {"Tab", DIK_TAB},
    {"Q", DIK_Q},
    {"W", DIK_W},
    {"E", DIK_E},
    {"R", DIK_R},
    {"T", DIK_T},
    {"Y", DIK_Y},
    {"U", DIK_U},
    {"I", DIK_I},
    {"O", DIK_O},
    {"P", DIK_P},
    {"[", DIK_LBRACKET},
    {"]", DIK_RBRACKET},
    {"Enter", DIK_RETURN},
    {"Ctrl", DIK_LCONTROL},
    {"A", DIK_A},
    {"S", DIK_S},
    {"D", DIK_D},
    {"F", DIK_F},
    {"G", DIK_G},
    {"H", DIK_H},
    {"J", DIK_J},
    {"K", DIK_K},
    {"L", DIK_L},
    {";", DIK_SEMICOLON},
    {"'", DIK_APOSTROPHE},
    {"`", DIK_GRAVE},
    {"Shift", DIK_LSHIFT},
    {"\\", DIK_BACKSLASH},
    {"Z", DIK_Z},
    {"X", DIK_X},
    {"C", DIK_C},
    {"V", DIK_V},
    {"B", DIK_B},
    {"N", DIK_N},
    {"M", DIK_M},
    {",", DIK_COMMA},
    {".", DIK_PERIOD},
    {"/", DIK_SLASH},
    {"Right Shift", DIK_RSHIFT},
    {"*", DIK_MULTIPLY},
    {"Alt", DIK_LMENU},
    {"Caps Lock", DIK_CAPITAL},
    {"Space", DIK_SPACE},
    {"F1", DIK_F1},
    {"F2", DIK_F2},
    {"F3", DIK_F3},
    {"F4", DIK_F4},
    {"F5", DIK_F5},
    {"F6", DIK_F6},
    {"F7", DIK_F7},
    {"F8", DIK_F8},
    {"F9", DIK_F9},
    {"F10", DIK_F10},
    {"Num Lock", DIK_NUMLOCK},
    {"Scroll Lock", DIK_SCROLL},
    {"Num 1", DIK_NUMPAD1},
    {"Num 2", DIK_NUMPAD2},
    {"Num 3", DIK_NUMPAD3},
    {"Num 4", DIK_NUMPAD4},
    {"Num 5", DIK_NUMPAD5},
    {"Num 6", DIK_NUMPAD6},
    {"Num 7", DIK_NUMPAD7},
    {"Num 8", DIK_NUMPAD8},
    {"Num 9", DIK_NUMPAD9},
    {"Num 0", DIK_NUMPAD0},
    {"-", DIK_SUBTRACT},
    {"+", DIK_ADD},
    {"Num Del", DIK_DECIMAL},
    {"\\", DIK_OEM_102},
    {"Delete", DIK_DELETE},
    {"F11", DIK_F11},
    {"F12", DIK_F12},
    {"F13", DIK_F13},
    {"F14", DIK_F14},
    {"F15", DIK_F15},
    {"Prnt Scrn", DIK_SYSRQ},
    {"Num Enter", DIK_NUMPADENTER},
    {"Right Ctrl", DIK_RCONTROL},
    {"Num /", DIK_DIVIDE},
    {"Pause", DIK_PAUSE},
    {"Home", DIK_HOME},
    {"End", DIK_END},
    {"Insert", DIK_INSERT},
    {"Left Windows", DIK_LWIN},
    {"Right Windows", DIK_RWIN},
    {"Application", DIK_APPS},
    {"Power", DIK_POWER},
    {"Sleep", DIK_SLEEP},
    {"Right Alt", DIK_RMENU},
    {"Up", DIK_UP},
    {"Page Up", DIK_PRIOR},
    {"Left", DIK_LEFT},
    {"Right", DIK_RIGHT},
    {"Down", DIK_DOWN},
    {"Page Down", DIK_NEXT},
};
// Ties the table to its expected number of rows, so a row added or lost by accident stops the
// build.
static_assert(std::size(kKeyNames) == 110);

// Cooperative levels: exclusive or not, foreground, no Windows key for the keyboard.
constexpr uint32_t kKeyboardExclusive = DISCL_EXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY;       // 21
constexpr uint32_t kKeyboardNonExclusive = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY; // 22
constexpr uint32_t kMouseExclusive = DISCL_EXCLUSIVE | DISCL_FOREGROUND;                           // 5
constexpr uint32_t kMouseNonExclusive = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;                     // 6

// A DirectInput device starts without an event buffer, and GetDeviceData cannot deliver buffered
// events until one is set. The size is counted in events, not bytes.
bool SetBufferSize(IDirectInputDevice8* device, uint32_t events)
{
    DIPROPDWORD property = {};
    property.diph.dwSize = sizeof(DIPROPDWORD);
    property.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    // With DIPH_DEVICE the property belongs to the whole device, and the object field has to be 0.
    property.diph.dwObj = 0;
    property.diph.dwHow = DIPH_DEVICE;
    property.dwData = events;
    return device->SetProperty(DIPROP_BUFFERSIZE, &property.diph) == DI_OK;
}

// One attempt; the device's acquired flag tells the next read whether to try again. Retrying here
// until the device comes back would hold the whole frame (the window in the background keeps a
// foreground device unacquired for as long as it stays there).
int32_t Acquire(IDirectInputDevice8* device, int32_t& acquired)
{
    if (!device)
        return 0;
    acquired = 1;
    if (device->Acquire() == DI_OK)
        return 1;
    acquired = 0;
    return 0;
}

// A read that found the device unacquired. Every 256th failure in a row asks whether to go on;
// No ends the program with the device's error.
void AcquireFailed(int32_t& failures, const char* question, const char* error)
{
    if (++failures <= InputServer::kAcquireQuestionAfter)
        return;
    // Counting starts anew before the question is shown, so after a Yes the same number of
    // failures has to pass before it is asked again.
    failures = 0;
    if (os::MessageBoxA(nullptr, question, "Warning:", os::MB_YESNO | os::MB_ICONERROR | os::MB_TASKMODAL) ==
        os::IDNO)
        LogError("%s", error);
}

// ReadDevice turns Failed into a return of 0 and Skipped into 1, so a caller can tell a device
// that is gone from a frame without usable events.
enum class ReadResult
{
    Read,   // count holds the events
    Failed, // the device could not be read
    Skipped // another failure: nothing to process this frame
};

// Fetches the waiting events. If the device was lost since the last frame, it is acquired again
// once and read a second time within the same call; when that acquire fails, the cleared flag
// makes ReadDevice start with an acquire in the next frame.
ReadResult ReadEvents(InputServer& server, IDirectInputDevice8* device, uint8_t* buffer, uint32_t& count,
                      int32_t (InputServer::*reacquire)())
{
    auto* records = reinterpret_cast<DIDEVICEOBJECTDATA*>(buffer);
    count = InputServer::kEventCount;
    HRESULT hr = device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0);
    if (hr == DIERR_NOTACQUIRED || hr == DIERR_INPUTLOST)
    {
        if (!(server.*reacquire)())
            return ReadResult::Failed;
        // GetDeviceData takes the capacity in count and writes the number of events back into it,
        // so the capacity must be set again for the second call.
        count = InputServer::kEventCount;
        hr = device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0);
        if (hr < 0)
            return ReadResult::Failed;
    }
    // Only negative results are failures. DI_BUFFEROVERFLOW is positive: some events were lost,
    // but those delivered are valid and are processed.
    if (hr < 0)
        return ReadResult::Skipped;
    return ReadResult::Read;
}

// What a read of either device shares: one acquire attempt when the device is not acquired,
// then its events. The device's events are in its buffer when the result is -1; else the
// result is what the read returns.
struct DeviceRead
{
    IDirectInputDevice8* device;
    uint8_t* buffer;
    // This and the failure count refer to the server's own fields, so what an acquire attempt
    // changes lasts into the next frame.
    int32_t& acquired;
    int32_t& failures;
    int32_t (InputServer::*acquire)();
    const char* question;
    const char* error;
};

int32_t ReadDevice(InputServer& server, const DeviceRead& d, uint32_t& count)
{
    if (!d.acquired && !(server.*d.acquire)())
    {
        AcquireFailed(d.failures, d.question, d.error);
        return 0;
    }
    VESK_ASSERT(d.buffer);
    switch (ReadEvents(server, d.device, d.buffer, count, d.acquire))
    {
    case ReadResult::Failed:
        return 0;
    case ReadResult::Skipped:
        return 1;
    case ReadResult::Read:
        break;
    }
    // An empty read is a good read with nothing to do, so it returns 1. The negative value is the
    // one that sends the caller on to the records.
    return count == 0 ? 1 : -1;
}

// What one read of a device did to each code: set it held, or let it go (by an up of this read or
// by the release latched from the one before).
struct ReadMarks
{
    uint8_t pressed[INPUT_NUM_KEY_CODES] = {};
    uint8_t released[INPUT_NUM_KEY_CODES] = {};
};

// What a read leaves for the next read of its device to apply first.
enum Latch : uint8_t
{
    kLatchNone = 0,
    kLatchRelease = 1, // the code goes up
    kLatchPress = 2,   // the code goes down
    kLatchTap = 3,     // the code goes down, and up at the read after
};

// One key or button event of a read into the status buffer. The buffer is evaluated once a
// frame, and every binding and reader must see each change of a code for a frame: a code that
// goes down and up again within one read stays held and its release is latched for the next
// read; a code that was let go and goes down again within one read stays released and its press
// is latched (with a release to follow when it goes up once more). True for a new press (the code
// was not held, or its release was latched), which the key queue takes.
bool ApplyKeyEvent(uint8_t* status, uint8_t* latched, ReadMarks& marks, uint32_t code, bool down)
{
    if (down)
    {
        // A latched release means that the key is already up although the buffer still shows it
        // held, so going down again counts as a new press. Down, up, down within one read
        // therefore returns true twice and leaves the code held with no latch.
        const bool fresh = status[code] == 0 || latched[code] == kLatchRelease;
        // The code's release has to be seen this frame, so the press waits in the latch. The press
        // is still reported at once, which puts the key into the queue without delay.
        if (marks.released[code] && status[code] == 0)
        {
            latched[code] = kLatchPress;
            return true;
        }
        status[code] = 1;
        latched[code] = kLatchNone;
        marks.pressed[code] = 1;
        return fresh;
    }
    // An up after a latched press must not cancel it: the pair becomes a tap, which goes down at
    // the next read and up at the one after.
    if (latched[code] == kLatchPress)
        latched[code] = kLatchTap;
    else if (marks.pressed[code])
        latched[code] = kLatchRelease;
    else
    {
        // Marked only if the code was held. An up for a code that already reads 0, such as one
        // consumed by a binding, must not delay a press that follows in the same read.
        if (status[code] != 0)
            marks.released[code] = 1;
        status[code] = 0;
    }
    return false;
}

// The start of a read: what the previous read of the device latched takes effect.
void ApplyLatches(uint8_t* status, uint8_t* latched, ReadMarks& marks, uint32_t first, uint32_t end)
{
    // Covers the codes from first up to but not including end. Both devices share one latch array,
    // so each read names its own range and leaves the other device's latches alone.
    for (uint32_t code = first; code < end; ++code)
    {
        switch (latched[code])
        {
        case kLatchRelease:
            status[code] = 0;
            // The mark makes a press arriving in this same read wait, so that the release shows
            // for a frame.
            marks.released[code] = 1;
            latched[code] = kLatchNone;
            break;
        case kLatchPress:
            status[code] = 1;
            latched[code] = kLatchNone;
            break;
        case kLatchTap:
            status[code] = 1;
            // The second half of the tap stays latched as a release for the following read.
            latched[code] = kLatchRelease;
            break;
        default:
            break;
        }
    }
}

void PushQueue(uint16_t* queue, int32_t& count, uint16_t code)
{
    if (count < InputServer::kQueueSize)
    {
        queue[count++] = code;
        return;
    }
    // A full queue gives up its oldest code: the rest move down one place, the new code takes the
    // last, and the count stays at the capacity.
    std::memmove(queue, queue + 1, sizeof(uint16_t) * (InputServer::kQueueSize - 1));
    queue[InputServer::kQueueSize - 1] = code;
}

} // namespace

InputServer::InputServer()
{
    VESK_ASSERT_TEXT(g_sgInputServer == nullptr, "g_sgInputServer==NULL");
    g_sgInputServer = this;
}

InputServer::~InputServer()
{
    delete[] m_arStatusBuffer;
    delete[] m_arMouseDataBuffer;
    delete[] m_arKeyDataBuffer;
    m_arStatusBuffer = m_arMouseDataBuffer = m_arKeyDataBuffer = nullptr;
    // The devices are given up before the interface that created them. Either may be null if
    // Initialize stopped early.
    for (IDirectInputDevice8** device : {&m_opDeviceKeyboard, &m_opDeviceMouse})
    {
        if (*device)
        {
            (*device)->Unacquire();
            (*device)->Release();
            *device = nullptr;
        }
    }
    if (m_opDirectInput)
    {
        m_opDirectInput->Release();
        m_opDirectInput = nullptr;
    }
    while (!m_ControlList.IsEmpty())
    {
        InputControl* control = *m_ControlList.begin();
        // Unlinked before it is deleted, so the list never holds a freed control.
        m_ControlList.Remove(control);
        delete control;
    }
    g_sgInputServer = nullptr;
}

// Creates and configures both devices and allocates the buffers. It returns false if a DirectInput
// object already exists. On a failure, whatever was created up to then stays with the server until
// the destructor releases it.
bool InputServer::Initialize(HINSTANCE instance, window::HWND window, bool exclusiveKeyboard, bool exclusiveMouse)
{
    if (m_opDirectInput)
        return false;
    void* object = nullptr;
    if (DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A, &object, nullptr) != DI_OK)
        return false;
    m_opDirectInput = static_cast<IDirectInput8*>(object);
    if (m_opDirectInput->CreateDevice(GUID_SysKeyboard, &m_opDeviceKeyboard, nullptr) != DI_OK)
    {
        m_opDeviceKeyboard = nullptr;
        return false;
    }
    if (m_opDirectInput->CreateDevice(GUID_SysMouse, &m_opDeviceMouse, nullptr) != DI_OK)
    {
        m_opDeviceMouse = nullptr;
        return false;
    }
    // Data format, cooperative level and buffer size have to be set while the device is not
    // acquired, so all of them come before the first acquire. SetDataFormat also decides what the
    // offsets in the events mean: key codes for the keyboard, DIMOFS values for the mouse.
    if (m_opDeviceKeyboard->SetDataFormat(&c_dfDIKeyboard) != DI_OK ||
        m_opDeviceKeyboard->SetCooperativeLevel(window, exclusiveKeyboard ? kKeyboardExclusive
                                                                          : kKeyboardNonExclusive) != DI_OK ||
        !SetBufferSize(m_opDeviceKeyboard, kEventCount))
        return false;
    if (m_opDeviceMouse->SetDataFormat(&c_dfDIMouse) != DI_OK || !SetBufferSize(m_opDeviceMouse, kEventCount) ||
        m_opDeviceMouse->SetCooperativeLevel(window, exclusiveMouse ? kMouseExclusive : kMouseNonExclusive) !=
            DI_OK)
        return false;
    m_bKeyboardExclusive = exclusiveKeyboard ? 1 : 0;
    m_bMouseExclusive = exclusiveMouse ? 1 : 0;
    if (!m_arStatusBuffer)
    {
        VESK_MARK_ALLOCATION_SITE("InputServer::Initialize");
        // Zeroed, so no code reads as held before the first event.
        m_arStatusBuffer = new uint8_t[INPUT_STATUS_BUFFER_SIZE]();
    }
    m_CursorRect = {0, 0, window::GetSystemMetrics(window::SM_CXSCREEN),
                    window::GetSystemMetrics(window::SM_CYSCREEN)};
    m_hWnd = window;
    m_bKeyboardEnabled = m_bMouseEnabled = 1;
    m_bKeyboardAcquired = m_bMouseAcquired = 1;
    // A device that cannot be acquired now (the window is in the background) is acquired again
    // by a later read.
    AcquireMouse();
    AcquireKeyboard();
    VESK_MARK_ALLOCATION_SITE("InputServer::Initialize");
    m_arMouseDataBuffer = new uint8_t[kEventBufferBytes]();
    VESK_MARK_ALLOCATION_SITE("InputServer::Initialize");
    m_arKeyDataBuffer = new uint8_t[kEventBufferBytes]();
    return true;
}

int32_t InputServer::AcquireKeyboard()
{
    return Acquire(m_opDeviceKeyboard, m_bKeyboardAcquired);
}

int32_t InputServer::AcquireMouse()
{
    return Acquire(m_opDeviceMouse, m_bMouseAcquired);
}

void InputServer::Update(float)
{
    if (m_bMouseEnabled)
        GetMouseData();
    if (m_bKeyboardEnabled)
        GetKeyboardData();
    if (!m_arStatusBuffer)
        return; // not initialised: nothing to evaluate
    // List order is priority: a code consumed by one control is already 0 for the controls after
    // it. Disabled controls are passed over, so they consume nothing and their bindings keep their
    // last state.
    for (InputControl* control : m_ControlList)
        if (control->m_bEnabled)
            control->Evaluate(m_arStatusBuffer);
    // Read after the controls, so a button that one of them consumed counts as not pressed here.
    const uint8_t button0 = m_arStatusBuffer[DIK_MOUSEBUTT0] == 1;
    const uint8_t button1 = m_arStatusBuffer[DIK_MOUSEBUTT1] == 1;
    // The comparison needs the previous frame's button states, so it comes before they are
    // overwritten.
    m_bMouseButton0Changed = button0 != m_bMouseButton0;
    m_bMouseButton1Changed = button1 != m_bMouseButton1;
    m_bMouseButton0 = button0;
    m_bMouseButton1 = button1;
}

int32_t InputServer::GetMouseData()
{
    // Movement and wheel hold for one read. They are cleared ahead of every return, so a disabled
    // or failing mouse reports no movement instead of repeating the last one.
    m_MouseX = m_MouseY = 0.0f;
    m_MouseWheel = 0;
    if (!m_bMouseEnabled || !m_opDeviceMouse)
        return 0;
    ReadMarks marks;
    // Done before the device is read and whatever the read returns, so a latched release takes
    // effect even while the mouse cannot be acquired.
    if (m_arStatusBuffer)
        ApplyLatches(m_arStatusBuffer, m_Latched, marks, DIK_MOUSEBUTT0, DIK_MOUSEBUTT0 + 4);
    uint32_t count = 0;
    const int32_t read = ReadDevice(*this,
                                    {m_opDeviceMouse, m_arMouseDataBuffer, m_bMouseAcquired, m_nMouseFailures,
                                     &InputServer::AcquireMouse, "Can't acquire mouse. Continue?",
                                     "InputServer::GetMouseData() -> Can't acquire device"},
                                    count);
    if (read >= 0)
        return read;
    VESK_ASSERT(m_arStatusBuffer);
    const auto* records = reinterpret_cast<const DIDEVICEOBJECTDATA*>(m_arMouseDataBuffer);
    for (uint32_t i = 0; i < count; ++i)
    {
        const DIDEVICEOBJECTDATA& r = records[i];
        const int32_t value = int32_t(r.dwData);
        switch (r.dwOfs)
        {
        case DIMOFS_X:
            // Events carry relative movement and add up over the read: 3 and -1 at a sensitivity
            // of 2 give 4.
            m_MouseX += float(value) * m_MouseSensitivity;
            break;
        case DIMOFS_Y:
            m_MouseY += float(value) * m_MouseSensitivity;
            break;
        case DIMOFS_Z:
            // One wheel notch is 120, so an event of 240 adds 2 and one of -120 takes 1 away.
            m_MouseWheel += value / 120;
            break;
        case DIMOFS_BUTTON0:
        case DIMOFS_BUTTON1:
        case DIMOFS_BUTTON2:
        case DIMOFS_BUTTON3:
            // Button offsets follow one another, so the third button lands on DIK_MOUSEBUTT0 + 2.
            // The high bit of the data is set for down and clear for up.
            ApplyKeyEvent(m_arStatusBuffer, m_Latched, marks, DIK_MOUSEBUTT0 + (r.dwOfs - DIMOFS_BUTTON0),
                          (r.dwData & 0x80) != 0);
            break;
        default:
            break;
        }
    }
    if (m_MouseX != 0.0f || m_MouseY != 0.0f)
    {
        // The cursor follows the system cursor, only when the mouse moved.
        window::POINT p = {m_CursorX, m_CursorY};
        // If either call fails, the cursor keeps its previous position and is merely held to the
        // rectangle below.
        if (window::GetCursorPos(&p) && window::ScreenToClient(m_hWnd, &p))
        {
            m_CursorX = p.x;
            m_CursorY = p.y;
        }
        if (m_CursorX < m_CursorRect.left)
            m_CursorX = m_CursorRect.left;
        if (m_CursorY < m_CursorRect.top)
            m_CursorY = m_CursorRect.top;
        if (m_CursorX > m_CursorRect.right)
            m_CursorX = m_CursorRect.right;
        if (m_CursorY > m_CursorRect.bottom)
            m_CursorY = m_CursorRect.bottom;
    }
    return 1;
}

int32_t InputServer::GetKeyboardData()
{
    if (!m_bKeyboardEnabled || !m_opDeviceKeyboard)
        return 0;
    ReadMarks marks;
    // The range matches the mask applied to the event offsets below, which yields codes 0 to 255.
    if (m_arStatusBuffer)
        ApplyLatches(m_arStatusBuffer, m_Latched, marks, 0, 256);
    uint32_t count = 0;
    const int32_t read = ReadDevice(*this,
                                    {m_opDeviceKeyboard, m_arKeyDataBuffer, m_bKeyboardAcquired, m_nKeyboardFailures,
                                     &InputServer::AcquireKeyboard, "Can't acquire keyboard. Continue?",
                                     "InputServer::GetKeyboardData() -> Can't acquire device"},
                                    count);
    if (read >= 0)
        return read;
    VESK_ASSERT(m_arStatusBuffer);
    const auto* records = reinterpret_cast<const DIDEVICEOBJECTDATA*>(m_arKeyDataBuffer);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t code = records[i].dwOfs & 0xFF;
        // Only new presses enter the queue; releases change the status buffer and the latches
        // alone.
        if (ApplyKeyEvent(m_arStatusBuffer, m_Latched, marks, code, (records[i].dwData & 0x80) != 0))
            PushQueue(m_KeyQueue, m_nNumKeys, uint16_t(code));
    }
    return 1;
}

void InputServer::ResetState()
{
    // The latches have to go with the buffer, or the next read would still carry out a press or
    // release from before the reset.
    std::memset(m_Latched, 0, sizeof(m_Latched));
    if (m_arStatusBuffer)
        std::memset(m_arStatusBuffer, 0, INPUT_STATUS_BUFFER_SIZE);
    EndFrame();
    // Runs after the buffer is cleared, so bindings of enabled controls take up the released state
    // without an edge or a callback.
    if (m_arStatusBuffer)
        for (InputControl* control : m_ControlList)
            if (control->m_bEnabled)
                control->Reset(m_arStatusBuffer);
    m_bMouseButton0Changed = m_bMouseButton1Changed = 0;
    m_bMouseButton0 = m_arStatusBuffer && m_arStatusBuffer[DIK_MOUSEBUTT0] == 1;
    m_bMouseButton1 = m_arStatusBuffer && m_arStatusBuffer[DIK_MOUSEBUTT1] == 1;
}

// Unlike ResetState, this leaves the bindings and the queues alone. A binding that was active
// still holds state 1, so the next evaluation sees its release as a change and may call its
// callback.
void InputServer::ClearStatus()
{
    VESK_ASSERT(m_arStatusBuffer);
    std::memset(m_Latched, 0, sizeof(m_Latched));
    if (m_arStatusBuffer)
        std::memset(m_arStatusBuffer, 0, INPUT_STATUS_BUFFER_SIZE);
    m_bMouseButton0 = m_bMouseButton1 = 0;
    m_bMouseButton0Changed = m_bMouseButton1Changed = 0;
}

void InputServer::SetCursorPosition(int32_t x, int32_t y, bool moveSystemCursor)
{
    // Placing the cursor is not mouse movement, so what the last read gathered is dropped.
    m_MouseX = m_MouseY = 0.0f;
    if (x < m_CursorRect.left)
        x = m_CursorRect.left;
    if (y < m_CursorRect.top)
        y = m_CursorRect.top;
    if (x > m_CursorRect.right)
        x = m_CursorRect.right;
    if (y > m_CursorRect.bottom)
        y = m_CursorRect.bottom;
    m_CursorX = x;
    m_CursorY = y;
    if (moveSystemCursor)
    {
        window::POINT p = {x, y};
        // The stored position is relative to the window's client area, while SetCursorPos takes
        // screen coordinates. The point was limited first, so both cursors end at the same place.
        window::ClientToScreen(m_hWnd, &p);
        window::SetCursorPos(p.x, p.y);
    }
}

// Windows keeps a display counter, and the cursor shows while it is 0 or more. One call moves it
// by one, so the loops go on until the sign is right: from 2, hiding gets 1, 0 and -1 and stops.
void InputServer::ShowMouseCursor(bool show)
{
    if (show)
        while (window::ShowCursor(true) < 0)
        {
        }
    else
        while (window::ShowCursor(false) >= 0)
        {
        }
}

uint16_t InputServer::GetKeyCode(const char* name) const
{
    VESK_ASSERT_TEXT(name != nullptr, "k");
    if (!name)
        return 0;
    // faststricmp is true on a match, unlike the C library comparisons, which return 0. A result
    // of 0 from this method means that the name is null or not in the table.
    for (const KeyName& k : kKeyNames)
        if (faststricmp(k.name, name))
            return k.code;
    return 0;
}

// Takes a name from one of three sources: the set or numbered mouse button names, the digit row,
// or the system's name for the key. It returns false without a buffer, without a keyboard device,
// or when the system knows no name.
bool InputServer::GetKeyName(int32_t code, char* szStr, size_t size) const
{
    VESK_ASSERT(szStr);
    if (!szStr || size == 0 || !m_opDeviceKeyboard)
        return false;
    if (code > int32_t(INPUT_NO_KEY))
    {
        // Names exist for four buttons. Higher codes, and buttons whose name is null, get a number
        // that is 1 for the code right after INPUT_NO_KEY.
        const char* stored = code <= DIK_MOUSEBUTT0 + 3 ? m_MouseButtonNames[code - DIK_MOUSEBUTT0] : nullptr;
        if (stored)
            SafeStrCopy(szStr, stored, size);
        else
            std::snprintf(szStr, size, "Mouse button %d", code - int32_t(INPUT_NO_KEY));
        return true;
    }
    if (code >= DIK_1 && code <= DIK_0)
    {
        // The digit codes run from 1 to 9 with 0 last, so DIK_0 - DIK_1 is 9 and picks the final
        // character.
        const char digit[2] = {"1234567890"[code - DIK_1], '\0'};
        SafeStrCopy(szStr, digit, size);
        return true;
    }
    DIDEVICEOBJECTINSTANCEA object = {};
    // DirectInput checks this size to recognise the structure, so it must be filled in before the
    // call.
    object.dwSize = sizeof(object);
    const HRESULT hr = m_opDeviceKeyboard->GetObjectInfo(&object, uint32_t(code), DIPH_BYOFFSET);
    if (hr != DI_OK)
    {
        LogWarning("WARNING: Failed m_opDeviceKeyboard->GetObjectInfo() -> 0x%X", uint32_t(hr));
        return false;
    }
    // GetKeyNameText expects the scan code in bits 16 to 23 and the extended-key flag in bit 24,
    // while a DIK code carries that flag in bit 7. DIK_UP, 0xC8, splits into 0x48 and the flag and
    // becomes 0x1480000.
    const int32_t parameter = int32_t(((uint32_t(code) & 0x7F) << 16) | ((uint32_t(code) & 0x80) << 17));
    char name[260];
    // A return of 0 means no name was written; the call is tried a second time before giving up.
    if (GetKeyNameTextA(parameter, name, sizeof(name)) == 0 && GetKeyNameTextA(parameter, name, sizeof(name)) == 0)
    {
        LogWarning("WARNING: Failed GetKeyNameText() -> 0x%X", input::GetLastError());
        return false;
    }
    SafeStrCopy(szStr, name, size);
    return true;
}

// Keeps the pointer and makes no copy, so the text must live as long as GetKeyName may use it.
// Null brings the numbered name back.
void InputServer::SetMouseButtonName(int32_t i, const char* text)
{
    VESK_ASSERT(i >= 0 && i < 4);
    if (i >= 0 && i < 4)
        m_MouseButtonNames[i] = text;
}

// The new control starts enabled and belongs to the server, which deletes it in DeleteCtrl or in
// its destructor. Names are not checked for duplicates; a search returns the first match in list
// order.
InputControl* InputServer::NewCtrl(const char* name, uint32_t group)
{
    VESK_ASSERT(name);
    VESK_MARK_ALLOCATION_SITE("InputServer::NewCtrl");
    auto* control = new InputControl(name, this, group);
    m_ControlList.Add(control);
    control->m_bEnabled = 1;
    return control;
}

// Pointers to the control that were handed out by NewCtrl or FindCtrl end here. An unknown name
// changes nothing.
void InputServer::DeleteCtrl(const char* name)
{
    VESK_ASSERT(name);
    if (InputControl* control = FindCtrl(name))
    {
        m_ControlList.Remove(control);
        delete control;
    }
}

InputControl* InputServer::FindCtrl(const char* name) const
{
    VESK_ASSERT(name);
    if (!name)
        return nullptr;
    for (InputControl* control : m_ControlList)
        if (faststricmp(control->m_Name, name))
            return control;
    return nullptr;
}

// Mode 0 chooses every control. Otherwise bit 1 chooses groups up to and including the level, and
// bit 2 those below it: with level 3, mode 1 reaches groups 0 to 3 and mode 2 groups 0 to 2.
// Controls not chosen keep their state.
void InputServer::SetCtrlState(uint32_t level, uint32_t mode, bool enabled)
{
    for (InputControl* control : m_ControlList)
    {
        const bool chosen = mode == 0 || ((mode & 3) && control->m_Group < level) ||
                            ((mode & 1) && control->m_Group == level);
        if (chosen)
            control->m_bEnabled = enabled ? 1 : 0;
    }
}

// Saves the enabled flags as one bit per list position: with three controls, the first and third
// enabled, the mask is 5. Names are not stored, so controls must not be added, removed or
// reordered between a push and its pop.
void InputServer::PushCtrlState()
{
    if (m_topOfStack >= kStackSize)
    {
        LogError("InputServer::PushCtrlState() -> Stack overflow.");
        return;
    }
    uint32_t mask = 0;
    int32_t i = 0;
    for (InputControl* control : m_ControlList)
    {
        if (i < 32 && control->m_bEnabled)
            mask |= 1u << i;
        ++i;
        VESK_ASSERT(i < 32);
    }
    m_ControlStack[m_topOfStack++] = mask;
}

void InputServer::PopCtrlState()
{
    VESK_ASSERT(m_topOfStack > 0);
    if (m_topOfStack <= 0)
        return;
    const uint32_t mask = m_ControlStack[--m_topOfStack];
    int32_t i = 0;
    for (InputControl* control : m_ControlList)
    {
        // The position is tested first because shifting a 32-bit value by 32 or more is undefined.
        // Controls from position 32 on are disabled.
        control->m_bEnabled = i < 32 && ((mask >> i) & 1) ? 1 : 0;
        ++i;
    }
}

uint16_t InputServer::GetKey(int32_t k) const
{
    VESK_ASSERT(k >= 0 && k < m_nNumKeys);
    // An index outside the queue gives 0 even where the assertion is compiled out.
    return k >= 0 && k < m_nNumKeys && k < kQueueSize ? m_KeyQueue[k] : 0;
}

void InputServer::PushChar(uint16_t code)
{
    // Follows the same rule as the key queue: when full, the oldest character makes room.
    PushQueue(m_CharQueue, m_nNumChars, code);
}

void InputServer::EndFrame()
{
    if (m_nNumKeys > 0)
        --m_nNumKeys;
    if (m_nNumChars > 0)
        --m_nNumChars;
}

} // namespace Vesk
