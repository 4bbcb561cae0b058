// Small group conversations of relaxed NPCs. The analyzer finds groups of two to five NPCs that
// stand near each other and share a conference template, picks the one that starts talking,
// chooses a meeting point and a stand point and facing for every participant, and keeps up to 64
// conferences that the idle and speaking tasks join, use and leave. It also owns the conference
// logic templates: the speech nodes of a conversation (talk, question, joke, answer, wait) and
// the small state machine over them, read from conference logic files; template 0 is the
// default one. Everything runs on the AI thread.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_SimpleLogic.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/FixArray.h"
#include "Core/Types.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
class VScriptBlock;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Actor;
class TaskSpeak;

namespace utility
{
class SerializerEx;
}

class ConferentionAnalyzer : public IComponent
{
public:
    static constexpr uint32_t CLASS_ID = 6;
    static constexpr uint32_t ClassId = CLASS_ID;
    static constexpr uint16_t SAVE_VERSION = 0x1000;
    static constexpr uint32_t SAVE_CODE = MakeFourCC('C', 'O', 'N', 'A');

    static constexpr int32_t MAX_CONFS = 64;
    static constexpr int32_t MAX_GROUP_SIZE = 5;
    static constexpr int32_t MAX_NODES = 128;
    // Template indices travel in one byte; 255 is kept free.
    static constexpr uint32_t MAX_TEMPLATES = 254;
    // Openers beyond this many have no bit in a caller's used mask.
    static constexpr int32_t MAX_TRACKED_IDLE_NODES = 32;

    static constexpr const char* DEFAULT_FILE = "scripts:ConfLogic\\default.veskvs";
    static constexpr const char* DEFAULT_NAME = "default";

    // Formation distances.
    static constexpr float GROUP_DISTANCE = 70.0f;     // members closer than this to the first one
    static constexpr float MEETING_DISTANCE = 15.0f;   // meeting point in front of the initiator
    static constexpr float TASK_POINT_DISTANCE = 3.0f; // "at the task point"
    static constexpr float ANCHOR_REACH = 60.0f;       // an anchored member's point from the meeting point
    static constexpr float STAND_SEARCH_RADIUS = 80.0f;
    static constexpr float STAND_SEARCH_HEIGHT = 20.0f;
    static constexpr float STAND_SEARCH_WEIGHT = 0.5f;
    static constexpr uint32_t STAND_FIELD_FLAGS = 3104;
    static constexpr uint32_t NAVIGATE_METHOD = 61;
    static constexpr uint32_t MAX_STAND_CANDIDATES = 512;
    static constexpr float MIN_STAND_SPACING_SQ = 10.0f; // stand points at least sqrt(10) apart

    // Speak info flags of a member's task (TaskSpeak's): 1 stays at its anchor point, 2 faces
    // the meeting point, 4 may walk to a stand point.
    enum SpeakFlags : uint32_t
    {
        SPEAK_AT_ANCHOR = 0x1,
        SPEAK_FACE_MEETING = 0x2,
        SPEAK_MAY_WALK = 0x4,
    };

    // ---- conference logic templates ------------------------------------------------------

    enum NodeType : uint32_t
    {
        NODE_WAIT = 0,
        NODE_TALK = 1,
        NODE_QUESTION = 2,
        NODE_JOKE = 3,
        NODE_ANSWER = 4,
    };

    enum NodeFlags : uint32_t
    {
        NODE_INTERVAL_MSG = 0x1,
        NODE_ONLY_BY_SPEAKER = 0x2,
        NODE_ONLY_SMALL_GROUP = 0x4,
        NODE_FORCE_CHANGE_SPEAKER = 0x8,
        NODE_FORCE_OLD_SPEAKER = 0x10,
        NODE_STOP_SPEAK_ON_FINISH = 0x20,
        NODE_ONLY_LARGE_GROUP = 0x40,
        NODE_ONLY_MALE = 0x80,
    };

    // What the asker of an opener says about itself.
    enum QueryFlags : uint32_t
    {
        QUERY_SPEAKER = 0x1,
        QUERY_SMALL_GROUP = 0x2,
        QUERY_MALE = 0x4,
    };

    // The conditions of a template's logic, in this order.
    enum Condition : uint32_t
    {
        COND_IS_SPEAKER = 0,
        COND_IS_SPEAKING = 1,
        COND_SMALL_GROUP = 2,
        COND_RANDOM_MSG = 3,
        NUM_CONDITIONS = 4,
    };

    struct Node
    {
        BufString<32, 0> Name;
        BufString<32, 0> SoundName;
        BufString<32, 0> AnimationName;
        float Length = -1.0f;
        uint32_t Type = NODE_WAIT;
        int32_t Priority = 0;
        uint32_t Flags = 0;
        float RandomMsgTime = -1.0f;
        float PauseTime = -1.0f;
        float RandomMsgProbability = 1.0f;

        void Clear() { *this = Node(); }
    };

    class Template
    {
    public:
        Template();
        ~Template();
        Template(const Template&) = delete;
        Template& operator=(const Template&) = delete;

        // Opens the VScript file and reads its "conferention" block.
        bool Load(const char* fileName);
        // Reads a "conferention" block: the nodes, then the logic over them.
        bool Parse(const VScriptBlock* block);
        // Forgets the nodes and the logic.
        void Clear();

