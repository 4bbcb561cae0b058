// Conference logic templates: the speech nodes of a conversation and the state machine over
// them, read from a conference logic file's "conferention" block, and the analyzer's list of
// templates (template 0 is the default one).
#include <cstring>
#include <new>

#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/foundation/AI_Utility.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Turns a conference logic file into speech nodes and a state machine over them, and answers which
// opener to start with and which node follows. Parse fills the nodes first and then gives their
// names to the logic as states, since NextNode uses one index for both. Openers are the nodes with
// a nonzero priority, and a caller's used mask marks them by rank among the openers, not by node
// index. The analyzer owns its templates: Initialize has to put the default one at index 0 before
// GetTemplate can return anything, and later ones are appended, so indices hold until
// DeleteTemplates.
const char* const g_NodeTypeNames[] = {"WAIT", "TALK", "QUESTION", "JOKE", "ANSWER"};
// The order follows the Condition enum, because NextNode hands the logic bare bits and a condition
// is known by its place in this list.
const char* const g_ConditionNames[ConferentionAnalyzer::NUM_CONDITIONS] = {"COND_IS_SPEAKER", "COND_IS_SPEAKING",
                                                                           "COND_SMALL_GROUP", "COND_RANDOM_MSG"};

struct NodeFlagKey
{
    const char* key;
    uint32_t flag;
};
const NodeFlagKey g_NodeFlagKeys[] = {
    {"IntervalMsg", ConferentionAnalyzer::NODE_INTERVAL_MSG},
    {"OnlyBySpeaker", ConferentionAnalyzer::NODE_ONLY_BY_SPEAKER},
    {"OnlySmallGroup", ConferentionAnalyzer::NODE_ONLY_SMALL_GROUP},
    {"ForceChangeSpeaker", ConferentionAnalyzer::NODE_FORCE_CHANGE_SPEAKER},
    {"ForceOldSpeaker", ConferentionAnalyzer::NODE_FORCE_OLD_SPEAKER},
    {"StopSpeakOnFinish", ConferentionAnalyzer::NODE_STOP_SPEAK_ON_FINISH},
    {"OnlyLargeGroup", ConferentionAnalyzer::NODE_ONLY_LARGE_GROUP},
    {"OnlyMale", ConferentionAnalyzer::NODE_ONLY_MALE},
};

void ReadNode(const VScriptBlock* block, ConferentionAnalyzer::Node& node)
{
    // Back to the defaults first, so a missing Type, or one that matches no name, leaves the node
    // as NODE_WAIT.
    node.Clear();
    node.Name = block->GetId();
    block->GetBufString("SoundName", node.SoundName);
    block->GetBufString("AnimationName", node.AnimationName);
    node.Length = utility::ReadFloat(block, "Length", -1.0f);
    // The place in the name table is the stored NodeType value, so "QUESTION" gives 2.
    if (const char* type = block->GetString("Type"); type != nullptr)
        for (uint32_t t = 0; t < sizeof(g_NodeTypeNames) / sizeof(g_NodeTypeNames[0]); ++t)
            if (faststrcmp(type, g_NodeTypeNames[t]))
                node.Type = t;
    node.Priority = utility::ReadInt(block, "Priority", 0);
    if (node.Priority < 0)
    {
        // A weight below nothing cannot be drawn: such a node opens no conversation.
        LogPrintf("WARNING: Conference node <%s> has a negative priority %d", node.Name.Get(), node.Priority);
        // ChooseIdleNode casts the priority to uint64_t, where -1 would become an enormous weight,
        // and the rank counting takes any nonzero priority for an opener.
        node.Priority = 0;
    }
    for (const NodeFlagKey& key : g_NodeFlagKeys)
        utility::ReadFlag(block, &node.Flags, key.key, key.flag, false);
    node.RandomMsgTime = utility::ReadFloat(block, "RandomMsgTime", -1.0f);
    node.PauseTime = utility::ReadFloat(block, "PauseTime", -1.0f);
    node.RandomMsgProbability = utility::ReadFloat(block, "RandomMsgProbability", 1.0f);
}

} // namespace

// ---- templates --------------------------------------------------------------------------------

ConferentionAnalyzer::Template::Template() : Logic(0) {}

ConferentionAnalyzer::Template::~Template() = default;

