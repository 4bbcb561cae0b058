// The keyboard and mouse devices with the scripted source: set-up rules, the event buffer,
// acquisition and loss, key objects and key names.
#include "Platform/input/DirectInput.h"
#include "Platform/input/InputSource.h"
#include "Platform/input/KeyTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Vesk::input;
namespace window = Vesk::window;

namespace
{

// The window class needs a procedure; the tests send their input through the script, so it handles
// no message.
window::LRESULT Proc(window::HWND, uint32_t, window::WPARAM, window::LPARAM)
{
    return 0;
}

// Gives each test a fresh scripted source, a window for the cooperative level and the input
// object. Devices are collected in m_Devices, and TearDown releases them before the input object
// and the window they were set up with.
class DirectInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset on both sides of a test, so that neither held keys nor scripted failures carry
        // over.
        script::Reset();
        window::RegisterClassEx("VeskInputTest", Proc);
        m_Window = window::CreateWindow("VeskInputTest", "t", 0, 0, 0, 64, 64);
        ASSERT_NE(m_Window, nullptr);
        void* object = nullptr;
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &object, nullptr), DI_OK);
        m_Input = static_cast<IDirectInput8*>(object);
    }
    void TearDown() override
    {
        for (IDirectInputDevice8* d : m_Devices)
            d->Release();
        m_Input->Release();
        window::DestroyWindow(m_Window);
        window::UnregisterClass("VeskInputTest");
        script::Reset();
    }

    // A device set up as the input server sets it up, acquired.
    IDirectInputDevice8* Make(const GUID& kind, uint32_t level, uint32_t bufferSize = 64)
    {
        IDirectInputDevice8* d = nullptr;
        EXPECT_EQ(m_Input->CreateDevice(kind, &d, nullptr), DI_OK);
        // Recorded before the set-up checks, so the device is released even when one of them
        // fails.
        m_Devices.push_back(d);
        // Compares addresses, not GUID values: pass GUID_SysKeyboard itself, as a copy of it would
        // get the mouse format.
        EXPECT_EQ(d->SetDataFormat(&kind == &GUID_SysKeyboard ? &c_dfDIKeyboard : &c_dfDIMouse), DI_OK);
        EXPECT_EQ(d->SetCooperativeLevel(m_Window, level), DI_OK);
        EXPECT_EQ(SetBuffer(d, bufferSize), DI_OK);
        // Acquire comes last, because an acquired device refuses changes to format, level and
        // buffer size.
        EXPECT_EQ(d->Acquire(), DI_OK);
        return d;
    }
    // Returns the result instead of checking it. The header names the whole device (DIPH_DEVICE
    // with object 0), and the size follows as the property's value.
    static HRESULT SetBuffer(IDirectInputDevice8* d, uint32_t size)
    {
        DIPROPDWORD p = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, size};
        return d->SetProperty(DIPROP_BUFFERSIZE, &p.diph);
    }
    static std::vector<DIDEVICEOBJECTDATA> Read(IDirectInputDevice8* d, HRESULT* result = nullptr)
    {
        // Room for 100 records is more than the default buffer of 64, so one call empties it. The
        // count goes in as the capacity and comes back as the number read.
        std::vector<DIDEVICEOBJECTDATA> records(100);
        uint32_t count = uint32_t(records.size());
        const HRESULT hr = d->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records.data(), &count, 0);
        if (result)
            *result = hr;
        // Only negative results are errors; DI_BUFFEROVERFLOW is not negative and its records are
        // kept.
        records.resize(hr < 0 ? 0 : count);
        return records;
    }

    window::HWND m_Window = nullptr;
    IDirectInput8* m_Input = nullptr;
    std::vector<IDirectInputDevice8*> m_Devices;
};

} // namespace

