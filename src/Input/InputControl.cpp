/*
 * Turns the server's status buffer into binding states, edges and callbacks. Evaluate walks the
 * bindings in array order and may also write to the buffer, so a binding that consumes its keys
 * hides them from the bindings after it. Key codes are checked when a binding is added and again
 * at each access to the buffer.
 */
#include "Input/InputControl.h"

#include "Core/BufString.h"
#include "Core/Log.h"
#include "Input/InputServer.h"

namespace Vesk
{

namespace
{

// A key code outside the code space (an application may write any 16-bit value into a binding)
// is never held and never released in the status buffer.
bool Held(const uint8_t* status, uint32_t code)
{
    return code < INPUT_NUM_KEY_CODES && status[code] != 0;
}

void Release(uint8_t* status, uint32_t code)
{
    if (code < INPUT_NUM_KEY_CODES)
        status[code] = 0;
}

uint8_t Active(const _INPUTCONTROL& b, const uint8_t* status)
{
    // A binding that asks for both keys but has 0 as its second stays inactive.
    if (b.flags & INPUTCONTROL_BOTH_KEYS)
        return Held(status, b.k1) && Held(status, b.k2);
    return Held(status, b.k1) || Held(status, b.k2);
}

bool ValidCode(int32_t code)
{
    return code >= 0 && uint32_t(code) < INPUT_NUM_KEY_CODES;
}

} // namespace

InputControl::InputControl(const char* name, InputServer* server, uint32_t group)
    : m_Group(group), m_Server(server), m_Controls(kGrowSize)
{
    SafeStrCopy(m_Name, name ? name : "", sizeof(m_Name));
}

InputControl::~InputControl()
{
    m_Controls.Delete();
}

void InputControl::AddBinding(int32_t command, int32_t k1, int32_t k2, uint32_t flags, void* userData)
{
    if (!ValidCode(k1) || !ValidCode(k2))
    {
        LogWarning("WARNING: InputControl::AddBinding() -> Key code out of range (%d, %d) in control <%s>", k1,
                   k2, m_Name);
        return;
    }
    _INPUTCONTROL binding = {int16_t(command), uint16_t(k1), uint16_t(k2), 0, 0, flags, userData};
    m_Controls.Add(binding);
}

int32_t InputControl::FindBinding(int32_t command) const
{
    // Compares in 16 bits, as the command is stored: one added as 65537 is kept as 1 and is found
    // by either number.
    for (int32_t i = 0; i < m_Controls.Size(); ++i)
        if (m_Controls[i].command == int16_t(command))
            return i;
    return -1;
}

void InputControl::RemoveBinding(int32_t index)
{
    if (index < 0 || index >= m_Controls.Size())
    {
        LogWarning("WARNING: InputControl::RemoveBinding() -> Index %d out of range in control <%s>", index,
                   m_Name);
        return;
    }
    m_Controls.Remove(index);
}

void InputControl::Evaluate(uint8_t* status)
{
    // By index: a callback may add or remove bindings of this control.
    for (int32_t i = 0; i < m_Controls.Size(); ++i)
    {
        _INPUTCONTROL& b = m_Controls[i];
        b.prevState = b.state;
        b.state = Active(b, status);
        if (b.state == b.prevState)
            continue;
        // A consumed key reads 0 until a new press sets it, so a binding that consumes a held key
        // turns released at the next evaluation.
        if (b.flags & INPUTCONTROL_CONSUME)
        {
            Release(status, b.k1);
            Release(status, b.k2);
        }
        // The binding is not used after this call, since the callback may change the array it lies
        // in.
        if ((b.flags & INPUTCONTROL_NOTIFY) && m_Callback)
            m_Callback(this, &b, m_UserData);
    }
}

void InputControl::Reset(const uint8_t* status)
{
    // Both states are written together, so the next evaluation compares against the present keys,
    // and no callback runs here.
    for (_INPUTCONTROL& b : m_Controls)
        b.state = b.prevState = Active(b, status);
}

} // namespace Vesk