// Name is kept, so the name that GetTemplate or Initialize sets before loading survives the
// clearing inside Parse.
void ConferentionAnalyzer::Template::Clear()
{
    Nodes.Clear();
    Logic.Clear();
    m_NumNodes = 0;
}

// When the file does not open, Parse is not reached and whatever nodes and logic the template held
// stay in place.
bool ConferentionAnalyzer::Template::Load(const char* fileName)
{
    VScript script;
    if (fileName == nullptr || !script.Load(fileName))
    {
        LogPrintf("Can't load file: %s", fileName != nullptr ? fileName : "");
        return false;
    }
    return Parse(script.GetBlock("conferention"));
}

// All or nothing: the template is emptied at the start and again when the FSM block is missing or
// does not load. After false it has no nodes, so HasUsableNode is false and ChooseIdleNode gives
// 0.
bool ConferentionAnalyzer::Template::Parse(const VScriptBlock* block)
{
    Clear();
    const VScriptBlock* nodes = block != nullptr ? block->GetChildBlock("Nodes") : nullptr;
    if (nodes == nullptr)
        return false;

    int32_t openers = 0;
    VScriptIterator it;
    for (const VScriptBlock* b = nodes->FindFirstBlock("Node", it); b != nullptr; b = nodes->FindNextBlock(it))
    {
        // Tested before PushBack because the array has a fixed capacity. The load goes on with the
        // first 128 nodes.
        if (Nodes.Size() >= MAX_NODES)
        {
            LogPrintf("Error at conf logic file. There are more than %d speaknodes", MAX_NODES);
            break;
        }
        Node& node = Nodes.PushBack();
        ReadNode(b, node);
        if (node.Priority != 0)
        {
            // The 33rd opener has rank 32, for which GetRankBit gives 0. It stays in the draw but
            // cannot be marked as used, and AreIdleNodesUsed passes over it.
            if (openers >= MAX_TRACKED_IDLE_NODES)
                LogPrintf("WARNING: Number of idle conf nodes is more then 32");
            ++openers;
        }
    }
    m_NumNodes = Nodes.Size();

    const VScriptBlock* fsm = block->GetChildBlock("FSM");
    if (fsm == nullptr)
    {
        LogPrintf("WARNING: Can't find fsm block at conf logic file");
        Clear();
        return false;
    }
    // The states go in node order, because NextNode passes a node index in as the state and
    // returns the resulting state as the next node.
    utility::SimpleLogic::NameList states;
    for (int32_t i = 0; i < m_NumNodes; ++i)
        states.PushBack(Nodes[i].Name);
    utility::SimpleLogic::NameList conditions;
    for (const char* name : g_ConditionNames)
        conditions.PushBack(BufString<32, 0>(name));
    if (!Logic.Load(fsm, &states, &conditions, false, false))
    {
        LogPrintf("WARNING: Can't load fsm block at conf logic file");
        Clear();
        return false;
    }
    return true;
}

// The shared eligibility test of HasUsableNode, AreIdleNodesUsed and ChooseIdleNode. Priority 0
// fails before any flag is looked at, so a node meant to be reached only through the state machine
// cannot open a conversation.
bool ConferentionAnalyzer::Template::IsNodeUsable(uint32_t queryFlags, int32_t node) const
{
    if (node < 0 || node >= m_NumNodes)
        return false;
    const Node& n = Nodes[node];
    if (n.Priority == 0)
        return false;
    if ((n.Flags & NODE_ONLY_SMALL_GROUP) != 0 && (queryFlags & QUERY_SMALL_GROUP) == 0)
        return false;
    if ((queryFlags & QUERY_SPEAKER) != 0 && (n.Flags & NODE_ONLY_BY_SPEAKER) == 0)
        return false;
    if ((n.Flags & NODE_ONLY_MALE) != 0 && (queryFlags & QUERY_MALE) == 0)
        return false;
    return true;
}

bool ConferentionAnalyzer::Template::HasUsableNode(uint32_t queryFlags) const
{
    for (int32_t i = 0; i < m_NumNodes; ++i)
        if (IsNodeUsable(queryFlags, i))
            return true;
    return false;
}

// Counts the openers before the node without regard to query flags, so a mask bit means the same
// node whoever asks. With priorities 5, 0, 3, 1 node 2 has rank 1, node 3 has rank 2 and node 1
// gives -1.
int32_t ConferentionAnalyzer::Template::GetIdleNodeRank(int32_t node) const
{
    if (node < 0 || node >= m_NumNodes || Nodes[node].Priority == 0)
        return -1;
    int32_t rank = 0;
    for (int32_t i = 0; i < node; ++i)
        rank += Nodes[i].Priority != 0 ? 1 : 0;
    return rank;
}

