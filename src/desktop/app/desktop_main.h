// The desktop application's start-up, in a fixed order: the request worker
// (whose first act is making sure the local service runs), the session-link
// channel, the UI platform, and once launching has finished the appearance,
// the embedded font, the key bindings and menus, the Shell with its host and
// listeners, and the "Sessions" window.
#pragma once

namespace tovanel::desktop {

// Runs the application until its run loop ends (the last window closed or
// Quit) and returns the loop's exit code. The UI thread never waits for the
// service: the window shows the opening state until the first reply.
// Conditions start-up cannot continue from (no worker thread, no wake-up
// descriptor, no font, no light appearance) stop the program.
int main(int& argc, char** argv);

}  // namespace tovanel::desktop
