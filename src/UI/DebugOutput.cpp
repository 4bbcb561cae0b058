/*
 * Gathers diagnostics from the registered outputs and lets their live values be read and changed
 * by name between frames. An output adds itself to the current system when constructed; Draw
 * empties the shared device, has the outputs print into it and passes the result to the drawing
 * half if one is set. The system's array owns the modifiers while the device's list only points to
 * them, so the two are emptied together. What a Draw collected stays until the next one, and the
 * lookups by name and the dump work on that.
 */
#include "UI/DebugOutput.h"

#include <new>

#include "Core/GlobalObject.h"
#include "Core/Memory.h"

namespace Vesk
{

// The edge length of the debug texture.
ConVar ui_debug_texture_size("ui_debug_texture_size", 16);

// --- The device ------------------------------------------------------------------------------

void DebugOutputDevice::AddMessage(const char* tag, const char* text, uint32_t color, const float* position)
{
    Message& message = m_Messages.PushBack();
    message.tag = tag != nullptr ? tag : "";
    message.text = text != nullptr ? text : "";
    message.color = color;
    message.flags = 0;
    message.position[0] = message.position[1] = message.position[2] = 0.0f;
    // Only the flag tells a placed message from a screen one: a message placed at the origin has
    // the same coordinates as one without a position.
    if (position != nullptr)
    {
        message.flags |= Message::kPlaced;
        message.position[0] = position[0];
        message.position[1] = position[1];
        message.position[2] = position[2];
    }
}

// A null position becomes the origin here, so this overload always sets kPlaced, while a null in
// the other one means the screen list.
void DebugOutputDevice::AddMessage(const char* tag, const char* text, const float* position, uint32_t color)
{
    static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    AddMessage(tag, text, color, position != nullptr ? position : kOrigin);
}

// The result points into the array, so use it before the device is filled or cleared again.
const DebugOutputDevice::Modificator* DebugOutputDevice::FindModificator(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const Modificator& modificator : m_Modificators)
        if (modificator.name == name)
            return &modificator;
    return nullptr;
}

// The first entry of a name wins. A dropped modifier is not leaked, because the system that
// created it still owns it: two outputs adding "speed" in one frame give one listed entry and two
// owned modifiers.
void DebugOutputDevice::AddModificator(const char* name, IModifier* modifier)
{
    if (name == nullptr || FindModificator(name) != nullptr)
        return;
    Modificator& modificator = m_Modificators.PushBack();
    modificator.modifier = modifier;
    modificator.group.clear();
    modificator.name = name;
}

void DebugOutputDevice::AddFloatModifier(const char* name, float* value, float minimum, float maximum)
{
    // The modifier keeps the address of the value, not a copy, so the variable must outlive the
    // modifier, which lasts until the system's next Draw.
    FloatModifier* modifier = GetDebugOutputSystem()->CreateFloatModifier(value);
    modifier->SetBounds(minimum, maximum);
    AddModificator(name, modifier);
}

void DebugOutputDevice::AddBoolModifier(const char* name, bool* value)
{
    AddModificator(name, GetDebugOutputSystem()->CreateBoolModifier(value));
}

// Drops the entries only; the modifier objects are deleted by the system in DeleteModifiers.
void DebugOutputDevice::Clear()
{
    m_Messages.Clear();
    m_Modificators.Clear();
}

// --- The system -------------------------------------------------------------------------------

namespace
{

class TDebugOutputSystem;

// The registered system, set and reset by its own constructor and destructor; g_ScopedSystem takes
// precedence over it while set.
TDebugOutputSystem* m_sDebugOutputSystem = nullptr;
TDebugOutputSystem* g_ScopedSystem = nullptr;

class TDebugOutputSystem final : public DebugOutputSystem
{
public:
    explicit TDebugOutputSystem(bool registered = true) : m_Registered(registered)
    {
        if (m_Registered)
        {
            VESK_ASSERT(m_sDebugOutputSystem == NULL);
            m_sDebugOutputSystem = this;
        }
    }
    ~TDebugOutputSystem() override
    {
        // This may call ForgetModifiers on the drawing half, so a half still set here must be
        // alive; otherwise it has to be taken back with SetDraw(nullptr) first.
        DeleteModifiers();
        m_Modifiers.ReleaseStorage();
        if (m_Registered)
        {
            VESK_ASSERT(m_sDebugOutputSystem != NULL);
            m_sDebugOutputSystem = nullptr;
        }
    }

