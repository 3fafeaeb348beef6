// What assistive technology is told about the application's own plain
// widgets, which Qt would otherwise describe as fillers: the "Sessions"
// window and the app windows are windows, and a sidebar volume row (shown,
// never operated) and an app window's title bar are texts.
#pragma once

namespace tovanel::desktop {

// Installs, once, the factory for those widgets. Their constructors call it.
void install_app_accessibility();

}  // namespace tovanel::desktop
