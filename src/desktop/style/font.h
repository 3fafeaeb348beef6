#pragma once

#include <QFont>
#include <QString>

namespace tovanel::desktop {

// The family every piece of UI text asks for. It is a substitution name that
// register_bundled_font maps onto the family of the embedded font file, so no
// code depends on what the file itself calls its family.
inline constexpr const char* kUiFamily = "Selvan Variable";

// Registers the embedded UI font with the application's font database and
// maps kUiFamily onto it. Idempotent. Failure is fatal: "bundled control font
// must load". Needs a QGuiApplication.
void register_bundled_font();

// kUiFamily at `pixel_size` px, weight 500, with `letter_spacing` px between
// characters.
[[nodiscard]] QFont ui_font(int pixel_size, qreal letter_spacing);

}  // namespace tovanel::desktop
