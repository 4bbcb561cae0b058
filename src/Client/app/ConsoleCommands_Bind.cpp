// "bind" and "unbind": keys of the input control "bind_control" that toggle a boolean console
// variable (a switch) or run a console line (a command). Every bound key is one binding whose
// user data is its record; the records form one list that lives until the program ends.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/BufString.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Input/InputControl.h"
#include "Input/InputServer.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "UI/ParseArgs.h"

namespace Vesk::kavrel
{

// Turns console lines into key bindings and carries them out when a key fires. The bind command
// checks its words first, then appends a new record to the list and hands the same pointer to a
// new binding of the control. OnBind later gets the record back from the binding and toggles the
// variable or executes the line. The list owns the records and the bindings only borrow them, so
// unbind must free a record and drop its binding together. The empty function here is a symbol
// other code can reference, which makes the linker keep this object file and its static commands.
void LinkBindCommands() {}

namespace
{

constexpr const char* kBindControl = "bind_control";

// One record per successful bind. The kind decides which field counts: conVar is set for Switch
// and stays null for Command, while command is filled for Command only.
struct BindControl
{
    enum Kind : int32_t
    {
        Switch = 1,
        Command = 2,
    };
    int32_t kind = 0;
    ConVar* conVar = nullptr;
    BufString<32, 0> command;
    BindControl* next = nullptr;
    BindControl* prev = nullptr;
};

// Both ends are null when the list is empty. Plain pointers with constant initial values are ready
// before static objects are constructed and still usable while they are destroyed, which the
// remover below relies on.
BindControl* s_pBindControlsStart = nullptr;
BindControl* s_pBindControlsEnd = nullptr;

void Append(BindControl* c)
{
    c->prev = s_pBindControlsEnd;
    c->next = nullptr;
    if (s_pBindControlsEnd != nullptr)
        s_pBindControlsEnd->next = c;
    else
        s_pBindControlsStart = c;
    s_pBindControlsEnd = c;
}

// Takes the record out without deleting it; the caller does that. With A, B, C in the list,
// unlinking B joins A and C, and unlinking A makes B the start.
void Unlink(BindControl* c)
{
    // No neighbours means the record is either the only one or not in the list at all. Comparing
    // it with the start tells these apart, so a record that is not linked cannot empty the list.
    if (c->prev == nullptr && c->next == nullptr)
    {
        VESK_ASSERT_TEXT(c == s_pBindControlsStart, "c==s_pBindControlsStart");
        if (c == s_pBindControlsStart)
            s_pBindControlsStart = s_pBindControlsEnd = nullptr;
        return;
    }
    if (c->prev != nullptr)
        c->prev->next = c->next;
    else
        s_pBindControlsStart = c->next;
    if (c->next != nullptr)
        c->next->prev = c->prev;
    else
        s_pBindControlsEnd = c->prev;
    c->next = c->prev = nullptr;
}

// Deletes every record at exit.
class BindControlsStaticRemover
{
public:
    BindControlsStaticRemover() = default;
    ~BindControlsStaticRemover()
    {
        while (s_pBindControlsStart != nullptr)
        {
            BindControl* c = s_pBindControlsStart;
            Unlink(c);
            delete c;
        }
    }
};
GlobalObjectWrapper<BindControlsStaticRemover, 3> s_BindControlsRemover;

void OnBind(InputControl*, _INPUTCONTROL* binding, void*)
{
    // Acts on state 1 alone. An empty list also stops it: once the remover has deleted the records
    // at exit, a binding may still hold the address of one.
    if (binding->state != 1 || s_pBindControlsStart == nullptr)
        return;
    auto* bc = static_cast<BindControl*>(binding->userData);
    VESK_ASSERT(bc);
    if (bc == nullptr)
        return;
    switch (bc->kind)
    {
    case BindControl::Switch:
        VESK_ASSERT(bc->conVar);
        if (bc->conVar != nullptr)
            bc->conVar->SetBool(!bc->conVar->GetBool());
        break;
    case BindControl::Command:
    {
        // The line may unbind this very key: it runs from a copy.
        const std::string line = bc->command.Get();
        ConCommand::Execute(line.c_str(), nullptr);
        break;
    }
    default:
        VESK_ASSERT_TEXT(false, "0");
        break;
    }
}

// The key name of a "device:key" argument: the part after the last ':'.
const char* KeyName(const char* word)
{
    // "keyboard:f1" gives "f1", and a plain "f1" comes back whole. The result points into the
    // caller's buffer and lives no longer than that.
    const char* colon = std::strrchr(word, ':');
    return colon != nullptr ? colon + 1 : word;
}

int32_t BindCommand(ParseArgs& args, OutputDevice* out, void*)
{
    char key[128], kindWord[128], target[ConCommand::kLineBufferSize];
    // The count includes the command's own name: key, kind and target make four words.
    if (args.GetNumArgs() <= 3 || args.GetWord(1, key, sizeof(key)) == nullptr)
    {
        out->Print("Bind: Invalid Parameters");
        return 0;
    }
    // A missing input server also gives code 0, so past this check the server pointer can be used
    // without another test.
    const uint16_t code = g_sgInputServer != nullptr ? g_sgInputServer->GetKeyCode(KeyName(key)) : 0;
    if (code == 0)
    {
        out->Printf("Bind: Unknown key <%s>", KeyName(key));
        return 0;
    }
    if (args.GetWord(2, kindWord, sizeof(kindWord)) == nullptr)
    {
        out->Print("Bind: Invalid Parameters");
        return 0;
    }
    int32_t kind = 0;
    if (faststricmp(kindWord, "switch"))
        kind = BindControl::Switch;
    else if (faststricmp(kindWord, "command"))
        kind = BindControl::Command;
    else
    {
        out->Printf("Bind: Unknown bind type <%s>", kindWord);
        return 0;
    }
    if (args.GetWord(3, target, sizeof(target)) == nullptr)
    {
        out->Print("Bind: Invalid Parameters");
        return 0;
    }
    ConVar* conVar = nullptr;
    if (kind == BindControl::Switch)
    {
        conVar = ConVar::Find(target);
        if (conVar == nullptr)
        {
            out->Printf("Bind: Switch variable <%s> not found", target);
            return 0;
        }
        // OnBind flips the variable through GetBool and SetBool, so other types are turned away
        // here.
        if (conVar->GetType() != ConVar::T_BOOL)
        {
            out->Print("Bind: Switch variable can be only of type bool");
            return 0;
        }
    }
    else if (target[0] == '"' && args.GetString(3, target, sizeof(target)) == nullptr)
    {
        // A quoted command may hold blanks.
        out->Print("Bind: Invalid Parameters");
        return 0;
    }
    // Reached only after the checks have passed, so a rejected line leaves neither a record nor a
    // control behind. The control is created on the first successful bind and found again by name
    // later.
    InputControl* control = g_sgInputServer->FindCtrl(kBindControl);
    if (control == nullptr)
    {
        control = g_sgInputServer->NewCtrl(kBindControl, 0);
        control->SetCallback(&OnBind, nullptr);
    }
    auto* record = new BindControl;
    record->kind = kind;
    record->conVar = conVar;
    if (kind == BindControl::Command)
        record->command = target;
    // Nothing looks for an earlier binding of the key: binding it twice makes two records and two
    // bindings.
    Append(record);
    control->AddBinding(0, code, 0, INPUTCONTROL_NOTIFY, record);
    return 1;
}

int32_t UnbindCommand(ParseArgs& args, OutputDevice* out, void*)
{
    char key[128];
    if (args.GetNumArgs() < 2 || args.GetWord(1, key, sizeof(key)) == nullptr)
    {
        out->Print("Unbind: Invalid Parameters");
        return 0;
    }
    const uint16_t code = g_sgInputServer != nullptr ? g_sgInputServer->GetKeyCode(KeyName(key)) : 0;
    if (code == 0)
    {
        out->Printf("Unbind: Unknown key <%s>", KeyName(key));
        return 0;
    }
    InputControl* control = g_sgInputServer->FindCtrl(kBindControl);
    if (control == nullptr)
        return 0;
    // Every binding of the key goes, however often the console bound it.
    std::vector<int32_t> found;
    for (int32_t i = 0; i < control->m_Controls.Size(); ++i)
    {
        _INPUTCONTROL& b = control->m_Controls[i];
        if (b.k1 != code)
            continue;
        // Only the index is noted here, since removing an entry inside the loop would disturb the
        // array being walked.
        found.push_back(i);
        if (auto* record = static_cast<BindControl*>(b.userData))
        {
            Unlink(record);
            delete record;
        }
        // The record is gone by now, so the binding must not keep its address until it is removed
        // below.
        b.userData = nullptr;
    }
    // Highest index first, so that the ones still to come stay valid. With 1 and 3 found, removing
    // 1 first could move the other entry to 2.
    for (auto i = found.rbegin(); i != found.rend(); ++i)
        control->RemoveBinding(*i);
    // Also the result when the control exists but the key had no binding.
    return 1;
}

ConCommand s_Bind("bind", &BindCommand, "Bind commands to input");
ConCommand s_Unbind("unbind", &UnbindCommand, "Unbind commands from input");

} // namespace
} // namespace Vesk::kavrel
