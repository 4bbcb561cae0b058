// Opening a web page in the user's browser: the desktop's opener program is started with the
// address as its one argument (an argument vector, never a command line read by a shell), and
// the caller does not wait for the browser.
#pragma once

namespace Vesk::os
{

// Starts "xdg-open" with the address. False for a null or empty address or when no
// process could be started; true once the opener was started (whether the browser shows the page
// is the desktop's business).
bool OpenWebPage(const char* url);
// The same with another opener program (looked up on PATH when it has no slash).
bool OpenWebPageWith(const char* program, const char* url);

} // namespace Vesk::os
