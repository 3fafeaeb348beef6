// Marks the widgets whose text is a secret (a recovery secret, a sign-in or
// device code): such text is shown to the person and never copied out of
// the program by its test aids, such as the state dump.
#pragma once

#include <QVariant>
#include <QWidget>

namespace tovanel::desktop {

inline constexpr char kSecretTextProperty[] = "tovanel_secret_text";

inline void set_secret_text(QWidget& widget, bool secret) {
  if (widget.property(kSecretTextProperty).toBool() != secret) {
    widget.setProperty(kSecretTextProperty, secret);
  }
}

[[nodiscard]] inline bool holds_secret_text(const QWidget& widget) {
  return widget.property(kSecretTextProperty).toBool();
}

}  // namespace tovanel::desktop
