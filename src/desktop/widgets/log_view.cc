/*
 * Paints the log of one session as a virtualized list and publishes it to assistive technology.
 * LogView holds one shared, immutable list of lines and a scroll position kept as a row plus a
 * pixel offset. set() and scroll_to() clamp that position and sync_scrollbar() pushes it into the
 * vertical scroll bar; scrollContentsBy() reads the bar back only when the user moved it.
 * paintEvent shapes only the rows that visible_rows() reports and caches them per row until they
 * scroll away or the width changes. A Qt accessibility factory, installed once by the constructor,
 * gives the view a list interface whose children are row nodes created lazily by row_accessible()
 * and kept in row_accessibles_ until the lines shrink or the view is destroyed.
 */
#include "desktop/widgets/log_view.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <limits>

#include "desktop/style/font.h"

namespace tovanel::desktop {
namespace {

// Row text colour: black at 80 %; the empty state: black at alpha 128.
constexpr QRgb kRowTextColor = 0xcc000000;
constexpr QRgb kEmptyTextColor = 0x80000000;

// A log line can be as long as a whole reply; a row never shows more than
// fits on a screen, so painting looks at the first bytes only.
constexpr std::size_t kMaxPaintedBytes = 2048;

// The row key of the empty-state text among the accessible nodes.
constexpr std::size_t kEmptyRow = std::numeric_limits<std::size_t>::max();

// Cuts an over-long line at kMaxPaintedBytes, stepping back over UTF-8 continuation bytes (top
// bits 10) so the cut never splits a character. For example, if byte 2048 is the second byte of a
// two-byte character, end moves to 2047 and that character is dropped whole.
QString painted_text(std::string_view line) {
  if (line.size() > kMaxPaintedBytes) {
    std::size_t end = kMaxPaintedBytes;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xc0) == 0x80) --end;
    line = line.substr(0, end);
  }
  QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
  // One row is one line: breaks and tabs show as spaces.
  for (QChar& c : text)
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator)
      c = u' ';
  return text;
}

// Gives each view its own prefix, such as "log-view:1:" and then "log-view:2:", so identities of
// different views in one process never share a string. fetch_add returns the old value, so the
// first prefix is numbered 1.
std::string next_prefix() {
  static std::atomic<std::uint64_t> serial{0};
  return "log-view:" + std::to_string(serial.fetch_add(1) + 1) + ":";
}

// One row, or the empty-state text, as static text.
class LogRowAccessible final : public QAccessibleInterface {
 public:
  // The view is held through a QPointer, so every method checks for a destroyed view and answers
  // empty instead of touching it. A row of kEmptyRow stands for the empty-state text.
  LogRowAccessible(LogView* view, std::size_t row) : view_(view), row_(row) {}

