// The log lines of one running session as a scrolling list of plain text
// rows.
#pragma once

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QStaticText>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/widgets/accessibility_ids.h"

namespace tovanel::desktop {

// The list is virtualized: every row has the same height, and only the rows
// inside the viewport are laid out, painted and published to assistive
// technology, so a log of any length costs one screen of rows.
//
// The scroll position is kept as the first visible row and a pixel offset
// into it, so the first visible line stays put while lines are appended;
// showing another source starts at the top again. Row i keeps its
// accessibility identity while the log has at least i + 1 lines.
//
// The view owns its lines (one immutable list, replaced as a whole) and its
// row identities. UI thread only.
class LogView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kFontSize = 11;
  static constexpr int kLineHeight = 16;
  static constexpr int kRowPadding = 4;
  static constexpr int kRowHeight = kLineHeight + kRowPadding;
  static constexpr std::string_view kEmptyText = "No log messages yet";

  using Lines = std::vector<std::string>;

  // Where the list is scrolled to: the first visible row and how many
  // pixels of it are scrolled past.
  struct ScrollPosition {
    std::size_t index = 0;
    int offset = 0;
    friend bool operator==(const ScrollPosition&, const ScrollPosition&) = default;
  };

  explicit LogView(QWidget* parent = nullptr);
  ~LogView() override;
  LogView(const LogView&) = delete;
  LogView& operator=(const LogView&) = delete;

  // Shows `lines` of the source `key`. A new key scrolls to the top; the
  // same lines under the same key change nothing and repaint nothing;
  // otherwise the first visible row stays, limited to the new line count.
  void set(std::string_view key, std::span<const std::string> lines);

  [[nodiscard]] const std::optional<std::string>& source_key() const noexcept {
    return source_key_;
  }
  // Never null; the list a paint in progress reads stays valid until its
  // holder lets go of it.
  [[nodiscard]] const std::shared_ptr<const Lines>& lines() const noexcept { return lines_; }
  // None until something set the position: the top.
  [[nodiscard]] const std::optional<ScrollPosition>& scroll_position() const noexcept {
    return position_;
  }
  // Scrolls so that `position` is the top of the viewport, as the user's
  // scrolling does; the offset is taken modulo the row height.
  void scroll_to(ScrollPosition position);
  // The rows [first, last) inside the viewport now.
  [[nodiscard]] std::pair<std::size_t, std::size_t> visible_rows() const;
  // The accessibility identity of row `row` (below the line count),
  // reserved on first use and kept while the row exists.
  [[nodiscard]] std::uint32_t row_accessibility_id(std::size_t row);
  // The identity of the "No log messages yet" text.
  [[nodiscard]] std::uint32_t empty_accessibility_id() const noexcept {
    return empty_identity_.number();
  }
  // How many times the view asked to be repainted.
  [[nodiscard]] std::uint64_t repaint_requests() const noexcept { return repaint_requests_; }

  // The accessible node of row `row`, created on first use; null past the
  // end. For the view's accessible interface.
  [[nodiscard]] QAccessibleInterface* row_accessible(std::size_t row);
  // The row's rectangle in viewport coordinates.
  [[nodiscard]] QRect row_rect(std::size_t row) const;

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // Pixel distance of the viewport's top from the list's top, with the
  // position limited to what can be scrolled.
  [[nodiscard]] int top_pixel() const;
  void sync_scrollbar();
  void drop_row_accessibles(std::size_t from);
  void notify();

  std::optional<std::string> source_key_;
  std::shared_ptr<const Lines> lines_ = std::make_shared<const Lines>();
  std::optional<ScrollPosition> position_;
  std::vector<AccessibilityIdentity> row_identities_;
  // Accessible nodes of rows that assistive technology asked for, by row.
  std::map<std::size_t, QAccessible::Id> row_accessibles_;
  // The visible rows' text, shaped once while they stay in sight at this
  // width.
  std::map<std::size_t, QStaticText> shaped_rows_;
  int shaped_width_ = -1;
  std::string identity_prefix_;
  AccessibilityIdentity empty_identity_;
  bool syncing_ = false;
  std::uint64_t repaint_requests_ = 0;
};

}  // namespace tovanel::desktop