TEST_F(DirectInputTest, CreationAndSetUpRules)
{
    // Starts as a non-null value, so the check for null below proves that the failed call cleared
    // it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &object, nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(object, nullptr);
    // A device GUID is no interface, and the interface id passed to CreateDevice below is no
    // device.
    EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, GUID_SysMouse, &object, nullptr), DIERR_NOINTERFACE);

    IDirectInputDevice8* d = reinterpret_cast<IDirectInputDevice8*>(1);
    EXPECT_EQ(m_Input->CreateDevice(IID_IDirectInput8A, &d, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(d, nullptr);

    ASSERT_EQ(m_Input->CreateDevice(GUID_SysKeyboard, &d, nullptr), DI_OK);
    m_Devices.push_back(d);
    EXPECT_EQ(d->Acquire(), DIERR_INVALIDPARAM); // no data format yet
    // The format has to match the kind of device: the mouse format is refused on a keyboard.
    EXPECT_EQ(d->SetDataFormat(&c_dfDIMouse), DIERR_INVALIDPARAM);
    EXPECT_EQ(d->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    struct Level
    {
        uint32_t flags;
        HRESULT result;
    };
    // A level needs exactly one access (1 or 2) and exactly one focus (4 or 8). 5 is 1 + 4 and 6
    // is 2 + 4; 21 and 22 are the same two with 16 added, which is accepted.
    const Level levels[] = {
        {21, DI_OK}, {22, DI_OK}, {5, DI_OK}, {6, DI_OK},
        {0, DIERR_INVALIDPARAM},                      // neither access nor focus
        {DISCL_EXCLUSIVE, DIERR_INVALIDPARAM},        // no focus
        {DISCL_FOREGROUND, DIERR_INVALIDPARAM},       // no access
        {1 | 2 | 4, DIERR_INVALIDPARAM},              // both accesses
        {2 | 4 | 8, DIERR_INVALIDPARAM},              // both foci
    };
    for (const Level& l : levels)
        EXPECT_EQ(d->SetCooperativeLevel(m_Window, l.flags), l.result) << l.flags;
    // Flags that passed above still fail without a window.
    EXPECT_EQ(d->SetCooperativeLevel(nullptr, 22), DIERR_INVALIDPARAM);

    // The buffer size belongs to the whole device, so addressing it by offset is refused; the same
    // structure passes once dwHow is DIPH_DEVICE.
    DIPROPDWORD p = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_BYOFFSET}, 64};
    EXPECT_EQ(d->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DIERR_INVALIDPARAM);
    p.diph.dwHow = DIPH_DEVICE;
    EXPECT_EQ(d->SetProperty(DIPROP_BUFFERSIZE + 1, &p.diph), DIERR_INVALIDPARAM);
    EXPECT_EQ(d->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DI_OK);

    ASSERT_EQ(d->Acquire(), DI_OK);
    // Acquiring twice is no error, but from here until Unacquire the set-up is locked.
    EXPECT_EQ(d->Acquire(), DI_OK);
    EXPECT_EQ(d->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
    EXPECT_EQ(d->SetCooperativeLevel(m_Window, 22), DIERR_ACQUIRED);
    EXPECT_EQ(d->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DIERR_ACQUIRED);
    EXPECT_EQ(d->Unacquire(), DI_OK);
    EXPECT_EQ(d->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DI_OK);
}

TEST_F(DirectInputTest, EventsAreBufferedWhileAcquiredInOrder)
{
    // Both devices listen at once, so each must receive only its own events from the mixed
    // sequence below.
    IDirectInputDevice8* keyboard = Make(GUID_SysKeyboard, 22);
    IDirectInputDevice8* mouse = Make(GUID_SysMouse, 5);
    script::PressKey(30);
    script::MoveMouse(-3, 0);
    script::MoveMouse(2, 7);
    script::TurnWheel(-240);
    script::PressButton(1);
    script::ReleaseKey(30);
    script::PressButton(7); // no such button

    const auto keys = Read(keyboard);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].dwOfs, 30u);
    // Bit 0x80 of the data tells a press from a release.
    EXPECT_EQ(keys[0].dwData & 0x80, 0x80u);
    EXPECT_EQ(keys[1].dwData & 0x80, 0u);
    // The mouse events in between do not disturb the order of the keyboard's sequence numbers.
    EXPECT_LT(keys[0].dwSequence, keys[1].dwSequence);

    const auto m = Read(mouse);
    struct Expected
    {
        uint32_t offset;
        int32_t data;
    };
    // An axis that did not move makes no record: (-3, 0) gives one, (2, 7) gives two. With the
    // wheel and button 1 that makes five, and button 7 adds none.
    const Expected expected[] = {{DIMOFS_X, -3}, {DIMOFS_X, 2}, {DIMOFS_Y, 7}, {DIMOFS_Z, -240}, {DIMOFS_BUTTON1, 0x80}};
    ASSERT_EQ(m.size(), std::size(expected));
    for (size_t i = 0; i < m.size(); ++i)
    {
        EXPECT_EQ(m[i].dwOfs, expected[i].offset) << i;
        EXPECT_EQ(int32_t(m[i].dwData), expected[i].data) << i;
    }
    EXPECT_EQ(m[1].dwSequence, m[2].dwSequence); // one motion, two axes
    // Reading without DIGDD_PEEK removed the records.
    EXPECT_TRUE(Read(mouse).empty());

    // Not acquired: nothing is kept.
    keyboard->Unacquire();
    script::PressKey(31);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_TRUE(Read(keyboard).empty());

    // Records are counted by their own size, which is pointer-wide here.
    DIDEVICEOBJECTDATA r[4];
    uint32_t count = 4;
    EXPECT_EQ(keyboard->GetDeviceData(20, r, &count, 0), DIERR_INVALIDPARAM);
    script::PressKey(32);
    // The count goes in as 4, the room in r, and comes back as 1, the records waiting.
    EXPECT_EQ(keyboard->GetDeviceData(sizeof(r[0]), r, &count, DIGDD_PEEK), DI_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Read(keyboard).size(), 1u); // a peek leaves it
}

