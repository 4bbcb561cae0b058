/*
 * Emulates keyboard and mouse devices behind the DirectInput 8 interfaces, with events posted by
 * the program instead of read from hardware. An application creates a device, sets its format,
 * level and buffer size, acquires it and then drains its queue with GetDeviceData. On the other
 * side the Post functions hand each event to every existing device of that kind, which queues it
 * only while acquired and buffered. Both sides meet in one hub, whose single lock guards the
 * device list, the state of each device, the foreground flag and the failures that the script
 * functions arrange.
 */
#include "Platform/input/DirectInput.h"

#include "Platform/input/InputSource.h"
#include "Platform/input/KeyTable.h"
#include "Platform/input/PadBackEnd.h"
#include "Platform/os/Os.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace Vesk::input
{

// This layer's own identifiers.
const GUID IID_IDirectInput8A = {0x5645534Bu, 0x4449, 0x0008, {0x80, 0, 0, 0, 0, 0, 0, 1}};
const GUID GUID_SysKeyboard = {0x5645534Bu, 0x4449, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 2}};
const GUID GUID_SysMouse = {0x5645534Bu, 0x4449, 0x0002, {0x80, 0, 0, 0, 0, 0, 0, 3}};

// Compares by value, so a caller's own copy of an identifier matches as well as the constants
// above.
bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

namespace
{

const GUID kGuidKey = {0x5645534Bu, 0x4449, 0x0010, {0x80, 0, 0, 0, 0, 0, 0, 4}};
const GUID kGuidXAxis = {0x5645534Bu, 0x4449, 0x0011, {0x80, 0, 0, 0, 0, 0, 0, 5}};
const GUID kGuidYAxis = {0x5645534Bu, 0x4449, 0x0012, {0x80, 0, 0, 0, 0, 0, 0, 6}};
const GUID kGuidZAxis = {0x5645534Bu, 0x4449, 0x0013, {0x80, 0, 0, 0, 0, 0, 0, 7}};

// Object types of the data formats: a relative axis or a button, with the instance number above.
constexpr uint32_t kRelativeAxis = 0x1;
constexpr uint32_t kButton = 0xC;
// The instance sits above the low byte that holds the type, so button 2 is 0x20C.
constexpr uint32_t Instance(uint32_t n)
{
    return n << 8;
}

// An object's offset is its scan code, which lets PostKey use the code directly as the event
// offset and GetObjectInfo look a key up by offset.
constexpr std::array<DIOBJECTDATAFORMAT, 256> KeyboardObjects()
{
    std::array<DIOBJECTDATAFORMAT, 256> objects{};
    for (uint32_t i = 0; i < 256; ++i)
        objects[i] = {&kGuidKey, i, kButton | Instance(i), 0};
    return objects;
}
const std::array<DIOBJECTDATAFORMAT, 256> kKeyboardObjects = KeyboardObjects();
// The order is shared with the name table in GetObjectInfo, which is indexed by position here, so
// the two must change together. Buttons carry no GUID; GetObjectInfo reports kGuidKey for them.
const DIOBJECTDATAFORMAT kMouseObjects[7] = {
    {&kGuidXAxis, DIMOFS_X, kRelativeAxis | Instance(0), 0},
    {&kGuidYAxis, DIMOFS_Y, kRelativeAxis | Instance(1), 0},
    {&kGuidZAxis, DIMOFS_Z, kRelativeAxis | Instance(2), 0},
    {nullptr, DIMOFS_BUTTON0, kButton | Instance(0), 0},
    {nullptr, DIMOFS_BUTTON1, kButton | Instance(1), 0},
    {nullptr, DIMOFS_BUTTON2, kButton | Instance(2), 0},
    {nullptr, DIMOFS_BUTTON3, kButton | Instance(3), 0},
};

} // namespace

const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 256, 256,
                                     kKeyboardObjects.data()};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 16, 7,
                                  kMouseObjects};

