#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace tovanel::desktop {

// The program's embedded icon set. The bytes live in the program image;
// loading hands out a view of them, never a copy.
class Assets {
 public:
  static constexpr std::array<std::string_view, 5> kNames = {"add", "check-on", "check-mixed",
                                                             "invite-to-session", "volume"};

  // The five names, in listing order.
  [[nodiscard]] static std::span<const std::string_view> list() noexcept { return kNames; }
  // The asset's bytes (SVG text or PNG), or nothing for an unknown name.
  [[nodiscard]] static std::optional<std::span<const std::byte>> load(std::string_view name);

  // The named asset drawn at `size` px in `color` (every pixel takes the
  // colour, keeping the asset's own alpha times the colour's). A null image
  // for an unknown name. Recently drawn marks are cached; UI thread only.
  [[nodiscard]] static QImage tinted(std::string_view name, QSizeF size, const QColor& color,
                                     qreal device_pixel_ratio);
};

}  // namespace tovanel::desktop
