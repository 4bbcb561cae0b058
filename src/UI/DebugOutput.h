// The debug output system. A class that wants to show run-time diagnostics owns a debug output:
// a named switch (a boolean console variable, off by default) and a print routine that, when
// the system draws a frame and the switch is on, fills a shared device with text messages and
// modifiers (live floats, booleans and choices that can be read and changed by name while the
// game runs). Console commands reach the modifiers by name and dump them into the log file as
// "#sys" lines for a tool that reads the log.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Core/ThreadModel.h"
#include "Core/VeskArray.h"
#include "UI/ConVar.h"

namespace Vesk
{

class RenderServer;
class Camera;
class ITraceCollision;
class IDebugOutput;

// What the print routines write into; its content lives from one Draw to the next.
class DebugOutputDevice
{
public:
    // A live value shown by the overlay: type 0 float, 1 boolean, 2 choice.
    class IModifier
    {
    public:
        enum Type
        {
            kFloat = 0,
            kBool = 1,
            kCombo = 2,
        };
        virtual ~IModifier() = default;
        virtual void SetFloat(float value) { (void)value; }
        virtual float GetFloat() { return 0.0f; }
        virtual float GetMin() { return 0.0f; }
        virtual float GetMax() { return 1.0f; }
        virtual int32_t GetInt() { return 0; }
        virtual void SetInt(int32_t value) { (void)value; }
        virtual int32_t GetCount() { return 0; }
        virtual const char* GetItemText(int32_t index)
        {
            (void)index;
            return "";
        }
        virtual int32_t GetType() { return kFloat; }
    };

    struct Message
    {
        static constexpr uint32_t kPlaced = 1; // shown at the position in the scene
        std::string tag;
        std::string text;
        uint32_t color = 0;
        float position[3] = {0.0f, 0.0f, 0.0f};
        uint32_t flags = 0;
    };

    struct Modificator
    {
        IModifier* modifier = nullptr; // owned by the system
        std::string group;
        std::string name;
    };

    DebugOutputDevice() : m_Messages(0, 32), m_Modificators(0, 32) {}

    // A message for the screen list, or placed at the position when one is given.
    void AddMessage(const char* tag, const char* text, uint32_t color, const float* position = nullptr);
    // The placed form.
    void AddMessage(const char* tag, const char* text, const float* position, uint32_t color);
    // A modifier of the float (bounds given) or bool; a second one of the same name in the same
    // frame is not listed again.
    void AddFloatModifier(const char* name, float* value, float minimum, float maximum);
    void AddBoolModifier(const char* name, bool* value);

    void Clear();
    const VArray<Message>& GetMessages() const { return m_Messages; }
    const VArray<Modificator>& GetModificators() const { return m_Modificators; }
    // The first modificator of the name (compared exactly), or null.
    const Modificator* FindModificator(const char* name) const;

private:
    void AddModificator(const char* name, IModifier* modifier);

    VArray<Message> m_Messages;
    VArray<Modificator> m_Modificators;
};

class FloatModifier : public DebugOutputDevice::IModifier
{
public:
    explicit FloatModifier(float* value) : m_Value(value) {}
    void SetBounds(float minimum, float maximum)
    {
        m_Min = minimum;
        m_Max = maximum;
    }
    void SetFloat(float value) override { *m_Value = value; }
    float GetFloat() override { return *m_Value; }
    float GetMin() override { return m_Min; }
    float GetMax() override { return m_Max; }
    int32_t GetType() override { return kFloat; }

private:
    float* m_Value;
    float m_Min = 0.0f;
    float m_Max = 1.0f;
};

class BoolModifier : public DebugOutputDevice::IModifier
{
public:
    explicit BoolModifier(bool* value) : m_Value(value) {}
    int32_t GetInt() override { return *m_Value ? 1 : 0; }
    void SetInt(int32_t value) override { *m_Value = value > 0; }
    int32_t GetType() override { return kBool; }

private:
    bool* m_Value;
};

// The drawing half of the system: the overlay, the placed labels and the debug texture live with
// the UI toolkit and the renderer, which sit above the core. The UI registers its half with the
// system at start-up (SetDraw) and takes it back before the UI server and the render server go;
// without one, Draw fills the device and shows nothing, and there is no debug texture.
class IDebugOutputDraw
{
public:
    virtual ~IDebugOutputDraw() = default;
    // Before each output prints: the render server's world transform back to identity.
    virtual void ResetWorldTransform(RenderServer* rs) = 0;
    // The messages of the frame: the screen list and the labels placed in the scene.
    virtual void Render(RenderServer* rs, Camera* camera, const VArray<DebugOutputDevice::Message>& messages,
                        ITraceCollision* trace) = 0;
    // The overlay's rows brought up to date from the frame's modificators.
    virtual void UpdateModifierWindow(const VArray<DebugOutputDevice::Modificator>& modificators) = 0;
    // The system is about to delete every modifier it owns: nothing may call them afterwards.
    virtual void ForgetModifiers() = 0;
    // The last output went: the overlay's rows are hidden and the debug texture released.
    virtual void Release() = 0;
    virtual void* LockTexture(uint16_t* size, uint32_t* pitch) = 0;
    virtual void UnlockTexture() = 0;
    virtual void SetTexture() = 0;
};

// The abstract system; the one implementation is built as a global object of priority 0.
class DebugOutputSystem : public ThreadModel<2, 0>
{
public:
    virtual ~DebugOutputSystem() = default;
    virtual void Add(IDebugOutput* output) = 0;
    virtual void Remove(IDebugOutput* output) = 0;
    // Fills the device from every output and shows it.
    virtual void Draw(RenderServer* rs, Camera* camera, ITraceCollision* trace) = 0;
    virtual void* LockTexture(uint16_t* size, uint32_t* pitch)
    {
        (void)size;
        (void)pitch;
        return nullptr;
    }
    virtual void UnlockTexture() {}
    virtual void SetTexture() {}
    virtual bool SetBoolModifier(const char* name, bool value)
    {
        (void)name;
        (void)value;
        return false;
    }
    virtual bool GetBoolModifier(const char* name, bool* value)
    {
        (void)name;
        (void)value;
        return false;
    }
    virtual bool SetFloatModifier(const char* name, float value)
    {
        (void)name;
        (void)value;
        return false;
    }
    virtual bool GetFloatModifier(const char* name, float* value)
    {
        (void)name;
        (void)value;
        return false;
    }
    virtual bool SetComboModifier(const char* name, int32_t index)
    {
        (void)name;
        (void)index;
        return false;
    }
    virtual bool GetComboModifier(const char* name, int32_t* index)
    {
        (void)name;
        (void)index;
        return false;
    }
    virtual bool GetComboItems(const char* name, VArray<BufString<32, 0>>* items)
    {
        (void)name;
        (void)items;
        return false;
    }
    virtual int32_t GetModifierType(const char* name)
    {
        (void)name;
        return -1;
    }
    virtual void DumpModifiers() {}

