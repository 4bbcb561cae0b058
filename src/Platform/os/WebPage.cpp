#include "Platform/os/WebPage.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace Vesk::os
{

bool OpenWebPageWith(const char* program, const char* url)
{
    if (program == nullptr || program[0] == 0 || url == nullptr || url[0] == 0)
        return false;
    // A pipe closed on exec tells whether the opener was started: the grandchild writes its
    // errno into it only when execvp fails.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
    {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0)
    {
        // The child starts the opener as its own child and leaves at once, so the opener is
        // nobody's to wait for and the game never blocks on the browser.
        close(fds[0]);
        const pid_t opener = fork();
        if (opener == 0)
        {
            setsid();
            char* const argv[] = {const_cast<char*>(program), const_cast<char*>(url), nullptr};
            execvp(program, argv);
            const int error = errno;
            (void)!write(fds[1], &error, sizeof(error));
            _exit(127);
        }
        if (opener < 0)
        {
            const int error = errno;
            (void)!write(fds[1], &error, sizeof(error));
        }
        _exit(0);
    }
    close(fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    int error = 0;
    ssize_t got;
    do
        got = read(fds[0], &error, sizeof(error));
    while (got < 0 && errno == EINTR);
    close(fds[0]);
    return got == 0;
}

bool OpenWebPage(const char* url)
{
    return OpenWebPageWith("xdg-open", url);
}

} // namespace Vesk::os
