#pragma once

namespace tovanel::desktop {

// Installs, once, the factory that gives controls, host texts and text
// editors their own accessibility nodes. Their constructors call it.
void install_accessibility_factory();

}  // namespace tovanel::desktop