    // Modifiers owned by the system until the next Draw.
    virtual FloatModifier* CreateFloatModifier(float* value) = 0;
    virtual BoolModifier* CreateBoolModifier(bool* value) = 0;

    // Inspection for tests and the overlay.
    virtual uint32_t GetNumOutputs() = 0;
    virtual uint32_t GetNumOwnedModifiers() = 0;
    virtual DebugOutputDevice& GetDevice() = 0;

    // The drawing half (null takes it back); the one registered, or null.
    virtual void SetDraw(IDebugOutputDraw* draw) = 0;
    virtual IDebugOutputDraw* GetDraw() = 0;
};

// The edge length of the debug texture, in texels.
extern ConVar ui_debug_texture_size;

// The system of the global objects; asserts that it exists.
DebugOutputSystem* GetDebugOutputSystem();

// Test seam: while one lives, GetDebugOutputSystem returns a system of its own, so outputs can
// be made and drawn without building the program's global objects.
class ScopedDebugOutputSystem
{
public:
    ScopedDebugOutputSystem();
    ~ScopedDebugOutputSystem();
    ScopedDebugOutputSystem(const ScopedDebugOutputSystem&) = delete;
    ScopedDebugOutputSystem& operator=(const ScopedDebugOutputSystem&) = delete;
    DebugOutputSystem* Get() const { return m_System; }

private:
    DebugOutputSystem* m_System;
};

// A debug output: its switch is a boolean console variable named like the output.
class IDebugOutput
{
public:
    IDebugOutput(const char* name, bool defaultValue);
    virtual ~IDebugOutput();
    IDebugOutput(const IDebugOutput&) = delete;
    IDebugOutput& operator=(const IDebugOutput&) = delete;

    virtual void Print(RenderServer* rs, DebugOutputDevice* device) = 0;

    bool IsEnabled() const;
    const char* GetName() const { return m_Name.c_str(); }
    ConVar* GetSwitch() const { return m_Var; }

protected:
    CriticalSection* m_Lock;
    std::string m_Name;
    ConVar* m_Var = nullptr;
    alignas(ConVar) unsigned char m_VarStorage[sizeof(ConVar)];
};

// The debug output of class T: the registered instances print themselves through
// T::PrintDebug(RenderServer*, DebugOutputDevice*) while the switch is on. Built as a global
// object of priority 1 from the switch name and its default.
template <class T> class TDebugOutput : public IDebugOutput
{
public:
    TDebugOutput(const char* name, bool defaultValue) : IDebugOutput(name, defaultValue) {}

    void Add(T* obj)
    {
        CriticalSectionGuard guard(m_Lock);
        VESK_ASSERT(obj != NULL);
        if (obj != nullptr)
            m_Objects.push_back(obj);
    }
    bool Remove(T* obj)
    {
        CriticalSectionGuard guard(m_Lock);
        VESK_ASSERT(obj != NULL);
        for (auto it = m_Objects.begin(); it != m_Objects.end(); ++it)
            if (*it == obj)
            {
                m_Objects.erase(it);
                return true;
            }
        return false;
    }
    void Print(RenderServer* rs, DebugOutputDevice* device) override
    {
        CriticalSectionGuard guard(m_Lock);
        VESK_ASSERT(rs != NULL);
        VESK_ASSERT(device != NULL);
        if (rs == nullptr || device == nullptr || !IsEnabled())
            return;
        for (T* obj : m_Objects)
            obj->PrintDebug(rs, device);
    }
    const std::vector<T*>& GetObjects() const { return m_Objects; }

private:
    std::vector<T*> m_Objects;
};

} // namespace Vesk