    void Add(IDebugOutput* output) override
    {
        ScopedLock lock(this);
        m_Outputs.push_back(output);
    }

    void Remove(IDebugOutput* output) override
    {
        ScopedLock lock(this);
        for (auto it = m_Outputs.begin(); it != m_Outputs.end(); ++it)
            if (*it == output)
            {
                m_Outputs.erase(it);
                break;
            }
        // With no output left there will be nothing to print, so the frame's content goes at once.
        // The device is cleared before the modifiers are deleted, so that its list does not point
        // to freed objects.
        if (m_Outputs.empty())
        {
            m_Device.Clear();
            DeleteModifiers();
            if (m_Draw != nullptr)
                m_Draw->Release();
            m_Modifiers.ReleaseStorage();
        }
    }

    void Draw(RenderServer* rs, Camera* camera, ITraceCollision* trace) override
    {
        ScopedLock lock(this);
        // The previous frame's modifiers die here, before the check for outputs, and the device
        // that lists them is cleared right after. Pointers from CreateFloatModifier or
        // CreateBoolModifier must not be kept across this call.
        DeleteModifiers();
        m_Device.Clear();
        if (m_Outputs.empty())
            return;
        for (IDebugOutput* output : m_Outputs)
        {
            // Repeated for each output, so that a world transform left behind by one does not
            // shift what the next one draws.
            if (m_Draw != nullptr && rs != nullptr)
                m_Draw->ResetWorldTransform(rs);
            // Outputs that are switched off are called too; the check of the switch is left to
            // Print.
            output->Print(rs, &m_Device);
        }
        if (m_Draw != nullptr)
        {
            m_Draw->Render(rs, camera, m_Device.GetMessages(), trace);
            m_Draw->UpdateModifierWindow(m_Device.GetModificators());
        }
    }

    FloatModifier* CreateFloatModifier(float* value) override
    {
        // Draw already holds this lock when a Print routine gets here through AddFloatModifier, so
        // the lock must let the same thread enter again.
        ScopedLock lock(this);
        VESK_MARK_ALLOCATION_SITE("CreateFloatModifier");
        auto* modifier = new FloatModifier(value);
        m_Modifiers.PushBack(modifier);
        return modifier;
    }

    BoolModifier* CreateBoolModifier(bool* value) override
    {
        ScopedLock lock(this);
        VESK_MARK_ALLOCATION_SITE("CreateBoolModifier");
        auto* modifier = new BoolModifier(value);
        m_Modifiers.PushBack(modifier);
        return modifier;
    }

    // Writes straight through to the game's variable. It fails when the last Draw listed no
    // boolean of that name, for example because the output was switched off.
    bool SetBoolModifier(const char* name, bool value) override
    {
        DebugOutputDevice::IModifier* modifier = Find(name, DebugOutputDevice::IModifier::kBool);
        if (modifier == nullptr)
            return false;
        modifier->SetInt(value ? 1 : 0);
        return true;
    }
    bool GetBoolModifier(const char* name, bool* value) override
    {
        DebugOutputDevice::IModifier* modifier = Find(name, DebugOutputDevice::IModifier::kBool);
        if (modifier == nullptr || value == nullptr)
            return false;
        *value = modifier->GetInt() != 0;
        return true;
    }
    bool SetFloatModifier(const char* name, float value) override
    {
        DebugOutputDevice::IModifier* modifier = Find(name, DebugOutputDevice::IModifier::kFloat);
        if (modifier == nullptr)
            return false;
        // The bounds are not applied: with bounds 0 to 1, setting 5 stores 5 in a FloatModifier.
        modifier->SetFloat(value);
        return true;
    }
    bool GetFloatModifier(const char* name, float* value) override
    {
        DebugOutputDevice::IModifier* modifier = Find(name, DebugOutputDevice::IModifier::kFloat);
        // On failure the caller's variable keeps its old value, as in the other getters.
        if (modifier == nullptr || value == nullptr)
            return false;
        *value = modifier->GetFloat();
        return true;
    }
    bool SetComboModifier(const char* name, int32_t index) override
    {
        DebugOutputDevice::IModifier* modifier = Find(name, DebugOutputDevice::IModifier::kCombo);
        if (modifier == nullptr)
            return false;
        modifier->SetInt(index);
        return true;
    }
    bool GetComboModifier(const char* name, int32_t* index) override
    {
        DebugOutputDevice::IModifier* modifier = Find(name, DebugOutputDevice::IModifier::kCombo);
        if (modifier == nullptr || index == nullptr)
            return false;
        *index = modifier->GetInt();
        return true;
    }
    bool GetComboItems(const char* name, VArray<BufString<32, 0>>* items) override
    {
        DebugOutputDevice::IModifier* modifier = Find(name, DebugOutputDevice::IModifier::kCombo);
        if (modifier == nullptr || items == nullptr)
            return false;
        // Cleared only once the lookup has succeeded, so a failed call leaves the caller's array
        // as it was.
        items->Clear();
        const int32_t count = modifier->GetCount();
        for (int32_t i = 0; i < count; ++i)
            items->PushBack(BufString<32, 0>(modifier->GetItemText(i)));
        return true;
    }
    int32_t GetModifierType(const char* name) override
    {
        const DebugOutputDevice::Modificator* modificator = m_Device.FindModificator(name);
        // -1 means not listed; 0 cannot serve for that, since it is kFloat.
        return modificator != nullptr ? modificator->modifier->GetType() : -1;
    }