  [[nodiscard]] bool isValid() const override { return !view_.isNull(); }
  // The node has no QObject of its own; it is registered by id in row_accessible() and deleted in
  // drop_row_accessibles().
  [[nodiscard]] QObject* object() const override { return nullptr; }
  [[nodiscard]] QWindow* window() const override {
    return view_.isNull() ? nullptr : view_->window()->windowHandle();
  }
  [[nodiscard]] QAccessibleInterface* focusChild() const override { return nullptr; }
  [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  [[nodiscard]] QAccessibleInterface* parent() const override {
    return view_.isNull() ? nullptr : QAccessible::queryAccessibleInterface(view_.data());
  }
  [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
  [[nodiscard]] int childCount() const override { return 0; }
  [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  // Name and Value both give the full stored line, not the cut and flattened painted text. A row
  // index past the current end gives empty text.
  [[nodiscard]] QString text(QAccessible::Text t) const override {
    if (view_.isNull() || (t != QAccessible::Name && t != QAccessible::Value)) return {};
    if (row_ == kEmptyRow)
      return QString::fromUtf8(LogView::kEmptyText.data(), LogView::kEmptyText.size());
    const auto& lines = *view_->lines();
    if (row_ >= lines.size()) return {};
    return QString::fromStdString(lines[row_]);
  }
  void setText(QAccessible::Text, const QString&) override {}

  [[nodiscard]] QRect rect() const override {
    if (view_.isNull()) return {};
    // The empty state covers the whole viewport; the viewport rectangle is then moved to screen
    // coordinates.
    const QRect local = row_ == kEmptyRow ? view_->viewport()->rect() : view_->row_rect(row_);
    return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
  }
  [[nodiscard]] QAccessible::Role role() const override { return QAccessible::StaticText; }
  [[nodiscard]] QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    if (view_.isNull() || row_ == kEmptyRow) return s;
    // Rows outside [first, last) are marked both invisible and offscreen; the empty-state node
    // never is.
    const auto [first, last] = view_->visible_rows();
    s.invisible = row_ < first || row_ >= last;
    s.offscreen = s.invisible;
    return s;
  }

  [[nodiscard]] std::size_t row() const noexcept { return row_; }

 private:
  QPointer<LogView> view_;
  std::size_t row_;
};

// The list: its children are the rows inside the viewport, or the
// empty-state text.
class LogViewAccessible final : public QAccessibleWidget {
 public:
  explicit LogViewAccessible(LogView* view) : QAccessibleWidget(view, QAccessible::List) {}

  [[nodiscard]] LogView* view() const { return static_cast<LogView*>(widget()); }

  // With no lines there is exactly one child, the empty-state node. Otherwise there is one child
  // per visible row, so child i is row first + i.
  [[nodiscard]] int childCount() const override {
    if (view()->lines()->empty()) return 1;
    const auto [first, last] = view()->visible_rows();
    return static_cast<int>(last - first);
  }

  [[nodiscard]] QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    if (view()->lines()->empty()) return view()->row_accessible(kEmptyRow);
    return view()->row_accessible(view()->visible_rows().first + static_cast<std::size_t>(index));
  }

  // Inverts child(): only LogRowAccessible nodes can be children, and a row outside the current
  // visible range gets -1.
  [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* row = dynamic_cast<const LogRowAccessible*>(child);
    if (row == nullptr) return -1;
    if (view()->lines()->empty()) return row->row() == kEmptyRow ? 0 : -1;
    const auto [first, last] = view()->visible_rows();
    if (row->row() < first || row->row() >= last) return -1;
    return static_cast<int>(row->row() - first);
  }

  // A linear search by screen rectangle, covering only the visible rows.
  [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i) {
      QAccessibleInterface* c = child(i);
      if (c != nullptr && c->rect().contains(x, y)) return c;
    }
    return nullptr;
  }
};

// Qt passes the class name of each object it needs an interface for, and only an exact LogView
// name is claimed. A subclass reports its own class name, so it is not matched here and falls
// through to other factories.
QAccessibleInterface* log_view_factory(const QString& class_name, QObject* object) {
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  if (class_name == QLatin1String(LogView::staticMetaObject.className()))
    return new LogViewAccessible(static_cast<LogView*>(object));
  return nullptr;
}

// The function-local static runs the installation once per process, however many views are built.
void install_log_view_accessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&log_view_factory);
    return true;
  }();
  (void)installed;
}

}  // namespace