TEST_F(DirectInputTest, AFullBufferKeepsTheOldestAndSaysSo)
{
    IDirectInputDevice8* keyboard = Make(GUID_SysKeyboard, 22, 64);
    // Presses codes 1 to 70, each once and without release. The buffer takes the first 64, so
    // codes 65 to 70 are dropped and the last record kept is code 64.
    for (int i = 0; i < 70; ++i)
        script::PressKey(uint8_t(1 + i % 100));
    HRESULT hr = DI_OK;
    const auto events = Read(keyboard, &hr);
    EXPECT_EQ(hr, DI_BUFFEROVERFLOW);
    ASSERT_EQ(events.size(), 64u);
    EXPECT_EQ(events.front().dwOfs, 1u);
    EXPECT_EQ(events.back().dwOfs, 64u);
    // The overflow is reported by one read only; the next is DI_OK again.
    Read(keyboard, &hr);
    EXPECT_EQ(hr, DI_OK);

    // With a buffer size of 0 the device can be acquired, but buffered reads are refused.
    IDirectInputDevice8* unbuffered = Make(GUID_SysMouse, 6, 0);
    script::MoveMouse(1, 1);
    Read(unbuffered, &hr);
    EXPECT_EQ(hr, DIERR_NOTBUFFERED);
}

TEST_F(DirectInputTest, LossAndTheForeground)
{
    IDirectInputDevice8* keyboard = Make(GUID_SysKeyboard, 22);
    IDirectInputDevice8* background = Make(GUID_SysMouse, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    HRESULT hr;

    script::PressKey(30);
    // A loss is reported once as DIERR_INPUTLOST; later reads give DIERR_NOTACQUIRED until the
    // device is acquired again.
    script::LoseDevice(DeviceKind::Keyboard);
    EXPECT_TRUE(Read(keyboard, &hr).empty()); // the events went with the device
    EXPECT_EQ(hr, DIERR_INPUTLOST);
    Read(keyboard, &hr);
    EXPECT_EQ(hr, DIERR_NOTACQUIRED);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    Read(keyboard, &hr);
    EXPECT_EQ(hr, DI_OK);

    // In the background a foreground device is lost and cannot be acquired; others go on.
    SetForeground(false);
    Read(keyboard, &hr);
    EXPECT_EQ(hr, DIERR_INPUTLOST);
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);
    script::MoveMouse(1, 0);
    EXPECT_EQ(Read(background).size(), 1u);
    // Coming back to the foreground only permits the acquire; the test still has to make the call.
    SetForeground(true);
    EXPECT_EQ(keyboard->Acquire(), DI_OK);

    // Scripted failures: the next acquires, the next read.
    keyboard->Unacquire();
    // Two keyboard acquires will fail. The mouse acquire between them succeeds and does not use up
    // the count, so the third keyboard try gets through.
    script::FailAcquire(DeviceKind::Keyboard, 2);
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);
    EXPECT_EQ(background->Acquire(), DI_OK); // the mouse is not counted
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);
    EXPECT_EQ(keyboard->Acquire(), DI_OK);
    script::PressKey(30);
    // Unlike a loss, this fails a single read and leaves both the acquisition and the buffered key
    // in place.
    script::FailNextRead(DeviceKind::Keyboard, DIERR_GENERIC);
    EXPECT_TRUE(Read(keyboard, &hr).empty());
    EXPECT_EQ(hr, DIERR_GENERIC);
    EXPECT_EQ(Read(keyboard).size(), 1u); // kept for the next read
}

