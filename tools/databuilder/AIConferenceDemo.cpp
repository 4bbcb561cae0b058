/*
 * Builds a "conferention" block from two constant tables, one of speech nodes and one of the steps
 * between them; the gate flag picks which pair is used. AddNodes and AddLogic both run over the
 * same node table, so the "Nodes" list and the "FSM" states carry the same names in the same
 * order. The caller owns the root and writes it out afterwards.
 */
#include "AIConferenceDemo.h"

#include <cstdint>
#include <iterator>

namespace Vesk::demo
{

namespace
{

struct DemoNode
{
    const char* name;
    const char* type;
    int32_t priority;
    // Null, like a null animation, leaves its key out of the file; the "wait" nodes use this.
    const char* sound;
    const char* animation;
    // Written for each node, the -1 of "wait" included.
    float length;
    const char* flag; // one boolean key set true, or null
};

// A transition of the logic: from a node to a node when the conditions hold.
struct DemoStep
{
    const char* from;
    const char* to;
    const char* condition; // null: always
    // The value the condition's key is given; unused when the condition is null.
    bool value;
    int32_t priority;
};

void AddNodes(VScriptSave::Block& conference, const DemoNode* nodes, size_t count)
{
    VScriptSave::Block* list = conference.NewBlock("Nodes");
    for (size_t i = 0; i < count; ++i)
    {
        const DemoNode& n = nodes[i];
        VScriptSave::Block* node = list->NewBlock("Node", n.name);
        node->NewKey("Type")->AddString(n.type);
        node->NewKey("Priority")->AddInt(n.priority);
        if (n.sound != nullptr)
            node->NewKey("SoundName")->AddString(n.sound);
        if (n.animation != nullptr)
            node->NewKey("AnimationName")->AddString(n.animation);
        node->NewKey("Length")->AddFloat(n.length);
        if (n.flag != nullptr)
            node->NewKey(n.flag)->AddBool(true);
    }
}

// The states in node order, each with its transitions.
void AddLogic(VScriptSave::Block& conference, const DemoNode* nodes, size_t count, const DemoStep* steps,
              size_t numSteps)
{
    VScriptSave::Block* fsm = conference.NewBlock("FSM");
    for (size_t i = 0; i < count; ++i)
    {
        // A node with no steps, such as "greeting", still gets its state, just without
        // transitions.
        VScriptSave::Block* state = fsm->NewBlock("State", nodes[i].name);
        for (size_t s = 0; s < numSteps; ++s)
        {
            // The std::string makes this compare text; two char pointers would compare addresses.
            // A step whose "from" matches no node is dropped silently, so spell it exactly as in
            // the node table.
            if (std::string(steps[s].from) != nodes[i].name)
                continue;
            VScriptSave::Block* t = state->NewBlock("Transition", steps[s].to);
            t->NewKey("Priority")->AddInt(steps[s].priority);
            // "answer" to "wait" has no condition and stores only its priority, 1; "question" to
            // "answer" stores priority 2 and COND_IS_SPEAKER as false.
            if (steps[s].condition != nullptr)
                t->NewKey(steps[s].condition)->AddBool(steps[s].value);
        }
    }
}

} // namespace

void AddDemoConference(VScriptSave::Block& root, bool gate)
{
    VScriptSave::Block* conference = root.NewBlock("conferention");
    if (!gate)
    {
        static const DemoNode kNodes[] = {
            {"wait", "WAIT", 0, nullptr, nullptr, -1.0f, nullptr},
            {"greeting", "TALK", 2, "ConfGreeting", "talk_01", 3.0f, nullptr},
            {"small_talk", "TALK", 3, "ConfSmallTalk", "talk_02", 5.0f, "IntervalMsg"},
            {"question", "QUESTION", 1, "ConfQuestion", "talk_03", 3.0f, "OnlyBySpeaker"},
            {"answer", "ANSWER", 0, "ConfAnswer", "talk_01", 3.0f, "ForceOldSpeaker"},
            {"joke", "JOKE", 1, "ConfJoke", "laugh_01", 4.0f, "OnlySmallGroup"},
        };
        static const DemoStep kSteps[] = {
            {"question", "answer", "COND_IS_SPEAKER", false, 2},
            {"answer", "wait", nullptr, false, 1},
            {"joke", "wait", "COND_IS_SPEAKING", false, 1},
        };
        AddNodes(*conference, kNodes, std::size(kNodes));
        AddLogic(*conference, kNodes, std::size(kNodes), kSteps, std::size(kSteps));
        // Without this return the gate's nodes and states would be added to the same block.
        return;
    }
    static const DemoNode kNodes[] = {
        {"wait", "WAIT", 0, nullptr, nullptr, -1.0f, nullptr},
        {"report", "TALK", 1, "ConfReport", "talk_02", 4.0f, "StopSpeakOnFinish"},
        {"complaint", "TALK", 2, "ConfComplaint", "talk_01", 3.0f, nullptr},
    };
    // Only "complaint" gets a transition here; "wait" and "report" become empty states.
    static const DemoStep kSteps[] = {
        {"complaint", "wait", "COND_IS_SPEAKING", false, 1},
    };
    AddNodes(*conference, kNodes, std::size(kNodes));
    AddLogic(*conference, kNodes, std::size(kNodes), kSteps, std::size(kSteps));
}

} // namespace Vesk::demo
