// Console commands: named handlers that join one global list when they are constructed. A line
// of console text names the command in its first argument; the handler receives the parsed
// arguments, the output device to answer on and the command's user data.
#pragma once

#include <cstdint>

namespace Vesk
{

class OutputDevice;
class ParseArgs;

using ConCommandFunc = int32_t (*)(ParseArgs& args, OutputDevice* output, void* userData);

class ConCommand
{
public:
    static constexpr int32_t kMaxArgs = 32;
    static constexpr int32_t kLineBufferSize = 1024;
    // Lines of a command file are taken up to this many characters.
    static constexpr uint32_t kMaxFileLine = 255;

    ConCommand(const char* name, ConCommandFunc func, const char* help = nullptr, void* userData = nullptr);
    ~ConCommand();
    ConCommand(const ConCommand&) = delete;
    ConCommand& operator=(const ConCommand&) = delete;

    const char* GetName() const { return m_Name; }
    const char* GetHelp() const { return m_Help; }
    void* GetUserData() const { return m_UserData; }
    ConCommand* GetNext() const { return m_next; }

    static ConCommand* Find(const char* name);
    static ConCommand* GetFirst();

    // Parses the line with the console's argument list and runs the command it names; the
    // handler's result, or 0 when no command runs. A null output is the log's current device.
    static int32_t Execute(const char* line, OutputDevice* output);
    // What ExecuteFile met in a file: the lines it ran and those whose first word names no
    // command. Execute passes over such a line without a word; the report lets the caller of a
    // file that must run (the start-up script) say that it did not.
    struct FileReport
    {
        static constexpr uint32_t kLineShown = 48;
        bool opened = false;                    // the file was there and opened
        bool unreadable = false;                // it opened, but its bytes could not be read
        int32_t executed = 0;                   // lines that named a command
        int32_t unknown = 0;                    // lines whose first word names no command
        char firstUnknown[kLineShown + 1] = {}; // the first of those, cut, other than printable ASCII as '?'
    };
    // Runs every line of the file that is not empty, a ';' line or a "//" line; 0 when the file
    // cannot be opened, else the result of closing it. The report, when given, is filled in.
    static int32_t ExecuteFile(const char* strFile, OutputDevice* output, FileReport* report = nullptr);

    // The argument list of the console: the global object's once the global objects are built.
    static ParseArgs* GetParseArgs();
    // Test seam: replaces the argument list Execute uses (null goes back to the global one).
    static ParseArgs* SetParseArgs(ParseArgs* args);

private:
    // Execute, telling whether the line named a command.
    static int32_t ExecuteLine(const char* line, OutputDevice* output, bool& found);

    const char* m_Name;
    const char* m_Help;
    ConCommandFunc m_func;
    void* m_UserData;
    ConCommand* m_next = nullptr;
    ConCommand* m_prev = nullptr;
};

extern ConCommand* g_cmdListHead;
extern ConCommand* g_cmdListTail;

} // namespace Vesk