    // The index ties the extra lines to their modificator. A float "speed" of 0.5 with bounds 0 to
    // 1, listed first, gives "#sys modificator 0 speed 0 0.500" and then "#sys
    // modificator_ext_float 0 0.000 1.000". A reader of the log depends on these formats, so
    // change both sides together.
    void DumpModifiers() override
    {
        const VArray<DebugOutputDevice::Modificator>& list = m_Device.GetModificators();
        LogFilePrintf("#sys dump_modificator_begin");
        LogFilePrintf("#sys num_modificator %d", int(list.Size()));
        for (uint32_t i = 0; i < list.Size(); ++i)
        {
            DebugOutputDevice::IModifier* modifier = list[i].modifier;
            const char* name = list[i].name.c_str();
            const int32_t type = modifier->GetType();
            // Booleans and choices print their integer; any other type falls to the float form.
            if (type != DebugOutputDevice::IModifier::kBool && type != DebugOutputDevice::IModifier::kCombo)
                LogFilePrintf("#sys modificator %d %s %d %2.3f", int(i), name, type,
                              double(modifier->GetFloat()));
            else
                LogFilePrintf("#sys modificator %d %s %d %d", int(i), name, type, modifier->GetInt());
            if (type == DebugOutputDevice::IModifier::kFloat)
                LogFilePrintf("#sys modificator_ext_float %d %2.3f %2.3f", int(i), double(modifier->GetMin()),
                              double(modifier->GetMax()));
            if (type == DebugOutputDevice::IModifier::kCombo)
            {
                const int32_t count = modifier->GetCount();
                LogFilePrintf("#sys modificator_ext_combo %d %d", int(i), count);
                for (int32_t k = 0; k < count; ++k)
                    LogFilePrintf("#sys modificator_ext_combo_string %d %s", int(i),
                                  modifier->GetItemText(k));
            }
        }
        LogFilePrintf("#sys dump_modificator_end");
    }

    void* LockTexture(uint16_t* size, uint32_t* pitch) override
    {
        // Without a drawing half the result is null and neither size nor pitch is written, so test
        // the pointer before using them.
        return m_Draw != nullptr ? m_Draw->LockTexture(size, pitch) : nullptr;
    }
    void UnlockTexture() override
    {
        if (m_Draw != nullptr)
            m_Draw->UnlockTexture();
    }
    void SetTexture() override
    {
        if (m_Draw != nullptr)
            m_Draw->SetTexture();
    }
    void SetDraw(IDebugOutputDraw* draw) override
    {
        ScopedLock lock(this);
        // The system does not own the drawing half and never deletes it. The half being replaced
        // gets no call from here.
        m_Draw = draw;
    }
    IDebugOutputDraw* GetDraw() override { return m_Draw; }

