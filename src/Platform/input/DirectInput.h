// Keyboard and mouse in the shape the input server reads them: one input object that makes the
// system keyboard and the system mouse, each with a data format, a cooperative level, a buffer
// of timed events (64 is what the input server asks for), acquisition, and the keyboard's key
// objects; plus the system key names.
//
// Events reach a device from the window layer's event pump (the SDL2 back-end) or from the
// scripted source of InputSource.h (headless), and only while the device is acquired. A device
// with a foreground cooperative level can be acquired only while the application is in the
// foreground; losing the foreground, or a scripted loss, unacquires it, and its next read says
// DIERR_INPUTLOST once, then DIERR_NOTACQUIRED until it is acquired again.
//
// Result codes DI_OK, DIERR_NOTACQUIRED and DIERR_INPUTLOST, the cooperative-level bits 1, 2, 4
// and 16 and the version 0x0800 are the values the engine code was written against; the other
// codes, the GUIDs and the property identifiers are this layer's own.
#pragma once

#include "Platform/input/KeyCodes.h"
#include "Platform/window/Window.h"

#include <cstddef>
#include <cstdint>

namespace Vesk::input
{

using HRESULT = int32_t;
using HINSTANCE = void*;
using window::HWND;

inline constexpr uint32_t DIRECTINPUT_VERSION = 0x0800;

inline constexpr HRESULT DI_OK = 0;
inline constexpr HRESULT DI_BUFFEROVERFLOW = 1; // success: events came after the buffer was full and were dropped
inline constexpr HRESULT DIERR_NOTACQUIRED = int32_t(0x8007000Cu);
inline constexpr HRESULT DIERR_INPUTLOST = int32_t(0x8007001Eu);
inline constexpr HRESULT DIERR_INVALIDPARAM = int32_t(0x80070057u);
inline constexpr HRESULT DIERR_ACQUIRED = int32_t(0x800700AAu);        // the call needs an unacquired device
inline constexpr HRESULT DIERR_OTHERAPPHASPRIO = int32_t(0x80070005u); // not in the foreground
inline constexpr HRESULT DIERR_OBJECTNOTFOUND = int32_t(0x80070002u);
inline constexpr HRESULT DIERR_NOTBUFFERED = int32_t(0x80040207u);     // no buffer size was set
inline constexpr HRESULT DIERR_DEVICENOTREG = int32_t(0x80040154u);    // an unknown device GUID
inline constexpr HRESULT DIERR_NOINTERFACE = int32_t(0x80004002u);
inline constexpr HRESULT DIERR_GENERIC = int32_t(0x80004005u); // a scripted failure

// Cooperative levels.
inline constexpr uint32_t DISCL_EXCLUSIVE = 0x1;
inline constexpr uint32_t DISCL_NONEXCLUSIVE = 0x2;
inline constexpr uint32_t DISCL_FOREGROUND = 0x4;
inline constexpr uint32_t DISCL_BACKGROUND = 0x8;
inline constexpr uint32_t DISCL_NOWINKEY = 0x10;

struct GUID
{
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];
};
bool operator==(const GUID& a, const GUID& b);

extern const GUID IID_IDirectInput8A;
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;

// Data formats. The devices take only their own standard format.
struct DIOBJECTDATAFORMAT
{
    const GUID* pguid;
    uint32_t dwOfs;
    uint32_t dwType;
    uint32_t dwFlags;
};
struct DIDATAFORMAT
{
    uint32_t dwSize;
    uint32_t dwObjSize;
    uint32_t dwFlags;
    uint32_t dwDataSize;
    uint32_t dwNumObjs;
    const DIOBJECTDATAFORMAT* rgodf;
};
inline constexpr uint32_t DIDF_RELAXIS = 0x1;
// The keyboard: 256 one-byte key objects. The mouse: x, y and wheel (32-bit, relative) and four
// one-byte buttons, 16 bytes.
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse;

// Mouse object offsets (the offsets of the mouse's events).
inline constexpr uint32_t DIMOFS_X = 0;
inline constexpr uint32_t DIMOFS_Y = 4;
inline constexpr uint32_t DIMOFS_Z = 8; // the wheel, 120 per notch, positive away from the user
inline constexpr uint32_t DIMOFS_BUTTON0 = 12;
inline constexpr uint32_t DIMOFS_BUTTON1 = 13;
inline constexpr uint32_t DIMOFS_BUTTON2 = 14;
inline constexpr uint32_t DIMOFS_BUTTON3 = 15;

