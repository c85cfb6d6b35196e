// The window shell on GTK 3 and WebKitGTK 4.1 (see app/shell.h for the
// contract). The loop is GTK's main loop; sync commands run on it, and every
// reply and event reaches the page from it.
#pragma once

#include <memory>

#include "app/shell.h"

namespace orveth::gtk_host {

// Initialises GTK; a program that cannot open its display ends here with a
// fatal message. `argv` is kept for a restart.
std::unique_ptr<app::ShellBuilder> new_shell(int argc, char** argv);

}  // namespace orveth::gtk_host