bool ConferentionAnalyzer::Template::AreIdleNodesUsed(uint32_t queryFlags, uint32_t usedMask) const
{
    int32_t rank = 0;
    for (int32_t i = 0; i < m_NumNodes; ++i)
    {
        if (Nodes[i].Priority == 0)
            continue;
        // The rank moves on for unusable openers too; skipping them would shift the later bits
        // away from what GetIdleNodeRank reports.
        const uint32_t bit = GetRankBit(rank++);
        if (bit != 0 && IsNodeUsable(queryFlags, i) && (usedMask & bit) == 0)
            return false;
    }
    // Also reached when no opener is usable at all, so true does not mean that anything was said.
    return true;
}

int32_t ConferentionAnalyzer::Template::ChooseIdleNode(uint32_t queryFlags, uint32_t usedMask) const
{
    // Each eligible opener holds as many places of the draw as its priority; the draw walks the
    // running sums, so any sum of priorities is fine.
    auto eligible = [&](int32_t node, int32_t rank) {
        return IsNodeUsable(queryFlags, node) && (usedMask & GetRankBit(rank)) == 0;
    };
    uint64_t total = 0;
    int32_t rank = 0;
    for (int32_t i = 0; i < m_NumNodes; ++i)
    {
        if (Nodes[i].Priority == 0)
            continue;
        if (eligible(i, rank))
            total += uint64_t(Nodes[i].Priority);
        ++rank;
    }
    // This 0 cannot be told from a real draw of node 0, so the value alone does not show that the
    // openers ran out.
    if (total == 0)
        return 0;
    // The factor 0.9999 keeps the highest draw below the total. With priorities 3, 0 and 1 the
    // total is 4; a Rand of 32767 gives 3.9996, so index 3, which passes node 0 (running sum 3)
    // and lands on node 2 (running sum 4).
    const double x = double(Rand()) / 32767.0 * 0.9999 * double(total);
    uint64_t index = uint64_t(x);
    // An index equal to the total would match no running sum, and the walk would fall through to
    // node 0 even if that is no opener.
    if (index >= total)
        index = total - 1;
    uint64_t running = 0;
    rank = 0;
    for (int32_t i = 0; i < m_NumNodes; ++i)
    {
        if (Nodes[i].Priority == 0)
            continue;
        if (eligible(i, rank))
        {
            running += uint64_t(Nodes[i].Priority);
            if (index < running)
                return i;
        }
        ++rank;
    }
    return 0;
}

// An index without a state comes back unchanged, so a conversation on an emptied template stays
// where it is. Bits above the four known conditions are masked off before the step.
int32_t ConferentionAnalyzer::Template::NextNode(int32_t node, uint32_t conditions) const
{
    if (node < 0 || node >= int32_t(Logic.GetNumStates()))
        return node;
    return Logic.Step(node, conditions & ((1u << NUM_CONDITIONS) - 1));
}

// ---- the analyzer's templates -----------------------------------------------------------------

void ConferentionAnalyzer::DeleteTemplates()
{
    // The array holds plain owning pointers, so each template is deleted before the list is
    // emptied. Template pointers and indices handed out earlier must not be used after this.
    VESK_MARK_ALLOCATION_SITE("ConferentionAnalyzer::DeleteTemplates");
    for (uint32_t i = 0; i < m_Templates.Size(); ++i)
        delete m_Templates[i];
    m_Templates.Clear();
}

bool ConferentionAnalyzer::Initialize()
{
    VESK_MARK_ALLOCATION_SITE("ConferentionAnalyzer::Initialize");
    Template* templ = new (std::nothrow) Template();
    // A repeated start drops all earlier templates, so the one pushed below gets index 0, which
    // GetTemplate returns for the default names.
    DeleteTemplates();
    if (templ == nullptr)
        return false;
    // Template 0 goes by "default", not by its resolved path, which is why GetTemplate compares
    // the resolved default path separately before it searches the names.
    templ->SetName(DEFAULT_NAME);
    m_Templates.PushBack(templ);
    BufString<32, 0> resolved;
    ResolvePathTo(DEFAULT_FILE, resolved);
    if (!templ->Load(resolved.Get()))
    {
        templ->Clear();
        LogPrintf("WARNING: Can't load conference logic file: %s", resolved.Get());
        // The default template stays, without nodes; the start reports that it is not whole (the
        // manager warns and goes on), instead of calling a missing file a success.
        return false;
    }
    LogPrintf("Loaded conference logic file: %s", resolved.Get());
    return true;
}

