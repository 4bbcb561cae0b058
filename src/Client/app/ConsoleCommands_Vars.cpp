// Console variables, debug-output values, the command list and command files from the console.
#include <cstdint>

#include "Core/BufString.h"
#include "Core/OutputDevice.h"
#include "Core/VeskArray.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "UI/ParseArgs.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

// Reads and writes console variables and debug-output values by name, switching on the type each
// one reports. Variable commands look the name up through ConVar, and the debug-output ones ask
// the debug-output system for the kind before calling the matching getter or setter. Handlers
// return 1 when done and 0 when the line could not be used, while parsefile passes on the result
// of running the file. The static objects at the end tie names to handlers, and the empty function
// here gives the linker a reference that keeps them.
void LinkVariableCommands() {}

namespace
{

// Shared by getv and listv, so both show a value the same way. A type outside the four cases
// prints nothing.
void PrintVariable(OutputDevice* out, const ConVar& var)
{
    switch (var.GetType())
    {
    case ConVar::T_BOOL:
        out->Printf("%s = %s", var.GetName(), var.GetBool() ? "true" : "false");
        break;
    case ConVar::T_FLOAT:
        out->Printf("%s = %f", var.GetName(), double(var.GetFloat()));
        break;
    case ConVar::T_STRING:
        out->Printf("%s = \"%s\"", var.GetName(), var.GetString());
        break;
    case ConVar::T_INT:
        out->Printf("%s = %d", var.GetName(), int(var.GetInt()));
        break;
    default:
        break;
    }
}

// The variable argument 1 names, when the line has at least the words it needs; null (said with
// the command's prefix) otherwise.
ConVar* VariableArgument(ParseArgs& args, OutputDevice* out, int32_t words, const char* prefix)
{
    // The words count includes the command itself: setv passes 3 for command, name and value, getv
    // passes 2. The check comes first because argument 1 is read right after it.
    if (args.GetNumArgs() < words)
    {
        out->Printf("%s: Not enought arguments", prefix);
        return nullptr;
    }
    ConVar* var = ConVar::Find(args.GetArg(1));
    if (var == nullptr)
        out->Printf("%s: Variable <%s> not found", prefix, args.GetArg(1));
    return var;
}

int32_t SetVarCommand(ParseArgs& args, OutputDevice* out, void*)
{
    // Both failures have already been reported when this is null, so the caller just returns 0.
    ConVar* var = VariableArgument(args, out, 3, "Setv");
    if (var == nullptr)
        return 0;
    switch (var->GetType())
    {
    case ConVar::T_BOOL:
        var->SetBool(args.GetBool(2));
        break;
    case ConVar::T_FLOAT:
        var->SetFloat(args.GetFloat(2));
        break;
    case ConVar::T_STRING:
    {
        char text[ConCommand::kLineBufferSize];
        // Read as a string argument, not a single word, so that a quoted value can hold blanks. If
        // nothing can be read, the variable becomes empty instead of keeping its old text.
        const char* quoted = args.GetString(2, text, sizeof(text));
        var->SetString(quoted != nullptr ? quoted : "");
        break;
    }
    case ConVar::T_INT:
        var->SetInt(args.GetInt(2));
        break;
    default:
        break;
    }
    return 1;
}

int32_t GetVarCommand(ParseArgs& args, OutputDevice* out, void*)
{
    const ConVar* var = VariableArgument(args, out, 2, "Getv");
    if (var == nullptr)
        return 0;
    PrintVariable(out, *var);
    return 1;
}

int32_t ListVarsCommand(ParseArgs&, OutputDevice* out, void*)
{
    for (const ConVar* var = ConVar::GetFirst(); var != nullptr; var = var->GetNext())
        PrintVariable(out, *var);
    return 1;
}

// The listing's own type numbers: 0 boolean, 1 integer, 2 float, 3 string.
int32_t SysListVarsCommand(ParseArgs&, OutputDevice* out, void*)
{
    // The begin and end lines frame the listing, so a reader of the output can tell where it
    // starts and when it is complete.
    out->Print("#sys convar_begin");
    for (const ConVar* var = ConVar::GetFirst(); var != nullptr; var = var->GetNext())
    {
        switch (var->GetType())
        {
        case ConVar::T_BOOL:
            // Name and type come before the value: a boolean x that is on gives "#sys convar x 0
            // 1". The type digits are written into the formats and do not follow the ConVar
            // constants, so reordering those leaves the output unchanged.
            out->Printf("#sys convar %s 0 %d", var->GetName(), var->GetBool() ? 1 : 0);
            break;
        case ConVar::T_INT:
            out->Printf("#sys convar %s 1 %d", var->GetName(), int(var->GetInt()));
            break;
        case ConVar::T_FLOAT:
            // Rounded to three decimals: 0.5 is listed as 0.500 and 0.0004 as 0.000, so small
            // values cannot be recovered from the listing.
            out->Printf("#sys convar %s 2 %2.3f", var->GetName(), double(var->GetFloat()));
            break;
        case ConVar::T_STRING:
            // The text goes out without quotes. Being last on the line, it may contain blanks:
            // what follows the type number is the value.
            out->Printf("#sys convar %s 3 %s", var->GetName(), var->GetString());
            break;
        default:
            break;
        }
    }
    out->Print("#sys convar_end");
    return 1;
}

int32_t ListCommandsCommand(ParseArgs&, OutputDevice* out, void*)
{
    for (const ConCommand* command = ConCommand::GetFirst(); command != nullptr; command = command->GetNext())
        out->Print(command->GetName());
    return 1;
}

int32_t DescribeCommand(ParseArgs& args, OutputDevice* out, void*)
{
    if (args.GetNumArgs() < 2)
    {
        out->Print("CmdInfo: Not enought arguments");
        return 0;
    }
    const ConCommand* command = ConCommand::Find(args.GetArg(1));
    // An unknown name returns 0 without a message, unlike a missing argument.
    if (command == nullptr)
        return 0;
    // A command may be registered without help text, and the null is replaced before printing.
    out->Print(command->GetHelp() != nullptr ? command->GetHelp() : "No description");
    return 1;
}

int32_t ParseFileCommand(ParseArgs& args, OutputDevice* out, void*)
{
    char name[256];
    if (args.GetNumArgs() < 2 || args.GetWord(1, name, sizeof(name)) == nullptr)
    {
        out->Print("ParseFile: File not specified");
        return 0;
    }
    // A name from the console may not leave the data folders.
    if (!VFS_IsSafeName(name))
    {
        out->Printf("ParseFile: File <%s> not found", name);
        return 0;
    }
    return ConCommand::ExecuteFile(name, out);
}

// ---- Debug-output values ------------------------------------------------------------------------

// The kind of the named value; said when unknown (-1).
int32_t ModifierType(DebugOutputSystem* system, const char* name, OutputDevice* out)
{
    // The negative result is passed on after the message. Callers switch on it and land in their
    // default case, which returns 0 without printing again.
    const int32_t type = system->GetModifierType(name);
    if (type < 0)
        out->Printf("Getv: Debug output modificator <%s> not found", name);
    return type;
}

int32_t SetDebugValueCommand(ParseArgs& args, OutputDevice* out, void*)
{
    if (args.GetNumArgs() < 3)
    {
        out->Print("Getv: Not enought arguments");
        return 0;
    }
    DebugOutputSystem* system = GetDebugOutputSystem();
    const char* name = args.GetArg(1);
    // The kind decides how argument 2 is read: as a float, a boolean or, for a combo, the index of
    // the item and not its text.
    switch (ModifierType(system, name, out))
    {
    case DebugOutputDevice::IModifier::kFloat:
        system->SetFloatModifier(name, args.GetFloat(2));
        return 1;
    case DebugOutputDevice::IModifier::kBool:
        system->SetBoolModifier(name, args.GetBool(2));
        return 1;
    case DebugOutputDevice::IModifier::kCombo:
        system->SetComboModifier(name, args.GetInt(2));
        return 1;
    default:
        return 0;
    }
}

int32_t GetDebugValueCommand(ParseArgs& args, OutputDevice* out, void*)
{
    if (args.GetNumArgs() < 2)
    {
        out->Print("Getv: Not enought arguments");
        return 0;
    }
    DebugOutputSystem* system = GetDebugOutputSystem();
    const char* name = args.GetArg(1);
    switch (ModifierType(system, name, out))
    {
    case DebugOutputDevice::IModifier::kFloat:
    {
        // Starts from a known value, so the line printed below is defined even if the getter
        // writes nothing; the bool and combo cases do the same.
        float value = 0.0f;
        system->GetFloatModifier(name, &value);
        out->Printf("%s = %2.3f", name, double(value));
        return 1;
    }
    case DebugOutputDevice::IModifier::kBool:
    {
        bool value = false;
        system->GetBoolModifier(name, &value);
        out->Printf("%s = %s", name, value ? "true" : "false");
        return 1;
    }
    case DebugOutputDevice::IModifier::kCombo:
    {
        int32_t index = 0;
        VArray<BufString<32, 0>> items;
        system->GetComboModifier(name, &index);
        system->GetComboItems(name, &items);
        // The index is checked against the item list before use. With three items, 0 to 2 print
        // the item's text, while -1 or 3 print an empty one. The pointer refers to memory held by
        // items, so it must be used before that array goes out of scope.
        const char* item = index >= 0 && uint32_t(index) < items.Size() ? items[uint32_t(index)].Get() : "";
        out->Printf("%s = %s", name, item);
        return 1;
    }
    default:
        return 0;
    }
}

int32_t DumpDebugValuesCommand(ParseArgs&, OutputDevice*, void*)
{
    // The command's own output device is not passed on, so where the dump appears is up to the
    // debug-output system.
    GetDebugOutputSystem()->DumpModifiers();
    return 1;
}

ConCommand s_SetVar("setv", &SetVarCommand, "Set variable value");
ConCommand s_GetVar("getv", &GetVarCommand, "Get variable value");
ConCommand s_ListVars("listv", &ListVarsCommand, "List variables");
ConCommand s_ListCommands("listc", &ListCommandsCommand, "List commands");
ConCommand s_Describe("dc", &DescribeCommand, "Show command description");
ConCommand s_ParseFile("parsefile", &ParseFileCommand, "Parse script file");
ConCommand s_SetDebugValue("setdov", &SetDebugValueCommand, "Set debug output value");
ConCommand s_GetDebugValue("getdov", &GetDebugValueCommand, "Get debug output value");
ConCommand s_DumpDebugValues("dumpdov", &DumpDebugValuesCommand, "Get debug output value (sys)");
ConCommand s_SysListVars("syslistv", &SysListVarsCommand, "List variables (sys)");
// Same handler as setv, so its error messages also begin with "Setv" and a change there affects
// both commands.
ConCommand s_SysSetVar("syssetv", &SetVarCommand, "Set variable value (sys)");

} // namespace
} // namespace Vesk::kavrel