namespace
{

class Device;

// What every device shares: the devices that exist, the foreground state, the sequence of events
// and the scripted failures. One lock: the pump and a test's script may run on other threads.
struct Hub
{
    std::mutex mutex;
    // Plain pointers that own nothing. A device adds itself when constructed and is taken out by
    // its last Release, both under the lock, so a loop that holds the lock meets live devices
    // only.
    std::vector<Device*> devices;
    bool foreground = true;
    uint32_t sequence = 0;
    uint32_t acquireFailures[2] = {};
    // One slot for each kind, found through KindIndex. Zero is DI_OK and means that no failure is
    // waiting.
    HRESULT readFailure[2] = {};
    uint32_t keyNameFailures = 0;
    uint32_t keyNameError = 0;
};

Hub& H()
{
    static Hub hub;
    return hub;
}

// Each thread sees the error of its own last failed call. A successful call leaves the value as it
// was.
thread_local uint32_t t_LastError = 0;

int KindIndex(DeviceKind kind)
{
    return kind == DeviceKind::Keyboard ? 0 : 1;
}

// A device is free, acquired or lost. Acquire moves it to acquired with an empty queue, Unacquire
// back to free, and Lose to lost, which the next read reports once before the device counts as
// simply not acquired. The setters refuse to change an acquired device, so format, level and
// buffer size hold still while events arrive.
class Device final : public IDirectInputDevice8
{
public:
    explicit Device(DeviceKind kind) : m_Kind(kind)
    {
        Hub& h = H();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.devices.push_back(this);
    }

    uint32_t AddRef() override
    {
        std::lock_guard<std::mutex> lock(H().mutex);
        return ++m_Refs;
    }

