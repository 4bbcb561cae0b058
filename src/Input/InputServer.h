// The input server: the engine's one keyboard and mouse server. Once per frame it reads the
// buffered events of the keyboard and the mouse into one table of held keys and buttons (the
// status buffer, indexed by key code), keeps the cursor, the motion and wheel of the frame and
// short queues of the keys and characters typed, and evaluates the bindings of its input
// controls. Everything else reads its public state through g_sgInputServer. Main thread only.
//
// Key codes: one 16-bit space below 270. 0..255 are the keyboard's scan codes (DIK_* below, bit
// 7 = extended key), 256 is no key, 257..260 are mouse buttons 0..3, 261..269 are accepted in
// bindings but never set.
#pragma once

#include "Core/PointerList.h"
#include "Input/InputControl.h"
#include "Platform/Rect.h"
#include "Platform/input/DirectInput.h"
#include "Platform/input/KeyCodes.h"
#include "Platform/window/Window.h"

#include <cstddef>
#include <cstdint>

namespace Vesk
{

inline constexpr uint16_t INPUT_NO_KEY = 256;
inline constexpr uint16_t DIK_MOUSEBUTT0 = 257;
inline constexpr uint16_t DIK_MOUSEBUTT1 = 258;
inline constexpr uint16_t DIK_MOUSEBUTT2 = 259;
// Mouse button 3 is 260.
inline constexpr uint32_t INPUT_NUM_KEY_CODES = 270; // every key code is below
inline constexpr uint32_t INPUT_STATUS_BUFFER_SIZE = 280;

class InputServer
{
public:
    static constexpr int32_t kQueueSize = 32;
    static constexpr int32_t kStackSize = 32;
    static constexpr uint32_t kEventCount = 64; // buffered events per device and read
    static constexpr uint32_t kEventBufferBytes = kEventCount * sizeof(input::DIDEVICEOBJECTDATA);
    static constexpr int32_t kAcquireQuestionAfter = 255; // failed acquires before the question

    InputServer();
    virtual ~InputServer();
    InputServer(const InputServer&) = delete;
    InputServer& operator=(const InputServer&) = delete;

    // Makes the keyboard and the mouse for the window (exclusive or not) and acquires them.
    // False when a device cannot be made or set up, or when the server was initialised already.
    bool Initialize(input::HINSTANCE instance, window::HWND window, bool exclusiveKeyboard,
                    bool exclusiveMouse);

    // The frame's read: the mouse, the keyboard, then every enabled control's bindings in list
    // order, then the mouse-button flags. The time step is not used.
    void Update(float dt);
    // 1 when the device was read (or there was nothing to read), 0 when it could not be.
    int32_t GetMouseData();
    int32_t GetKeyboardData();
    // One attempt: 1 when the device is acquired, 0 when it failed or does not exist.
    int32_t AcquireKeyboard();
    int32_t AcquireMouse();

    // Every key and binding reads released, with no edge and no notification.
    void ResetState();
    // Zeroes the status buffer and the four mouse-button bytes.
    void ClearStatus();

    // Sets the cursor, clamped to the cursor rectangle, and zeroes the frame's motion; with
    // moveSystemCursor the system cursor goes there too.
    void SetCursorPosition(int32_t x, int32_t y, bool moveSystemCursor);
    void ShowMouseCursor(bool show);

    // The key code of a name of the key-name table (ignoring case), 0 when there is none.
    uint16_t GetKeyCode(const char* name) const;
    // The display name of a key code, at most size - 1 characters; false when there is none.
    bool GetKeyName(int32_t code, char* szStr, size_t size) const;
    // The name shown for mouse button i (0..3); the text is the caller's and must stay alive.
    void SetMouseButtonName(int32_t i, const char* text);

    // Controls: made enabled at the end of the list, found and deleted by name (ignoring case).
    InputControl* NewCtrl(const char* name, uint32_t group);
    void DeleteCtrl(const char* name);
    InputControl* FindCtrl(const char* name) const;
    // Enables or disables the controls chosen by group against level: mode 0 every control; else
    // bit 0 or 1 chooses groups below level and bit 0 also the groups equal to it.
    void SetCtrlState(uint32_t level, uint32_t mode, bool enabled);
    // Saves and restores which controls are enabled (a stack of 32).
    void PushCtrlState();
    void PopCtrlState();

    // Key queue entry k (the newest is m_nNumKeys - 1).
    uint16_t GetKey(int32_t k) const;
    void PushChar(uint16_t code);
    // Lowers both queue counts by one (the application calls it at the end of every frame).
    void EndFrame();

    window::HWND m_hWnd = nullptr;
    input::IDirectInput8* m_opDirectInput = nullptr;
    input::IDirectInputDevice8* m_opDeviceKeyboard = nullptr;
    input::IDirectInputDevice8* m_opDeviceMouse = nullptr;
    uint8_t* m_arStatusBuffer = nullptr; // INPUT_STATUS_BUFFER_SIZE bytes: 1 = held
    int32_t m_bMouseExclusive = 0;
    int32_t m_bMouseAcquired = 0;
    int32_t m_bKeyboardAcquired = 0;
    int32_t m_bKeyboardEnabled = 0;
    int32_t m_bMouseEnabled = 0;
    RECT m_CursorRect = {0, 0, 0, 0}; // client pixels
    int32_t m_nKeyboardFailures = 0;
    int32_t m_nMouseFailures = 0;
    int32_t m_bKeyboardExclusive = 0;
    int32_t m_CursorX = 0, m_CursorY = 0; // client coordinates
    float m_MouseX = 0.0f, m_MouseY = 0.0f; // the frame's motion: counts times sensitivity
    int32_t m_MouseWheel = 0;               // the frame's wheel steps (a delta of 120 each)
    float m_MouseSensitivity = 1.0f;
    uint8_t m_bTextCapture = 0; // set by the console while it takes typed text
    uint8_t* m_arMouseDataBuffer = nullptr;
    uint8_t* m_arKeyDataBuffer = nullptr;
    uint32_t m_ControlStack[kStackSize] = {};
    int32_t m_topOfStack = 0;
    uint16_t m_KeyQueue[kQueueSize] = {};
    uint16_t m_CharQueue[kQueueSize] = {};
    int32_t m_nNumKeys = 0;
    int32_t m_nNumChars = 0;
    uint8_t m_bMouseButton0 = 0, m_bMouseButton1 = 0;
    uint8_t m_bMouseButton0Changed = 0, m_bMouseButton1Changed = 0;

private:
    PointerList<InputControl> m_ControlList;
    const char* m_MouseButtonNames[4] = {};
    // What the last read of a device left for its next read: a key or button that went down and
    // up again between two reads stays held for the read that found both events and is released
    // at the start of the next read; one that was let go and went down again is released for that
    // read and pressed at the next. The buffer is evaluated once a frame, and neither a press nor a
    // release shorter than a frame may be lost.
    uint8_t m_Latched[INPUT_NUM_KEY_CODES] = {};
};

// The server, set while one exists.
extern InputServer* g_sgInputServer;

} // namespace Vesk
