// Input controls: named sets of key bindings that the input server creates, owns, enables and
// evaluates once per frame. A binding ties an owner's command number to one or two key codes;
// it keeps its state and the state before the last evaluation (pressed this frame = state 1 and
// previous 0; released this frame = state 0 and previous 1), can take its keys away from every
// binding and reader after it, and can call the control's change callback.
#pragma once

#include "Core/Array.h"
#include "Core/ListClass.h"

#include <cstdint>

namespace Vesk
{

class InputServer;
class InputControl;

// Binding flags. Other bits have no effect.
inline constexpr uint32_t INPUTCONTROL_BOTH_KEYS = 2; // both keys must be held (else either)
inline constexpr uint32_t INPUTCONTROL_CONSUME = 4;   // a change releases both keys in the status buffer
inline constexpr uint32_t INPUTCONTROL_NOTIFY = 8;    // a change calls the control's callback

// One binding.
struct _INPUTCONTROL
{
    int16_t command;
    uint16_t k1;
    uint16_t k2; // 0 serves as no second key: code 0 is never held
    uint8_t state;
    uint8_t prevState;
    uint32_t flags;
    void* userData; // the owner's; never touched by the input code
};

using InputControlCallback = void (*)(InputControl* control, _INPUTCONTROL* binding, void* userData);

class InputControl : public ListStruct
{
public:
    static constexpr int32_t kNameSize = 32;
    static constexpr int32_t kGrowSize = 8;

    InputControl(const char* name, InputServer* server, uint32_t group);
    ~InputControl();
    InputControl(const InputControl&) = delete;
    InputControl& operator=(const InputControl&) = delete;

    // Appends a binding (state and previous state 0); duplicates are allowed. A key code outside
    // the server's code space (below 270) is refused with a warning and nothing is added.
    void AddBinding(int32_t command, int32_t k1, int32_t k2, uint32_t flags, void* userData);
    // The index of the first binding whose command equals the 16-bit value, or -1.
    int32_t FindBinding(int32_t command) const;
    // Removes the binding keeping the order of the rest; an index outside the array changes
    // nothing (a warning says so).
    void RemoveBinding(int32_t index);

    void SetCallback(InputControlCallback callback, void* userData)
    {
        m_Callback = callback;
        m_UserData = userData;
    }

    // The server's per-frame evaluation of an enabled control over its status buffer, and the
    // reset that makes every binding read released with no edge.
    void Evaluate(uint8_t* status);
    void Reset(const uint8_t* status);

    uint32_t m_Group;
    uint8_t m_bEnabled = 0;
    InputControlCallback m_Callback = nullptr;
    void* m_UserData = nullptr;
    char m_Name[kNameSize];
    InputServer* m_Server;
    Array<_INPUTCONTROL> m_Controls;
};

} // namespace Vesk