        bool IsNodeUsable(uint32_t queryFlags, int32_t node) const;
        bool HasUsableNode(uint32_t queryFlags) const;
        // The node's place among the openers in node order, or -1 for a node that opens nothing.
        int32_t GetIdleNodeRank(int32_t node) const;
        // True when every usable opener that has a bit is marked in the mask.
        bool AreIdleNodesUsed(uint32_t queryFlags, uint32_t usedMask) const;
        // A weighted draw (Vesk::Rand) among the usable openers not marked in the mask, each
        // weighted by its priority; node 0 when none is left.
        int32_t ChooseIdleNode(uint32_t queryFlags, uint32_t usedMask) const;
        // The next node of the conversation from a node with the condition bits (COND_*).
        int32_t NextNode(int32_t node, uint32_t conditions) const;

        int32_t GetNumNodes() const { return m_NumNodes; }
        const Node& GetNode(int32_t index) const { return Nodes[index]; }
        const utility::SimpleLogic& GetLogic() const { return Logic; }
        const char* GetName() const { return Name.Get(); }
        void SetName(const char* name) { Name = name; }

        FixArray<Node, MAX_NODES> Nodes;
        utility::SimpleLogic Logic;
        BufString<32, 0> Name;

    private:
        int32_t m_NumNodes = 0;
    };

    // The bit of an opener rank in a used mask; 0 for ranks that have none (negative, 32 or more).
    static uint32_t GetRankBit(int32_t rank)
    {
        return rank >= 0 && rank < MAX_TRACKED_IDLE_NODES ? 1u << uint32_t(rank) : 0u;
    }

    // ---- conferences -------------------------------------------------------------------------

    struct Conference
    {
        struct Member
        {
            Actor* pActor = nullptr;
            Vector3 vPosition{0.0f, 0.0f, 0.0f};
            Vector3 vDirection{0.0f, 0.0f, 0.0f};
            bool bActive = false;
        };

        Vector3 vPosition{0.0f, 0.0f, 0.0f};
        FixArray<Member, MAX_GROUP_SIZE> Members;
        float fRadius = 0.0f;
        int32_t nActive = 0;
        bool bActive = false;
        bool bPotential = false;
        bool bUses = false;

        bool In(const Actor* actor) const { return FindMember(actor) != nullptr; }
        const Member* FindMember(const Actor* actor) const;
        Member* FindMember(const Actor* actor);
        void Clear();
    };

    // The radius of the conversation circle by group size (2..5).
    static float GetGroupRadius(int32_t size);

    explicit ConferentionAnalyzer(Manager* manager);
    ~ConferentionAnalyzer() override;

    uint32_t GetClassId() const override { return CLASS_ID; }
    // Loads the default template; false (and the warning) when the default file does not load,
    // the default template then has no nodes.
    bool Initialize() override;
    void UpdateAsync() override;
    const char* GetName() const override { return "conferention analyzer"; }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // The template of a conference logic file: template 0 for "", "default" and the default
    // file; a loaded one by its resolved name; else the file is loaded as a new template. Null
    // when it does not load.
    Template* GetTemplate(const char* fileName);
    uint32_t GetNumTemplates() const { return m_Templates.Size(); }
    Template* GetTemplateAt(uint32_t index) const
    {
        return index < m_Templates.Size() ? m_Templates[index] : nullptr;
    }
    // The index of a template (what an actor keeps as its conference template), -1 for none.
    int32_t GetTemplateIndex(const Template* templ) const;

    // One formation pass: with an actor over its tactical group, without one over every actor.
    void UpdateConferences(Actor* actor);
    // The used conferences in slot order whose meeting point lies in the box (when given) and
    // that have the actor as a member (when given); at most max. The count written.
    uint32_t FindConferences(Actor* actor, Conference** out, uint32_t max, const Box3* box);
    Conference::Member* JoinConference(Actor* actor, Conference* conference);
    void LeaveConference(Actor* actor, Conference* conference);
    uint32_t GetConferenceIndex(const Conference* conference) const;
    Conference* GetConference(uint32_t index);
    bool IsInConference(const Actor* actor) const;
    // Takes the actor out of every conference it is in; those conferences end.
    void RemoveActor(Actor* actor);

    // Candidate tests of a formation pass.
    bool IsPotentialActor(Actor* actor) const;
    bool CanJoin(Actor* actor) const;
    bool IsAtTaskPoint(Actor* actor) const;
    bool CanInitiate(Actor* actor) const;

    // The pacing counters (kept in the save).
    uint32_t GetFrameCount() const { return m_nFrameCount; }
    uint32_t GetSecondCount() const { return m_nSecondCount; }
    uint32_t GetSecond() const { return m_nSecond; }

private:
    struct SmallGroup;

    void DeleteTemplates();
    bool FormConference(SmallGroup& group);
    bool FindStandPoint(Actor* member, const Conference& conference, Vector3* out);
    bool SaveLoad(utility::SerializerEx& pass);
    // The name to ask GetTemplate for a template name kept in a save: a full name under a root
    // folder as "root:rest"; null for a name that leaves the data roots.
    static const char* SavedTemplateName(const char* stored, BufString<32, 0>& out);

    Conference m_Conferences[MAX_CONFS];
    BufArray<Template*, 16> m_Templates;
    uint32_t m_nFrameCount = 0;
    uint32_t m_nSecondCount = 0;
    uint32_t m_nSecond = 0;
};

} // namespace Vesk::kavrel::ai
