/*
 * Keeps the passes and blend variants of render states and shares the render states compiled from
 * files. GetOrLoadRenderState searches one process-wide list by macro key, name and macro text,
 * and compiles the file only when nothing matches. Destruction frees the passes and gives up the
 * variants unless the arena owns them, which is also why the methods that add passes refuse an
 * arena render state. Prepare compiles passes and variants and then caches its success in a flag,
 * while the two device sweeps walk the same structure and use a stamp to avoid repeat visits.
 */
#include "RenderSystem/ShaderRenderState.h"

#include "Core/AssertText.h"
#include "Core/FXParser.h"
#include "Core/Log.h"
#include "RenderSystem/ShaderParser.h"
#include "RenderSystem/ShaderPass.h"

#include <algorithm>
#include <vector>

namespace Vesk
{

namespace Shader
{

namespace
{

// The render states loaded from files; an entry leaves when its render state is destroyed.
std::vector<RenderState*>& LoadedRenderStates()
{
    // The entries are plain pointers and the list takes no reference of its own, so being listed
    // does not keep a render state alive.
    static std::vector<RenderState*> s_RenderStates;
    return s_RenderStates;
}

bool EqualsNoCase(const char* a, const char* b)
{
    // Stops at the end of the shorter string or at the first difference after folding a..z to
    // upper case.
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
    {
        const char ca = *a >= 'a' && *a <= 'z' ? char(*a - 32) : *a;
        const char cb = *b >= 'a' && *b <= 'z' ? char(*b - 32) : *b;
        if (ca != cb)
            return false;
    }
    // Equal only when both strings ended together: "Glow" against "Glow2" stops with '\0' against
    // '2' and fails.
    return *a == *b;
}

// Deletes a render state that could not be finished (also when a report leaves the compile).
struct RenderStateGuard
{
    // Setting this to null hands the render state on, and the guard then does nothing.
    RenderState* rstate;
    ~RenderStateGuard()
    {
        if (rstate != nullptr)
            rstate->Release();
    }
};

} // namespace

const char* const RenderState::s_BlendNames[NUM_BLEND_STATES] = {"AlphaTest", "AlphaBlend", "Additive"};

RenderState::~RenderState()
{
    // Arena passes and variants lie inside shared array allocations, so deleting or releasing them
    // one by one here would corrupt the arena's blocks.
    if (!(m_Flags & F_ARENA))
    {
        for (int32_t i = 0; i < m_NumPasses; ++i)
            delete m_Passes[i];
        delete m_RestorePass;
        for (RenderState*& b : m_BlendStates)
        {
            if (b != nullptr)
                b->Release();
            b = nullptr;
        }
    }
    m_NumPasses = 0;
    m_RestorePass = nullptr;
    if (m_Flags & F_LISTED)
    {
        std::vector<RenderState*>& list = LoadedRenderStates();
        auto it = std::find(list.begin(), list.end(), this);
        if (it != list.end())
            list.erase(it);
    }
}

// Reports the misuse and also returns it, because execution may continue after the assertion and
// the caller must still back out.
bool RenderState::RefuseArena() const
{
    VESK_ASSERT_TEXT((m_Flags & F_ARENA) == 0, "(m_Flags & F_ARENA) == 0");
    return (m_Flags & F_ARENA) != 0;
}

Pass* RenderState::CreatePass()
{
    VESK_ASSERT_TEXT(m_NumPasses < MAX_NUM_PASSES, "m_NumPasses<MAX_NUM_PASSES");
    if (m_NumPasses >= MAX_NUM_PASSES || RefuseArena())
        return nullptr;
    Pass* pass = new Pass;
    m_Passes[m_NumPasses++] = pass;
    return pass;
}

bool RenderState::AddPass(Pass* pass)
{
    VESK_ASSERT_TEXT(pass != nullptr, "pass");
    if (pass == nullptr)
        return false;
    const bool full = m_NumPasses >= MAX_NUM_PASSES;
    const bool arena = (m_Flags & F_ARENA) != 0;
    if (full || arena)
    {
        // The render state was given the pass to own: one it cannot hold goes (before the
        // report, which may not return).
        delete pass;
        VESK_ASSERT_TEXT(!full, "m_NumPasses<MAX_NUM_PASSES");
        VESK_ASSERT_TEXT(!arena, "(m_Flags & F_ARENA) == 0");
        return false;
    }
    m_Passes[m_NumPasses++] = pass;
    return true;
}

Pass* RenderState::GetPass(int32_t i) const
{
    VESK_ASSERT_TEXT(i >= 0 && i < m_NumPasses, "i<m_NumPasses");
    return i >= 0 && i < m_NumPasses ? m_Passes[i] : nullptr;
}

void RenderState::SetRestorePass(Pass* pass)
{
    if (m_Flags & F_ARENA)
    {
        // The caller has already given the pass away, so it is deleted here even though it is
        // refused.
        delete pass;
        RefuseArena();
        return;
    }
    // Passing the restore pass that is already set must not delete it, or the member would point
    // to freed memory.
    if (m_RestorePass != pass)
        delete m_RestorePass;
    m_RestorePass = pass;
}

void RenderState::SetBlendState(int32_t mode, RenderState* state)
{
    if (mode < 0 || mode >= NUM_BLEND_STATES)
        return;
    RenderState*& slot = m_BlendStates[mode];
    // Setting the same variant again skips the release, so the slot keeps its reference.
    if (slot != nullptr && slot != state)
        slot->Release();
    slot = state;
}

bool RenderState::Validate()
{
    // Every pass passes the check; what there is to visit is visited once, also when the
    // variants of an arena render state lead back to it.
    if (m_Visiting)
        return true;
    m_Visiting = true;
    for (RenderState* b : m_BlendStates)
    {
        if (b != nullptr)
            b->Validate();
    }
    m_Visiting = false;
    return true;
}

bool RenderState::Prepare()
{
    if (m_Flags & F_PREPARED)
        return true;
    // Reached again through a variant that leads back here: the answer is true because the outer
    // call is still working and will deliver the real result.
    if (m_Visiting)
        return true;
    m_Visiting = true;
    bool ok = true;
    // The first failure ends this loop and skips the later stages. F_PREPARED then stays clear, so
    // the next call starts again from the first pass.
    for (int32_t i = 0; ok && i < m_NumPasses; ++i)
        ok = m_Passes[i]->Compile();
    if (ok && m_RestorePass != nullptr)
        ok = m_RestorePass->Compile();
    for (int32_t i = 0; ok && i < NUM_BLEND_STATES; ++i)
    {
        if (m_BlendStates[i] != nullptr)
            ok = m_BlendStates[i]->Prepare();
    }
    m_Visiting = false;
    if (!ok)
        return false;
    // F_NO_PROGRAMS is assumed first and cleared by the first pass found to use programs. Only
    // this render state's own passes count, not the restore pass or the variants.
    m_Flags |= F_NO_PROGRAMS | F_PREPARED;
    for (int32_t i = 0; i < m_NumPasses; ++i)
    {
        if (m_Passes[i]->UsesPrograms())
            m_Flags &= ~F_NO_PROGRAMS;
    }
    return true;
}

void RenderState::ReleaseDeviceObjects(uint16_t stamp)
{
    if (m_VisitStamp == stamp)
        return;
    // Stamped before the variants are visited, so a variant that leads back here ends the
    // recursion. Both sweeps share this field: a restore sweep needs another stamp than the
    // release sweep before it, or it would skip everything.
    m_VisitStamp = stamp;
    for (int32_t i = 0; i < m_NumPasses; ++i)
        m_Passes[i]->ReleaseStateBlock();
    if (m_RestorePass != nullptr)
        m_RestorePass->ReleaseStateBlock();
    for (RenderState* b : m_BlendStates)
    {
        if (b != nullptr)
            b->ReleaseDeviceObjects(stamp);
    }
}

void RenderState::RestoreDeviceObjects(uint16_t stamp)
{
    if (m_VisitStamp == stamp)
        return;
    m_VisitStamp = stamp;
    for (int32_t i = 0; i < m_NumPasses; ++i)
        m_Passes[i]->Restore();
    if (m_RestorePass != nullptr)
        m_RestorePass->Restore();
    for (RenderState* b : m_BlendStates)
    {
        if (b != nullptr)
            b->RestoreDeviceObjects(stamp);
    }
}

std::string DescribeMacros(const IFXParserMacros* macros)
{
    if (macros == nullptr)
        return std::string();
    std::vector<std::string> entries;
    for (uint32_t i = 0; i < macros->GetNumMacros(); ++i)
    {
        const IFXParserMacros::Macro& m = macros->GetMacro(i);
        // Undefined macros are left out, so a set with such an entry reads the same as one that
        // never had it.
        if (m.Undefined == 0)
            entries.emplace_back(m.Text.Get());
    }
    // Sorting makes the order of definition irrelevant: the texts "B" and "A" give "A\nB\n", just
    // as "A" and "B" do.
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const std::string& e : entries)
    {
        text += e;
        text += '\n';
    }
    return text;
}

RenderState* GetOrLoadRenderState(const char* name, Parameters* params, IFXParserMacros* macros, uint32_t key)
{
    VESK_ASSERT_TEXT(name != nullptr, "name");
    if (name == nullptr)
        return nullptr;
    // The set as the file will be compiled with it (the file's own definitions land in it).
    const std::string macroText = DescribeMacros(macros);
    for (RenderState* rs : LoadedRenderStates())
    {
        // The integer key is compared first because it is cheapest. The full macro text decides
        // last, so two sets that share a hash still get separate render states.
        if (rs->m_MacroKey == key && EqualsNoCase(rs->GetName(), name) && rs->m_MacroText == macroText)
        {
            rs->AddRef();
            return rs;
        }
    }
    RenderStateGuard guard{new RenderState};
    Parser parser;
    // On failure the guard releases the half-built render state, which has not entered the list
    // yet.
    if (!parser.CompilerRenderState(name, guard.rstate, params, macros, key))
        return nullptr;
    RenderState* rs = guard.rstate;
    guard.rstate = nullptr;
    rs->SetName(name);
    rs->m_MacroText = macroText;
    LoadedRenderStates().push_back(rs);
    return rs;
}

int32_t GetNumLoadedRenderStates()
{
    return int32_t(LoadedRenderStates().size());
}

RenderState* GetLoadedRenderState(int32_t index)
{
    const std::vector<RenderState*>& list = LoadedRenderStates();
    // The caller gets a borrowed pointer, as no reference is added.
    return index >= 0 && size_t(index) < list.size() ? list[size_t(index)] : nullptr;
}

} // namespace Shader

} // namespace Vesk