ConferentionAnalyzer::Template* ConferentionAnalyzer::GetTemplate(const char* fileName)
{
    // Before the default file is loaded (or after the level's shutdown) there is no template: an
    // idle task read from a save at that moment makes a guard who cannot talk, not a fatal stop.
    if (m_Templates.Size() == 0)
    {
        LogPrintf("WARNING: No conference logic is loaded for: %s", fileName != nullptr ? fileName : "");
        return nullptr;
    }
    if (fileName == nullptr || fileName[0] == 0 || faststrcmp(fileName, DEFAULT_NAME))
        return m_Templates[0];
    // Names come from the tasks' declarations and from saves: they stay inside the data roots.
    if (VFS_IsSafeName(fileName) == 0)
    {
        LogPrintf("WARNING: Can't load conference logic file: %s", fileName);
        return nullptr;
    }
    BufString<32, 0> resolved;
    BufString<32, 0> defaultName;
    ResolvePathTo(fileName, resolved);
    ResolvePathTo(DEFAULT_FILE, defaultName);
    if (faststrcmp(resolved.Get(), defaultName.Get()))
        return m_Templates[0];
    for (uint32_t i = 0; i < m_Templates.Size(); ++i)
        if (faststrcmp(m_Templates[i]->GetName(), resolved.Get()))
            return m_Templates[i];
    // Tested after the search, so a template already in the list is still found when the list is
    // full. The last index handed out is 253.
    if (m_Templates.Size() >= MAX_TEMPLATES)
    {
        LogPrintf("WARNING: Can't load conference logic file: %s (%u templates are loaded)", fileName,
                  MAX_TEMPLATES);
        return nullptr;
    }

    VESK_MARK_ALLOCATION_SITE("ConferentionAnalyzer::GetTemplate");
    Template* templ = new (std::nothrow) Template();
    if (templ == nullptr)
        return nullptr;
    templ->SetName(resolved.Get());
    // Only a loaded template joins the list. A name that fails is not remembered, so asking for it
    // again reads the file and logs again.
    if (!templ->Load(resolved.Get()))
    {
        LogPrintf("WARNING: Can't load conference logic file: %s", fileName);
        delete templ;
        return nullptr;
    }
    LogPrintf("Loaded conference logic file: %s", fileName);
    m_Templates.PushBack(templ);
    return templ;
}

int32_t ConferentionAnalyzer::GetTemplateIndex(const Template* templ) const
{
    if (templ != nullptr)
        for (uint32_t i = 0; i < m_Templates.Size(); ++i)
            if (m_Templates[i] == templ)
                return int32_t(i);
    return -1;
}

// The result points either at stored itself or into out, so both have to outlive its use.
const char* ConferentionAnalyzer::SavedTemplateName(const char* stored, BufString<32, 0>& out)
{
    if (stored == nullptr)
        return nullptr;
    if (stored[0] == 0 || faststrcmp(stored, DEFAULT_NAME))
        return stored;
    // A full name under a root folder comes back as that root's name (the longest folder wins,
    // so a root of an empty folder does not hide the others).
    const char* bestId = nullptr;
    // Starts below zero so that a match of length 0 can still win when nothing longer matches. Of
    // equal lengths the first root stays.
    int64_t bestLength = -1;
    if (RootServer* server = GetRootServer(); server != nullptr)
        for (uint32_t i = 0; i < server->GetNumRootPaths(); ++i)
            if (const char* id = server->GetRootPathID(i); id != nullptr)
                if (const int64_t length = RootPathPrefixLength(stored, id); length > bestLength)
                {
                    bestLength = length;
                    bestId = id;
                }
    if (bestId != nullptr)
    {
        MakeRootPath(stored, bestId, out);
        // The name is tested in its rewritten form, because that is the form GetTemplate will be
        // given.
        return VFS_IsSafeName(out.Get()) != 0 ? out.Get() : nullptr;
    }
    return VFS_IsSafeName(stored) != 0 ? stored : nullptr;
}

} // namespace Vesk::kavrel::ai