// empty_identity_ is built from identity_prefix_; this works because identity_prefix_ is declared
// before it in the class.
LogView::LogView(QWidget* parent)
    : QAbstractScrollArea(parent),
      identity_prefix_(next_prefix()),
      empty_identity_(identity_prefix_ + "empty") {
  install_log_view_accessibility();
  setObjectName(QString::fromStdString(identity_prefix_ + "list"));
  // The list is the session's log wherever it is shown.
  setAccessibleName(QStringLiteral("Log"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  setFont(ui_font(kFontSize, 0));
  // One arrow step of the scroll bar moves exactly one row (20 px).
  verticalScrollBar()->setSingleStep(kRowHeight);
  // Sets the scroll range for the empty list, which is 0.
  sync_scrollbar();
}

LogView::~LogView() {
  // Passing 0 deletes every registered node, the empty-state one included, so Qt's registry keeps
  // no node pointing at this view.
  drop_row_accessibles(0);
}

void LogView::set(std::string_view key, std::span<const std::string> lines) {
  bool key_changed = false;
  // A new key clears the position (the top) before anything else, so the clamping below starts
  // from row 0.
  if (!source_key_ || *source_key_ != key) {
    position_.reset();
    source_key_ = std::string(key);
    key_changed = true;
  }
  const Lines& held = *lines_;
  if (held.size() == lines.size() && std::equal(held.begin(), held.end(), lines.begin())) {
    // With the same lines nothing is replaced; only a key change needs the scroll bar moved to the
    // top and a repaint.
    if (key_changed) {
      sync_scrollbar();
      notify();
    }
    return;
  }
  const std::size_t count = lines.size();
  // Keeps the first visible row, clamped to the new count. For example, {index 40, offset 7} with
  // 30 new lines becomes {30, 0}, which top_pixel() then limits to the last scrollable pixel.
  const ScrollPosition at = position_.value_or(ScrollPosition{});
  position_ = ScrollPosition{std::min(at.index, count), at.index < count ? at.offset : 0};
  // Paints already in progress keep the old list through their own shared_ptr.
  lines_ = std::make_shared<const Lines>(lines.begin(), lines.end());
  // Rows below the old count keep their identities; the others go.
  row_identities_.resize(count);
  // Nodes for rows at or past the new count are deleted. When count is 0, from is 0, so the
  // empty-state node goes too and is made again on demand.
  drop_row_accessibles(count);
  // Cached shaped text may no longer match the new contents of its row.
  shaped_rows_.clear();
  sync_scrollbar();
  notify();
  // ObjectReorder tells assistive technology that the set of children changed; it is sent only
  // while accessibility is active.
  if (QAccessible::isActive()) {
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
  }
}

// Normalises the position: a negative offset becomes 0, whole rows in the offset move into the
// index, and the result is clamped as in set(). For example, {index 2, offset 45} with kRowHeight
// 20 becomes {4, 5}.
void LogView::scroll_to(ScrollPosition position) {
  const std::size_t count = lines_->size();
  position.offset = std::max(0, position.offset);
  position.index += static_cast<std::size_t>(position.offset / kRowHeight);
  position.offset %= kRowHeight;
  position_ =
      ScrollPosition{std::min(position.index, count), position.index < count ? position.offset : 0};
  sync_scrollbar();
  notify();
}

// Rows overlapping [top, top + height): first rounds down and last rounds up, both capped at the
// count. For example, top 30 and height 50 give first 1 and last (30 + 50 + 19) / 20 = 4, that is
// rows 1 to 3.
std::pair<std::size_t, std::size_t> LogView::visible_rows() const {
  const std::size_t count = lines_->size();
  const auto top = static_cast<std::size_t>(top_pixel());
  const auto height = static_cast<std::size_t>(std::max(0, viewport()->height()));
  const std::size_t first = std::min(count, top / kRowHeight);
  const std::size_t last = std::min(count, (top + height + kRowHeight - 1) / kRowHeight);
  return {first, std::max(first, last)};
}

// An identity whose number is 0 is treated as not yet reserved. Rows past row_identities_ give 0.
std::uint32_t LogView::row_accessibility_id(std::size_t row) {
  if (row >= row_identities_.size()) return 0;
  AccessibilityIdentity& identity = row_identities_[row];
  if (identity.number() == 0)
    identity = AccessibilityIdentity(identity_prefix_ + std::to_string(row));
  return identity.number();
}

// Each row has at most one registered node: an existing id is looked up, and otherwise a new node
// is registered. It stays registered until drop_row_accessibles() deletes it.
QAccessibleInterface* LogView::row_accessible(std::size_t row) {
  if (row != kEmptyRow && row >= lines_->size()) return nullptr;
  if (const auto it = row_accessibles_.find(row); it != row_accessibles_.end())
    return QAccessible::accessibleInterface(it->second);
  // The row's identity is reserved before its node exists.
  if (row != kEmptyRow) (void)row_accessibility_id(row);
  auto* node = new LogRowAccessible(this, row);
  row_accessibles_.emplace(row, QAccessible::registerAccessibleInterface(node));
  return node;
}

QRect LogView::row_rect(std::size_t row) const {
  // y is computed in 64 bits and clamped to half the int range, so a far-off row still gets an int
  // coordinate that leaves room for its height.
  const auto y = static_cast<long long>(row) * kRowHeight - top_pixel();
  const auto clamped = std::clamp<long long>(y, std::numeric_limits<int>::min() / 2,
                                             std::numeric_limits<int>::max() / 2);
  return QRect(0, static_cast<int>(clamped), viewport()->width(), kRowHeight);
}

QSize LogView::sizeHint() const {
  // 320 px wide and six rows (120 px) high.
  return QSize(320, 6 * kRowHeight);
}

void LogView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  const int width = viewport()->width();
  // Hold the list for the whole paint, whatever happens to the member.
  const std::shared_ptr<const Lines> lines = lines_;
  if (lines->empty()) {
    painter.setPen(QColor::fromRgba(kEmptyTextColor));
    painter.drawText(QRect(0, 0, width, kLineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::fromUtf8(kEmptyText.data(), kEmptyText.size()));
    return;
  }
  painter.setPen(QColor::fromRgba(kRowTextColor));
  // Eliding depends on the width, so a width change invalidates every shaped row.
  if (width != shaped_width_) {
    shaped_rows_.clear();
    shaped_width_ = width;
  }
  const QFontMetrics metrics(font());
  // Centres the font's height within kLineHeight at the top of the row; the kRowPadding pixels
  // below it stay empty.
  const qreal text_top = (kLineHeight - metrics.height()) / 2.0;
  const auto [first, last] = visible_rows();
  // Rows that scrolled out of sight give up their shaped text.
  std::erase_if(shaped_rows_, [first = first, last = last](const auto& entry) {
    return entry.first < first || entry.first >= last;
  });
  for (std::size_t row = first; row < last; ++row) {
    (void)row_accessibility_id(row);
    auto shaped = shaped_rows_.find(row);
    if (shaped == shaped_rows_.end()) {
      // A row is shaped once: flattened and cut by painted_text, elided to the width, and prepared
      // for this font.
      QStaticText text(metrics.elidedText(painted_text((*lines)[row]), Qt::ElideRight, width));
      text.setTextFormat(Qt::PlainText);
      text.prepare(QTransform(), font());
      shaped = shaped_rows_.emplace(row, std::move(text)).first;
    }
    painter.drawStaticText(QPointF(0, row_rect(row).top() + text_top), shaped->second);
  }
}

void LogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  sync_scrollbar();
}

void LogView::scrollContentsBy(int, int) {
  // syncing_ separates value changes made by sync_scrollbar(), which must not overwrite the stored
  // position, from the user's own scrolling.
  if (!syncing_) {
    // The user scrolled: the scroll bar's value is now the position.
    const int value = verticalScrollBar()->value();
    // For example, a bar value of 65 becomes {index 3, offset 5}.
    position_ = ScrollPosition{static_cast<std::size_t>(value / kRowHeight), value % kRowHeight};
  }
  viewport()->update();
}

// Clamps the wanted pixel to [0, content height − viewport height]. For example, 10 lines (200 px)
// in a 150 px viewport allow at most 50, so a position of {8, 0} shows from pixel 50.
int LogView::top_pixel() const {
  const ScrollPosition at = position_.value_or(ScrollPosition{});
  const long long content = static_cast<long long>(lines_->size()) * kRowHeight;
  const long long scrollable = std::max<long long>(0, content - std::max(0, viewport()->height()));
  const long long wanted = static_cast<long long>(at.index) * kRowHeight + at.offset;
  return static_cast<int>(std::clamp<long long>(
      wanted, 0, std::min<long long>(scrollable, std::numeric_limits<int>::max())));
}

// The page step is at least one row, and the range is the scrollable pixels capped at INT_MAX.
// syncing_ is set around these calls because setting the range and value can call
// scrollContentsBy().
void LogView::sync_scrollbar() {
  syncing_ = true;
  QScrollBar& bar = *verticalScrollBar();
  const long long content = static_cast<long long>(lines_->size()) * kRowHeight;
  const long long scrollable = std::max<long long>(0, content - std::max(0, viewport()->height()));
  bar.setPageStep(std::max(kRowHeight, viewport()->height()));
  bar.setRange(0,
               static_cast<int>(std::min<long long>(scrollable, std::numeric_limits<int>::max())));
  bar.setValue(top_pixel());
  syncing_ = false;
}

void LogView::drop_row_accessibles(std::size_t from) {
  // kEmptyRow is the largest possible key, so the walk reaches it last and skips it unless from is
  // 0.
  for (auto it = row_accessibles_.lower_bound(from); it != row_accessibles_.end();) {
    // The empty-state node stays unless every node goes.
    if (it->first == kEmptyRow && from != 0) {
      ++it;
      continue;
    }
    QAccessible::deleteAccessibleInterface(it->second);
    it = row_accessibles_.erase(it);
  }
}

void LogView::notify() {
  // Counts every request, even when Qt merges several updates into one paint.
  ++repaint_requests_;
  viewport()->update();
}

}  // namespace tovanel::desktop