TEST_F(DirectInputTest, KeyObjectsAndNames)
{
    IDirectInputDevice8* keyboard = Make(GUID_SysKeyboard, 22);
    DIDEVICEOBJECTINSTANCEA object = {};
    // The size must be filled in before the call; the wrong size of 100 is refused further down.
    object.dwSize = sizeof(object);
    ASSERT_EQ(keyboard->GetObjectInfo(&object, 200, DIPH_BYOFFSET), DI_OK);
    EXPECT_EQ(object.dwOfs, 200u);
    EXPECT_STREQ(object.tszName, "Up");
    // 84 lies within the key codes but has no key, while 256 is beyond what an 8-bit code can
    // hold.
    EXPECT_EQ(keyboard->GetObjectInfo(&object, 84, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND); // no key there
    EXPECT_EQ(keyboard->GetObjectInfo(&object, 256, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);
    object.dwSize = 100;
    EXPECT_EQ(keyboard->GetObjectInfo(&object, 200, DIPH_BYOFFSET), DIERR_INVALIDPARAM);

    // The scan code sits in bits 16..22, the extended flag in bit 24.
    struct Name
    {
        int32_t parameter;
        const char* name;
    };
    // The extended flag adds 128 to the code: 72 alone is "Num 8", and 72 with bit 24 is 200,
    // "Up". In the last row the low 16 bits and bit 25 are set and ignored.
    const Name names[] = {
        {72 << 16, "Num 8"},
        {(200 - 128) << 16 | 1 << 24, "Up"}, // 200 is the extended 72
        {28 << 16 | 1 << 24, "Num Enter"},
        {1 << 16, "Esc"},
        {74 << 16, "Num -"},
        {1 << 16 | 0xFFFF | 1 << 25, "Esc"}, // other bits do not matter
    };
    char buffer[64];
    for (const Name& n : names)
    {
        // The result is the length of the name without its terminating null.
        EXPECT_EQ(GetKeyNameTextA(n.parameter, buffer, sizeof(buffer)), int(std::strlen(n.name))) << n.name;
        EXPECT_STREQ(buffer, n.name);
    }
    // Room for 3 leaves two characters and the terminating null; the result counts the characters
    // copied, not the full name.
    EXPECT_EQ(GetKeyNameTextA(57 << 16, buffer, 3), 2);
    EXPECT_STREQ(buffer, "Sp");
    EXPECT_EQ(GetKeyNameTextA(84 << 16, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Fails one call with the given error code; the call after it returns 3, the length of "Esc".
    script::FailKeyNameText(1, 1400);
    EXPECT_EQ(GetKeyNameTextA(1 << 16, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(GetLastError(), 1400u);
    EXPECT_EQ(GetKeyNameTextA(1 << 16, buffer, sizeof(buffer)), 3);
}

TEST(KeyTable, EveryKeyHasItsOwnCodeSdlKeyAndName)
{
    uint32_t count = 0;
    const KeyInfo* keys = KeyTable(&count);
    EXPECT_EQ(count, 110u);
    for (uint32_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(keys[i].name);
        // Compares addresses: the lookup must return the table's own entry, not merely an equal
        // one.
        EXPECT_EQ(FindKeyByCode(keys[i].code), &keys[i]);
        EXPECT_GT(std::strlen(keys[i].name), 0u);
        if (i > 0)
        {
            // Strictly rising codes prove both the order and that no code occurs twice.
            EXPECT_LT(keys[i - 1].code, keys[i].code);
        }
#if VESK_HAVE_SDL2
        // Going back from the SDL2 code must reach the same key, which fails if two keys share one
        // SDL2 code.
        EXPECT_EQ(ScanCodeFromSdl(keys[i].sdl), keys[i].code);
#endif
    }
    // 0 is the answer for an unknown key, so no key may use it as its code.
    EXPECT_EQ(ScanCodeFromSdl(0), 0);
    EXPECT_EQ(FindKeyByCode(0), nullptr);
}