    // The count falls and the device leaves the list under one lock, so no poster can reach it
    // between the two. The result is kept in a local because the object may be gone by the time it
    // is returned.
    uint32_t Release() override
    {
        Hub& h = H();
        uint32_t left;
        {
            std::lock_guard<std::mutex> lock(h.mutex);
            left = --m_Refs;
            if (left == 0)
                h.devices.erase(std::remove(h.devices.begin(), h.devices.end(), this), h.devices.end());
        }
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override
    {
        std::lock_guard<std::mutex> lock(H().mutex);
        if (m_Acquired)
            return DIERR_ACQUIRED;
        const DIDATAFORMAT& own = m_Kind == DeviceKind::Keyboard ? c_dfDIKeyboard : c_dfDIMouse;
        // Only the sizes, the object count and the presence of an object list are checked against
        // the device's own format. The list itself is not read, and events always use this layer's
        // offsets.
        if (!format || format->dwSize != own.dwSize || format->dwObjSize != own.dwObjSize ||
            format->dwDataSize != own.dwDataSize || format->dwNumObjs != own.dwNumObjs || !format->rgodf)
            return DIERR_INVALIDPARAM;
        m_HasFormat = true;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, uint32_t flags) override
    {
        // The window is looked up before the hub is locked, so this layer does not hold its lock
        // while calling into the window layer.
        const bool known = window::GetWindowState(window).known;
        std::lock_guard<std::mutex> lock(H().mutex);
        if (m_Acquired)
            return DIERR_ACQUIRED;
        const uint32_t access = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const uint32_t focus = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        // Exactly one flag of each pair must be set. Neither or both leaves a value equal to
        // neither flag and is refused, and the earlier level stays in force.
        if (!known || (access != DISCL_EXCLUSIVE && access != DISCL_NONEXCLUSIVE) ||
            (focus != DISCL_FOREGROUND && focus != DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        m_Level = flags;
        return DI_OK;
    }

    HRESULT SetProperty(uint32_t property, const DIPROPHEADER* header) override
    {
        std::lock_guard<std::mutex> lock(H().mutex);
        if (m_Acquired)
            return DIERR_ACQUIRED;
        if (property != DIPROP_BUFFERSIZE || !header || header->dwSize != sizeof(DIPROPDWORD) ||
            header->dwHeaderSize != sizeof(DIPROPHEADER) || header->dwHow != DIPH_DEVICE || header->dwObj != 0)
            return DIERR_INVALIDPARAM;
        // The cast relies on the size check above, which has established that the header begins a
        // whole DIPROPDWORD. The value is a number of events; 0 turns buffering off.
        m_BufferSize = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        return DI_OK;
    }

    HRESULT Acquire() override
    {
        Hub& h = H();
        std::lock_guard<std::mutex> lock(h.mutex);
        if (!m_HasFormat)
            return DIERR_INVALIDPARAM;
        if (m_Acquired)
            return DI_OK;
        // The count belongs to the kind, not to one device. After FailAcquire with 2, two attempts
        // are refused and the third goes on to the foreground check. A device already acquired
        // returned above, so it does not use up a failure.
        uint32_t& failures = h.acquireFailures[KindIndex(m_Kind)];
        if (failures > 0)
        {
            --failures;
            return DIERR_OTHERAPPHASPRIO;
        }
        if ((m_Level & DISCL_FOREGROUND) && !h.foreground)
            return DIERR_OTHERAPPHASPRIO;
        m_Acquired = true;
        // A new acquisition starts clean: the loss no longer needs reporting, and neither old
        // events nor an old overflow reach the next read.
        m_Lost = false;
        m_Overflow = false;
        m_Events.clear();
        return DI_OK;
    }

    HRESULT Unacquire() override
    {
        std::lock_guard<std::mutex> lock(H().mutex);
        m_Acquired = false;
        // Giving the device up also drops an unreported loss, so the next read says not acquired
        // instead of input lost.
        m_Lost = false;
        m_Events.clear();
        return DI_OK;
    }

    HRESULT GetDeviceData(uint32_t objectSize, DIDEVICEOBJECTDATA* records, uint32_t* inOut,
                          uint32_t flags) override
    {
        Hub& h = H();
        std::lock_guard<std::mutex> lock(h.mutex);
        if (objectSize != sizeof(DIDEVICEOBJECTDATA) || !records || !inOut)
            return DIERR_INVALIDPARAM;
        // A scripted failure comes before the state checks and is used up by the first read from
        // any device of the kind, acquired or not. It touches no queued events, so the read after
        // it can still return them.
        HRESULT& failure = h.readFailure[KindIndex(m_Kind)];
        if (failure != DI_OK)
        {
            const HRESULT result = failure;
            failure = DI_OK;
            *inOut = 0;
            return result;
        }
        if (!m_Acquired)
        {
            *inOut = 0;
            // The loss is told once; further reads give DIERR_NOTACQUIRED until the application
            // acquires again.
            if (m_Lost)
            {
                m_Lost = false;
                return DIERR_INPUTLOST;
            }
            return DIERR_NOTACQUIRED;
        }
        if (m_BufferSize == 0)
        {
            *inOut = 0;
            return DIERR_NOTBUFFERED;
        }
        // The count goes in as the room in records and comes out as the number copied: room for 10
        // with 3 queued gives 3, and room for 2 gives the oldest 2 and leaves one.
        const uint32_t n = uint32_t(std::min<size_t>(*inOut, m_Events.size()));
        std::copy(m_Events.begin(), m_Events.begin() + n, records);
        *inOut = n;
        const HRESULT result = m_Overflow ? DI_BUFFEROVERFLOW : DI_OK;
        // A peek leaves both the events and the overflow mark, so the next read reports the same
        // again. Any other read clears the mark, even if events remain.
        if (!(flags & DIGDD_PEEK))
        {
            m_Events.erase(m_Events.begin(), m_Events.begin() + n);
            m_Overflow = false;
        }
        return result;
    }

    HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEA* instance, uint32_t object, uint32_t how) override
    {
        if (!instance || instance->dwSize != sizeof(DIDEVICEOBJECTINSTANCEA) || how != DIPH_BYOFFSET)
            return DIERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(H().mutex);
        if (!m_HasFormat)
            return DIERR_OBJECTNOTFOUND;
        const GUID* type = nullptr;
        uint32_t kind = kButton;
        const char* name = nullptr;
        if (m_Kind == DeviceKind::Keyboard)
        {
            // The offset of a key is its scan code. Codes without an entry in the key table are
            // not found, although the data format has an object for all 256.
            const KeyInfo* key = object < 256 ? FindKeyByCode(object) : nullptr;
            if (!key)
                return DIERR_OBJECTNOTFOUND;
            type = &kGuidKey;
            name = key->name;
        }
        else
        {
            static const char* const kNames[7] = {"X-axis", "Y-axis", "Wheel", "Button 0",
                                                  "Button 1", "Button 2", "Button 3"};
            const auto* found = std::find_if(std::begin(kMouseObjects), std::end(kMouseObjects),
                                             [&](const DIOBJECTDATAFORMAT& o) { return o.dwOfs == object; });
            if (found == std::end(kMouseObjects))
                return DIERR_OBJECTNOTFOUND;
            type = found->pguid ? found->pguid : &kGuidKey;
            kind = found->dwType;
            name = kNames[found - std::begin(kMouseObjects)];
        }
        // Clears everything but the size the caller filled in. The zeros also end the name,
        // because strncpy below copies at most one character less than the array holds and adds no
        // terminator to a name that fills it.
        std::memset(reinterpret_cast<char*>(instance) + sizeof(instance->dwSize), 0,
                    sizeof(*instance) - sizeof(instance->dwSize));
        instance->guidType = *type;
        instance->dwOfs = object;
        instance->dwType = m_Kind == DeviceKind::Keyboard ? kButton | Instance(object) : kind;
        std::strncpy(instance->tszName, name, sizeof(instance->tszName) - 1);
        return DI_OK;
    }

    // Called with the hub locked.
    void Post(DeviceKind kind, uint32_t offset, uint32_t data, uint32_t time, uint32_t sequence)
    {
        // Every device is offered every event, so the kind is sorted out here. What happens while
        // a device is not acquired or has no buffer is dropped, not kept for later.
        if (kind != m_Kind || !m_Acquired || m_BufferSize == 0)
            return;
        if (m_Events.size() >= m_BufferSize)
        {
            m_Overflow = true; // newer events are the ones lost
            return;
        }
        m_Events.push_back({offset, data, time, sequence, 0});
    }

    // Called with the hub locked: the device is taken away from the application.
    void Lose()
    {
        // Only a held device can be lost. One that was never acquired goes on reporting not
        // acquired, and a second loss changes nothing.
        if (!m_Acquired)
            return;
        m_Acquired = false;
        m_Lost = true;
        m_Events.clear();
    }

    DeviceKind Kind() const { return m_Kind; }
    bool IsForeground() const { return (m_Level & DISCL_FOREGROUND) != 0; }

private:
    // Private, so that Release is the only way to destroy a device and none can live on the stack,
    // where the hub would be left with its pointer.
    ~Device() override = default;

    DeviceKind m_Kind;
    uint32_t m_Refs = 1;
    bool m_HasFormat = false;
    uint32_t m_Level = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND; // until a level is set
    // With 0 a device can still be acquired, but Post queues nothing and GetDeviceData answers
    // DIERR_NOTBUFFERED.
    uint32_t m_BufferSize = 0;
    bool m_Acquired = false;
    bool m_Lost = false;
    bool m_Overflow = false;
    std::deque<DIDEVICEOBJECTDATA> m_Events;
};

// Devices keep no pointer back to the object that made them, so they go on working after its last
// Release.
class DirectInput final : public IDirectInput8
{
public:
    uint32_t AddRef() override { return ++m_Refs; }
    uint32_t Release() override
    {
        const uint32_t left = --m_Refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT CreateDevice(const GUID& device, IDirectInputDevice8** out, void* outer) override
    {
        if (!out)
            return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (outer)
            return DIERR_INVALIDPARAM;
        // A new device starts with one reference, which is the caller's to release. On every
        // failure past the null check the out pointer has already been set to null.
        if (device == GUID_SysKeyboard)
            *out = new Device(DeviceKind::Keyboard);
        else if (device == GUID_SysMouse)
            *out = new Device(DeviceKind::Mouse);
        else
            return DIERR_DEVICENOTREG;
        return DI_OK;
    }

private:
    ~DirectInput() override = default;
    uint32_t m_Refs = 1;
};

// One event for every device of the kind.
void PostEvents(DeviceKind kind, std::initializer_list<std::pair<uint32_t, uint32_t>> events)
{
    Hub& h = H();
    const uint32_t time = os::timeGetTime();
    std::lock_guard<std::mutex> lock(h.mutex);
    // One number and one time for the whole call: events posted together carry the same sequence,
    // which is how a reader can tell the two axes of one movement from two movements.
    const uint32_t sequence = ++h.sequence;
    for (Device* d : h.devices)
        for (const auto& [offset, data] : events)
            d->Post(kind, offset, data, time, sequence);
}

} // namespace

HRESULT DirectInput8Create(HINSTANCE, uint32_t version, const GUID& interfaceId, void** out, void* outer)
{
    if (!out)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (version != DIRECTINPUT_VERSION || outer)
        return DIERR_INVALIDPARAM;
    if (!(interfaceId == IID_IDirectInput8A))
        return DIERR_NOINTERFACE;
    *out = static_cast<IDirectInput8*>(new DirectInput);
    return DI_OK;
}

int GetKeyNameTextA(int32_t keyParameter, char* buffer, int size)
{
    if (!buffer || size <= 0)
    {
        t_LastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    {
        Hub& h = H();
        std::lock_guard<std::mutex> lock(h.mutex);
        // The argument check comes first, so a bad call does not use up a scripted failure. The
        // block ends the lock before the key lookup.
        if (h.keyNameFailures > 0)
        {
            --h.keyNameFailures;
            t_LastError = h.keyNameError;
            return 0;
        }
    }
    const uint32_t p = uint32_t(keyParameter);
    // The parameter is laid out as in a key message: the scan code from bit 16 and the extended
    // flag in bit 24, which becomes the code's top bit. 0x011D0000 gives 0x1D | 0x80 = 0x9D.
    const uint32_t code = ((p >> 16) & 0x7F) | (((p >> 24) & 1) << 7);
    const KeyInfo* key = FindKeyByCode(code);
    if (!key)
    {
        t_LastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    // A name that is too long is cut to leave room for the terminator: a size of 5 gives at most
    // four characters. The returned length leaves the terminator out.
    const size_t n = std::min(std::strlen(key->name), size_t(size - 1));
    std::memcpy(buffer, key->name, n);
    buffer[n] = '\0';
    return int(n);
}

uint32_t GetLastError()
{
    return t_LastError;
}

void PostKey(uint8_t scanCode, bool down)
{
    // The high bit of the data means pressed, and 0 means released; mouse buttons use the same
    // values.
    PostEvents(DeviceKind::Keyboard, {{scanCode, down ? 0x80u : 0u}});
}

void PostMouseMotion(int32_t dx, int32_t dy)
{
    // Both axes go in one call so that they share a sequence number, and an axis that did not move
    // gets no record. Negative steps travel as their two's complement: -3 is sent as 0xFFFFFFFD,
    // and the reader casts it back.
    if (dx != 0 && dy != 0)
        PostEvents(DeviceKind::Mouse, {{DIMOFS_X, uint32_t(dx)}, {DIMOFS_Y, uint32_t(dy)}});
    else if (dx != 0)
        PostEvents(DeviceKind::Mouse, {{DIMOFS_X, uint32_t(dx)}});
    else if (dy != 0)
        PostEvents(DeviceKind::Mouse, {{DIMOFS_Y, uint32_t(dy)}});
}

void PostMouseWheel(int32_t delta)
{
    if (delta != 0)
        PostEvents(DeviceKind::Mouse, {{DIMOFS_Z, uint32_t(delta)}});
}

void PostMouseButton(uint32_t button, bool down)
{
    // Button offsets follow one another, so button 2 is DIMOFS_BUTTON0 + 2. Buttons from 4 on have
    // no object in the format and are ignored.
    if (button < 4)
        PostEvents(DeviceKind::Mouse, {{DIMOFS_BUTTON0 + button, down ? 0x80u : 0u}});
}

void SetForeground(bool foreground)
{
    Hub& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.foreground = foreground;
    // Only devices with the foreground level are taken away; background ones keep their queue.
    // Coming back to the foreground gives nothing back: the application has to call Acquire again.
    if (!foreground)
        for (Device* d : h.devices)
            if (d->IsForeground())
                d->Lose();
}

bool IsForeground()
{
    Hub& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.foreground;
}

namespace script
{

void PressKey(uint8_t scanCode)
{
    PostKey(scanCode, true);
}

void ReleaseKey(uint8_t scanCode)
{
    PostKey(scanCode, false);
}

void TypeChar(uint32_t character)
{
    // Sends a character message to the active window and posts no key event, so a test that needs
    // both calls PressKey as well. Without an active window the character is dropped.
    if (window::HWND w = window::GetActiveWindow())
        window::PostMessage(w, window::WM_CHAR, character, 0);
}

void MoveMouse(int32_t dx, int32_t dy)
{
    window::POINT p;
    // Moves the cursor and the device together, since an application may read either. If the
    // position cannot be read, the device event is still posted.
    if (window::GetCursorPos(&p))
        window::SetCursorPos(p.x + dx, p.y + dy);
    PostMouseMotion(dx, dy);
}

void TurnWheel(int32_t delta)
{
    PostMouseWheel(delta);
}

void PressButton(uint32_t button)
{
    PostMouseButton(button, true);
}

void ReleaseButton(uint32_t button)
{
    PostMouseButton(button, false);
}

void FailAcquire(DeviceKind kind, uint32_t count)
{
    Hub& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    // Replaces the count instead of adding to it, so 0 cancels what is left.
    h.acquireFailures[KindIndex(kind)] = count;
}

void LoseDevice(DeviceKind kind)
{
    Hub& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    // Takes away every acquired device of the kind whatever its level, unlike SetForeground, and
    // leaves the foreground flag alone.
    for (Device* d : h.devices)
        if (d->Kind() == kind)
            d->Lose();
}

void FailNextRead(DeviceKind kind, HRESULT result)
{
    Hub& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.readFailure[KindIndex(kind)] = result;
}

void FailKeyNameText(uint32_t count, uint32_t error)
{
    Hub& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.keyNameFailures = count;
    h.keyNameError = error;
}

// Clears the foreground state and the scripted failures only. Existing devices keep their state
// and queues, and the sequence goes on counting. The hub lock is released before the pads are
// reset.
void Reset()
{
    {
        Hub& h = H();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.foreground = true;
        h.acquireFailures[0] = h.acquireFailures[1] = 0;
        h.readFailure[0] = h.readFailure[1] = DI_OK;
        h.keyNameFailures = 0;
    }
    ResetPads();
}

} // namespace script

} // namespace Vesk::input