    uint32_t GetNumOutputs() override
    {
        ScopedLock lock(this);
        return uint32_t(m_Outputs.size());
    }
    uint32_t GetNumOwnedModifiers() override
    {
        ScopedLock lock(this);
        return m_Modifiers.Size();
    }
    DebugOutputDevice& GetDevice() override { return m_Device; }

private:
    // A name listed with another type counts as not found. Without that check, setting a float by
    // the boolean call would reach the base class's empty SetInt and still report success.
    DebugOutputDevice::IModifier* Find(const char* name, int32_t type)
    {
        const DebugOutputDevice::Modificator* modificator = m_Device.FindModificator(name);
        if (modificator == nullptr || modificator->modifier->GetType() != type)
            return nullptr;
        return modificator->modifier;
    }

    // The drawing half is told first, while the objects still exist, because it may hold pointers
    // to them. The device's list is not touched here, so a caller that goes on using the device
    // must clear it as well.
    void DeleteModifiers()
    {
        if (m_Draw != nullptr && m_Modifiers.Size() != 0)
            m_Draw->ForgetModifiers();
        for (DebugOutputDevice::IModifier* modifier : m_Modifiers)
            VESK_DELETE("DeleteModifiers", modifier);
        m_Modifiers.Clear();
    }

    bool m_Registered;
    std::list<IDebugOutput*> m_Outputs;
    VArray<DebugOutputDevice::IModifier*> m_Modifiers{0, 32};
    DebugOutputDevice m_Device;
    IDebugOutputDraw* m_Draw = nullptr;
};

// Outputs call GetDebugOutputSystem in their constructor and destructor, so this object has to be
// built before the first of them and destroyed after the last.
GlobalObjectWrapper<TDebugOutputSystem, 0> s_TDebugOutputSystem;

} // namespace

DebugOutputSystem* GetDebugOutputSystem()
{
    // Checked before the asserts, so that a scoped system works when the global one was never
    // built.
    if (g_ScopedSystem != nullptr)
        return g_ScopedSystem;
    VESK_ASSERT(m_sDebugOutputSystem != NULL);
    VESK_ASSERT(m_sDebugOutputSystem == &(*s_TDebugOutputSystem));
    return m_sDebugOutputSystem;
}

// Scoped systems do not nest. Passing false keeps the new system from registering itself, so a
// global one can exist beside it.
ScopedDebugOutputSystem::ScopedDebugOutputSystem()
{
    VESK_ASSERT(g_ScopedSystem == NULL);
    VESK_MARK_ALLOCATION_SITE("ScopedDebugOutputSystem");
    auto* system = new TDebugOutputSystem(false);
    g_ScopedSystem = system;
    m_System = system;
}

ScopedDebugOutputSystem::~ScopedDebugOutputSystem()
{
    // From here on the global system is current again. Outputs made during the scope must already
    // be gone, or their destructors would call Remove on a system that never had them.
    g_ScopedSystem = nullptr;
    VESK_DELETE("~ScopedDebugOutputSystem", m_System);
}

// --- Outputs -----------------------------------------------------------------------------------

IDebugOutput::IDebugOutput(const char* name, bool defaultValue) : m_Name(name != nullptr ? name : "")
{
    VESK_MARK_ALLOCATION_SITE("IDebugOutput");
    m_Lock = new CriticalSection;
    CriticalSectionGuard guard(m_Lock);
    GetDebugOutputSystem()->Add(this);
    VESK_ASSERT(m_Var == NULL);
    // Built in the object's own storage, so the destructor must end it by an explicit destructor
    // call and not by delete.
    m_Var = new (m_VarStorage) ConVar(m_Name.c_str(), defaultValue);
}

IDebugOutput::~IDebugOutput()
{
    {
        // The inner block releases the guard before the lock it holds is deleted below.
        CriticalSectionGuard guard(m_Lock);
        GetDebugOutputSystem()->Remove(this);
        VESK_ASSERT(m_Var != NULL);
        if (m_Var != nullptr)
            m_Var->~ConVar();
        m_Var = nullptr;
    }
    VESK_DELETE("~IDebugOutput", m_Lock);
}

bool IDebugOutput::IsEnabled() const
{
    // False as well before the switch is built and after it is destroyed, when m_Var is null.
    return m_Var != nullptr && m_Var->GetBool();
}

} // namespace Vesk