// Properties.
struct DIPROPHEADER
{
    uint32_t dwSize;
    uint32_t dwHeaderSize;
    uint32_t dwObj;
    uint32_t dwHow;
};
struct DIPROPDWORD
{
    DIPROPHEADER diph;
    uint32_t dwData;
};
inline constexpr uint32_t DIPROP_BUFFERSIZE = 1;
inline constexpr uint32_t DIPH_DEVICE = 0;
inline constexpr uint32_t DIPH_BYOFFSET = 1;

// One buffered event: the object's offset (a key's scan code, a mouse offset above), its data (bit
// 7 set = key or button down; the signed movement for an axis), the millisecond time stamp and a
// sequence number shared by all devices. The application value is pointer-sized, so the record is
// larger on 64-bit systems: buffers hold a count of records, sized with sizeof.
struct DIDEVICEOBJECTDATA
{
    uint32_t dwOfs;
    uint32_t dwData;
    uint32_t dwTimeStamp;
    uint32_t dwSequence;
    uintptr_t uAppData;
};
inline constexpr uint32_t DIGDD_PEEK = 0x1;

// A device object (a key of the keyboard, an axis or button of the mouse).
struct DIDEVICEOBJECTINSTANCEA
{
    uint32_t dwSize;
    GUID guidType;
    uint32_t dwOfs;
    uint32_t dwType;
    uint32_t dwFlags;
    char tszName[260];
    uint32_t dwFFMaxForce;
    uint32_t dwFFForceResolution;
    uint16_t wCollectionNumber;
    uint16_t wDesignatorIndex;
    uint16_t wUsagePage;
    uint16_t wUsage;
    uint32_t dwDimension;
    uint16_t wExponent;
    uint16_t wReserved;
};
static_assert(sizeof(DIDEVICEOBJECTINSTANCEA) == 316);

class IDirectInputDevice8
{
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // Fails with DIERR_ACQUIRED while acquired, DIERR_INVALIDPARAM for another device's format.
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    // Exactly one of EXCLUSIVE and NONEXCLUSIVE and one of FOREGROUND and BACKGROUND, and a
    // window; else DIERR_INVALIDPARAM.
    virtual HRESULT SetCooperativeLevel(HWND window, uint32_t flags) = 0;
    // DIPROP_BUFFERSIZE for the whole device (DIPH_DEVICE) in a DIPROPDWORD: events kept between
    // two reads.
    virtual HRESULT SetProperty(uint32_t property, const DIPROPHEADER* header) = 0;
    // DI_OK, also when already acquired; DIERR_INVALIDPARAM without a data format or cooperative
    // level; DIERR_OTHERAPPHASPRIO while a foreground device's application is in the background.
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    // Takes up to *inOut buffered events, oldest first, and sets *inOut to the number taken
    // (DIGDD_PEEK leaves them buffered). objectSize must be sizeof(DIDEVICEOBJECTDATA).
    virtual HRESULT GetDeviceData(uint32_t objectSize, DIDEVICEOBJECTDATA* records, uint32_t* inOut,
                                  uint32_t flags) = 0;
    // The object at an offset (DIPH_BYOFFSET); DIERR_OBJECTNOTFOUND where the device has none.
    virtual HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEA* instance, uint32_t object, uint32_t how) = 0;

protected:
    virtual ~IDirectInputDevice8() = default;
};

class IDirectInput8
{
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // GUID_SysKeyboard or GUID_SysMouse; a failure leaves *device null.
    virtual HRESULT CreateDevice(const GUID& device, IDirectInputDevice8** out, void* outer) = 0;

protected:
    virtual ~IDirectInput8() = default;
};

// Version 0x0800 and IID_IDirectInput8A only; *out is null on failure.
HRESULT DirectInput8Create(HINSTANCE instance, uint32_t version, const GUID& interfaceId, void** out,
                           void* outer);

// The system name of a key: the key parameter carries the scan code in bits 16..22 and the
// extended-key flag in bit 24. Writes at most size - 1 characters and the terminator and returns
// the length; 0 for a key without a name (GetLastError then says why).
int GetKeyNameTextA(int32_t keyParameter, char* buffer, int size);
// The error of this layer's last failed call on this thread.
uint32_t GetLastError();
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;

} // namespace Vesk::input
