#include "desktop/app/guest_window.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/app/app_accessibility.h"
#include "desktop/app/guest_canvas.h"
#include "desktop/app/guest_log_drawer.h"
#include "desktop/app/guest_text.h"
#include "desktop/app/guest_title_bar.h"
#include "desktop/app/window_placement.h"
#include "desktop/style/color.h"
#include "desktop/style/font.h"
#include "desktop/widget_logic/field_sync.h"
#include "desktop/widgets/composition.h"
#include "desktop/widgets/controls.h"
#include "desktop/widgets/host_text.h"
#include "desktop/widgets/log_view.h"
#include "desktop/widgets/text_editor/text_editor.h"
#include "runtime/control_ids.h"
#include "runtime/input_kind.h"
#include "runtime/view_decoder.h"
#include "runtime/view_queries.h"
#include "runtime/view_walk.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {
namespace {

using runtime::InputKind;
using Clock = FrameTicker::Clock;

constexpr QRgb kWindowBackground = 0xffececec;
// Default text: black at 80 %.
constexpr QRgb kDefaultTextColor = 0xcc000000;
constexpr int kContentPadding = 16;
// Gap between the children of rows, columns and lists (0.75 rem).
constexpr int kGap = 12;
// Time from a render to the next display frame.
constexpr int kFrameIntervalMs = 16;
// From this many changed controls on, an in-place update marks the shown
// part of the view for repainting as one rectangle around its layout pass
// (mark_view_for_repaint). Each changed or moved widget otherwise leaves its
// own small rectangle in the window's dirty region, and merging those costs
// more the more there are (with a few hundred, more than painting them);
// rectangles inside one large one merge at no cost.
constexpr std::size_t kRepaintAsOneFrom = 32;
// Palette slots of texts.
constexpr std::size_t kTextSlot = 5;
constexpr std::size_t kSecondaryTextSlot = 6;
// A canvas's background: the palette's background of controls and fields.
constexpr std::size_t kCanvasBackgroundSlot = 2;
constexpr std::uint8_t kTitleStyle = 1;
constexpr std::uint8_t kSecondaryStyle = 2;

// Longest window caption handed to the window system; the title bar elides
// what it shows anyway.
constexpr std::size_t kMaxCaptionBytes = 1024;

constexpr std::string_view kClosingText = "Closing\u2026";
constexpr std::string_view kUnsupportedText = "This control is not supported by this host";
constexpr std::string_view kViewUnreadable = "The app sent a view that cannot be shown: ";

std::string next_identity_prefix() {
  static std::uint64_t serial = 0;
  return "guest:" + std::to_string(++serial);
}

std::string key(std::string_view kind, std::uint64_t id) {
  return std::string(kind) + ":" + std::to_string(id);
}

node::Bytes text_bytes(std::string_view text) {
  return node::Bytes(text.begin(), text.end());
}

node::Bytes u32_bytes(std::uint32_t value) {
  node::Bytes bytes(4);
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

QString qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// `text` cut to at most `limit` bytes at a character boundary.
std::string_view bounded(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

ControlSpec spec_of(const runtime::ViewNode& node, const runtime::Palette& palette) {
  if (const auto* button = node.as<runtime::Button>())
    return ControlSpec::button(button->label, button->style, button->disabled, palette);
  const auto& box = *node.as<runtime::Checkbox>();
  return ControlSpec::checkbox(box.label, box.state, box.disabled, palette);
}

std::uint32_t labelled_id(const runtime::ViewNode& node) {
  if (const auto* button = node.as<runtime::Button>()) return button->id;
  if (const auto* box = node.as<runtime::Checkbox>()) return box->id;
  return 0;
}

// What the view says about a text, a field and a placeholder, applied alike
// to new widgets and to kept ones.
void show_text(GuestText& shown, const runtime::Text& text, const runtime::Palette& palette) {
  const std::size_t colour = text.style == kSecondaryStyle ? kSecondaryTextSlot : kTextSlot;
  shown.set(text.text, text.style == kTitleStyle ? GuestTextRole::Title : GuestTextRole::Body,
            rgba_color(palette.slots[colour]));
}

void show_field(TextEditor& editor, const runtime::Field& field, const runtime::Palette& palette) {
  editor.set_style(text_editor::TextEditorStyle::for_theme(palette));
  editor.set_input_enabled(!field.disabled);
  editor.set_placeholder(field.placeholder);
}

void show_canvas(GuestCanvas& area, const runtime::Canvas& canvas,
                 const runtime::Palette& palette) {
  area.set_size(canvas.width, canvas.height);
  area.set_content(rgba_color(palette.slots[kCanvasBackgroundSlot]), canvas.regions);
}

void show_placeholder(GuestText& placeholder, const runtime::Palette& palette) {
  placeholder.set(kUnsupportedText, GuestTextRole::Body,
                  rgba_color(palette.slots[kSecondaryTextSlot]));
}

// Whether two views render to the same widgets in the same places: the same
// containers with as many children, and at each place a node of the same
// kind with the same control id. Such a view can update its widgets in
// place. Adds to `changed` the leaves that differ.
bool same_shape(const runtime::ViewNode& a, const runtime::ViewNode& b, std::size_t& changed) {
  if (a.kind() != b.kind()) return false;
  const auto same_children = [&changed](const std::vector<runtime::ViewNode>& x,
                                        const std::vector<runtime::ViewNode>& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!same_shape(x[i], y[i], changed)) return false;
    return true;
  };
  const auto leaf = [&](bool same_place) {
    if (same_place && !(a == b)) ++changed;
    return same_place;
  };
  switch (a.kind()) {
    case runtime::NodeKind::root: {
      const runtime::ViewNode* x = a.as<runtime::Root>()->child.get();
      const runtime::ViewNode* y = b.as<runtime::Root>()->child.get();
      return x == nullptr || y == nullptr ? x == y : same_shape(*x, *y, changed);
    }
    case runtime::NodeKind::column:
      return same_children(a.as<runtime::Column>()->children, b.as<runtime::Column>()->children);
    case runtime::NodeKind::row:
      return same_children(a.as<runtime::Row>()->children, b.as<runtime::Row>()->children);
    case runtime::NodeKind::list:
      return same_children(a.as<runtime::List>()->children, b.as<runtime::List>()->children);
    case runtime::NodeKind::field:
      return leaf(a.as<runtime::Field>()->id == b.as<runtime::Field>()->id);
    case runtime::NodeKind::canvas:
      return leaf(a.as<runtime::Canvas>()->id == b.as<runtime::Canvas>()->id);
    case runtime::NodeKind::button:
    case runtime::NodeKind::checkbox:
      return leaf(labelled_id(a) == labelled_id(b));
    case runtime::NodeKind::text:
      // Texts are kept by their place among the texts.
      return leaf(true);
    case runtime::NodeKind::menu_bar:
    case runtime::NodeKind::reference:
    case runtime::NodeKind::autocomplete_field:
    case runtime::NodeKind::flag_control:
    case runtime::NodeKind::menu_button:
    case runtime::NodeKind::list_item:
      // Shown as a placeholder, whatever they hold.
      return true;
  }
  return false;
}

}  // namespace

namespace title {

std::optional<std::string_view> find(const runtime::ViewNode& tree) {
  std::optional<std::string_view> found;
  runtime::walk_view(tree, [&found](const runtime::ViewNode& node) {
    const auto* text = node.as<runtime::Text>();
    if (text == nullptr || text->style != kTitleStyle) return runtime::WalkStep::go_on;
    found = text->text;
    return runtime::WalkStep::stop;
  });
  return found;
}

}  // namespace title

// Counts the pooled nodes of one render in order of appearance.
struct GuestWindow::RenderContext {
  std::size_t texts = 0;
  std::size_t unsupported = 0;
};

GuestWindow::GuestWindow(std::string session, worker_queue::RequestSender requests, QWidget* parent)
    : QWidget(parent, Qt::Window),
      session_(std::move(session)),
      requests_(std::move(requests)),
      identity_prefix_(next_identity_prefix()) {
  install_app_accessibility();
  setObjectName(QString::fromStdString(identity_prefix_));
  setWindowTitle(qstring(title_));
  setAutoFillBackground(true);
  QPalette colors = palette();
  colors.setColor(QPalette::Window, QColor::fromRgba(kWindowBackground));
  colors.setColor(QPalette::WindowText, QColor::fromRgba(kDefaultTextColor));
  setPalette(colors);
  QFont text_font = ui_font(GuestText::kBodySize, 0);
  text_font.setWeight(QFont::Normal);
  setFont(text_font);

  frame_layout_ = new QVBoxLayout(this);
  frame_layout_->setContentsMargins(0, 0, 0, 0);
  frame_layout_->setSpacing(0);
  title_bar_ = new GuestTitleBar(this);
  title_bar_->set_title(title_);
  frame_layout_->addWidget(title_bar_);

  // A view taller than the window scrolls instead of being squeezed or
  // growing the window.
  auto* scroller = new QScrollArea(this);
  scroller->setObjectName(QStringLiteral("app-content"));
  scroller->setFrameShape(QFrame::NoFrame);
  // Tab goes from control to control; the area scrolls to the one focused.
  scroller->setFocusPolicy(Qt::NoFocus);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setWidgetResizable(true);
  scroller->viewport()->setAutoFillBackground(false);
  content_ = scroller;
  view_host_ = new QWidget;
  view_host_->setAutoFillBackground(false);
  scroller->setWidget(view_host_);
  repaint_marker_ = new QWidget(scroller->viewport());
  repaint_marker_->setAttribute(Qt::WA_TransparentForMouseEvents);
  repaint_marker_->setAttribute(Qt::WA_NoSystemBackground);
  repaint_marker_->setFocusPolicy(Qt::NoFocus);
  repaint_marker_->hide();
  frame_layout_->addWidget(content_, 1);
  closing_label_ = new QLabel(qstring(kClosingText), this);
  closing_label_->setContentsMargins(kContentPadding, kContentPadding, kContentPadding,
                                     kContentPadding);
  closing_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  closing_label_->hide();
  frame_layout_->addWidget(closing_label_, 1);

  banner_ = error_banner("", identity_prefix_ + ":error", this).release();
  banner_->setContentsMargins(kContentPadding, 0, kContentPadding, kContentPadding / 2);
  banner_->hide();
  frame_layout_->addWidget(banner_);

  composition_ = std::make_unique<Composition>(view_host_);

  render();
  place_window(*this, QSize(kInitialWidth, kInitialHeight));
}

GuestWindow::~GuestWindow() {
  // The kept widgets go before the content host that holds them.
  composition_.reset();
}

// Presentations.

void GuestWindow::present(const node::Presentation& presentation, const PresentFlags& flags) {
  trace::Span span("ui.window.apply_presentation");
  ticker_.answered();
  presentation_ = node::Presentation{presentation.session,      {},
                                     presentation.logs,         presentation.invitation,
                                     presentation.availability, presentation.update};
  const auto shown = [&] {
    if (isHidden()) show();
    if (flags.activate) raise_window();
    trace::mark("ui.presentation_applied");
  };

  // The banner tells about the presentation at hand: its own failure, or
  // nothing once a view arrives that can be shown (an earlier input's
  // failure or refusal is over by then).
  auto decoded = runtime::decode_view(presentation.view);
  if (!decoded) {
    error_ = std::string(kViewUnreadable) + std::string(runtime::to_string(decoded.error()));
    update_log();
    render();
    return shown();
  }
  if (auto collected = runtime::control_ids::collect(*decoded); !collected) {
    error_ = std::move(collected.error());
    render();
    return shown();
  }
  const bool had_error = !error_.empty();
  error_.clear();
  // The same view again (a refresh, an input or frame that changed nothing)
  // is already on screen: rebuilding would only relayout every control.
  if (view_ && *view_ == *decoded) {
    if (had_error) {
      render();
    } else {
      schedule_frame();
    }
  } else {
    // A view of the same shape as the one shown updates the widgets in
    // place; any other is laid out again, keeping the widgets whose ids stay.
    if (!view_ || content_stale_ || !update_in_place(*view_, *decoded)) content_stale_ = true;
    view_ = std::move(*decoded);
    if (content_stale_) update_controls();
    update_title();
    render();
  }
  if (flags.input_response) settle_input(flags);
  update_fields();
  update_log();
  shown();
}

void GuestWindow::update_controls() {
  if (!view_) return;
  const runtime::Palette& palette = view_->as<runtime::Root>()->palette;
  runtime::walk_view(*view_, [&](const runtime::ViewNode& node) {
    if (node.kind() != runtime::NodeKind::button && node.kind() != runtime::NodeKind::checkbox)
      return runtime::WalkStep::go_on;
    if (Control* existing = control(labelled_id(node))) existing->set(spec_of(node, palette));
    return runtime::WalkStep::go_on;
  });
}

void GuestWindow::settle_input(const PresentFlags& flags) {
  TextEditor* target = editor(flags.target);
  const std::optional<std::uint64_t> answered = target != nullptr ? flags.revision : std::nullopt;
  const FieldRevisions revisions =
      target != nullptr
          ? FieldRevisions{target->revision(), target->sent_revision(),
                           target->acknowledged_revision(), target->buffer().has_composition()}
          : FieldRevisions{};
  const FieldSync::Settled settled = FieldSync::settle(answered, revisions);
  switch (settled.settlement) {
    case Settlement::Reset:
      trace::mark("ui.input.reset");
      return;
    case Settlement::Supersedes:
      trace::mark("ui.input.supersedes");
      break;
    case Settlement::Applied:
      trace::mark("ui.input.applied");
      break;
  }
  target->set_acknowledged_revision(settled.acknowledged);
}

void GuestWindow::update_fields() {
  if (!view_ || editors_.empty()) return;
  // Control ids are unique within a view, so each field's value is the one
  // Field node with its id.
  runtime::walk_view(*view_, [this](const runtime::ViewNode& node) {
    const auto* field = node.as<runtime::Field>();
    if (field == nullptr) return runtime::WalkStep::go_on;
    TextEditor* shown = editor(field->id);
    if (shown == nullptr || field->value == shown->text()) return runtime::WalkStep::go_on;
    const FieldRevisions revisions{shown->revision(), shown->sent_revision(),
                                   shown->acknowledged_revision(),
                                   shown->buffer().has_composition()};
    if (FieldSync::accepts_value(revisions)) shown->replace_buffer(field->value);
    return runtime::WalkStep::go_on;
  });
}

void GuestWindow::update_title() {
  std::optional<std::string_view> found;
  if (view_) found = title::find(*view_);
  title_ = std::string(found.value_or(kDefaultTitle));
}

void GuestWindow::update_log() {
  if (!log_open_ || !presentation_ || log_view_.isNull()) return;
  log_view_->set(presentation_->session.id, presentation_->logs);
}

// Window commands.

void GuestWindow::show_error(std::string_view text) {
  if (text == error_) return;
  error_ = text;
  render();
}

void GuestWindow::forget_in_flight() {
  ticker_.answered();
  schedule_frame();
}

void GuestWindow::prepare_recovery() {
  for (const auto& [id, editor] : editors_) {
    if (editor.isNull()) continue;
    // A change without a change callback advances the revision and leaves
    // the revision last sent behind it, so the next flush sends the text
    // again. Overflow is fatal inside the editor.
    editor->set_on_change(nullptr);
    editor->did_change();
    editor->set_on_change([this, id = id](const std::string& text, std::uint64_t revision) {
      return send_input(runtime::input_kind_code(InputKind::text_change), id, text_bytes(text),
                        revision);
    });
  }
}

void GuestWindow::request_close() {
  const CloseOutcome outcome = close_.request([this] {
    const auto sent = requests_.send_revision(node::Stop{session_});
    // An earlier refusal is over once a stop is on its way.
    error_ = sent ? std::string() : std::string(sent.error());
    return sent.has_value();
  });
  if (outcome != CloseOutcome::AlreadyClosing) render();
}

void GuestWindow::stop_failed() {
  if (!close_.closing()) return;
  close_.failed();
  render();
}

void GuestWindow::raise_window() {
  if (isHidden()) show();
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void GuestWindow::toggle_log() {
  trace::Span span("ui.log.toggle");
  log_open_ = !log_open_;
  if (log_view_.isNull()) {
    log_view_ = new LogView;
    drawer_ = new GuestLogDrawer(log_view_.data(), this);
    frame_layout_->addWidget(drawer_);
  }
  update_log();
  render();
}

void GuestWindow::closeEvent(QCloseEvent* event) {
  // Only the window manager's close button asks the app to stop; a close
  // from the program itself (quitting) lets the window go.
  if (!event->spontaneous()) return QWidget::closeEvent(event);
  event->ignore();
  request_close();
}

// Rendering.

TextEditor* GuestWindow::editor(std::uint32_t id) const {
  const auto it = editors_.find(id);
  return it == editors_.end() ? nullptr : it->second.data();
}

Control* GuestWindow::control(std::uint32_t id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.data();
}

void GuestWindow::render() {
  trace::Span span("ui.build_elements");
  trace::mark("ui.scene.input");
  ++renders_;
  title_bar_->set_title(title_);
  setWindowTitle(qstring(bounded(title_, kMaxCaptionBytes)));
  banner_->set_text(error_);
  banner_->setVisible(!error_.empty());

  const bool closing_now = closing();
  content_->setVisible(!closing_now);
  closing_label_->setVisible(closing_now);
  // While closing the content keeps its widgets (and the drafts in them)
  // without showing them.
  if (!closing_now && content_stale_) {
    content_stale_ = false;
    composition_->begin();
    RenderContext context;
    std::vector<LayoutNode> items;
    if (view_) items.push_back(render_node(*view_, runtime::Palette{}, context));
    items.push_back(LayoutNode::fill());
    composition_->finish(LayoutNode::column(std::move(items), 0,
                                            QMargins(kContentPadding, kContentPadding,
                                                     kContentPadding, kContentPadding)),
                         FocusChain::ReadingOrder);
    std::erase_if(editors_, [](const auto& entry) { return entry.second.isNull(); });
    std::erase_if(controls_, [](const auto& entry) { return entry.second.isNull(); });
  }

  if (drawer_ != nullptr) drawer_->setVisible(log_open_);
  if (log_open_) trace::mark("ui.log.drawer");
  schedule_frame();
}

LayoutNode GuestWindow::render_node(const runtime::ViewNode& node, const runtime::Palette& palette,
                                    RenderContext& context) {
  const auto children = [&](const std::vector<runtime::ViewNode>& nodes) {
    std::vector<LayoutNode> items;
    items.reserve(nodes.size());
    for (const runtime::ViewNode& child : nodes)
      items.push_back(render_node(child, palette, context));
    return items;
  };
  switch (node.kind()) {
    case runtime::NodeKind::root: {
      const auto& root = *node.as<runtime::Root>();
      if (root.child.get() == nullptr) return LayoutNode::column({});
      return render_node(*root.child.get(), root.palette, context);
    }
    case runtime::NodeKind::column:
      return LayoutNode::column(children(node.as<runtime::Column>()->children), kGap);
    case runtime::NodeKind::list:
      return LayoutNode::column(children(node.as<runtime::List>()->children), kGap);
    case runtime::NodeKind::row: {
      std::vector<LayoutNode> items = children(node.as<runtime::Row>()->children);
      // Children keep their own width and line up from the start.
      items.push_back(LayoutNode::fill());
      return LayoutNode::row(std::move(items), kGap);
    }
    case runtime::NodeKind::text: {
      const auto& text = *node.as<runtime::Text>();
      const std::size_t slot = context.texts++;
      GuestText& shown = composition_->keep<GuestText>(key("text", slot), [&] {
        return std::make_unique<GuestText>(identity_prefix_ + ":" + key("text", slot));
      });
      show_text(shown, text, palette);
      return LayoutNode::item(&shown);
    }
    case runtime::NodeKind::canvas: {
      const auto& canvas = *node.as<runtime::Canvas>();
      GuestCanvas& area = composition_->keep<GuestCanvas>(
          key("canvas", canvas.id), [] { return std::make_unique<GuestCanvas>(); });
      show_canvas(area, canvas, palette);
      area.set_on_pointer([this, id = canvas.id](const CanvasPointer& pointer) {
        const auto encoded = pointer.encode();
        (void)send_input(runtime::input_kind_code(InputKind::pointer), id,
                         node::Bytes(encoded.begin(), encoded.end()));
      });
      return LayoutNode::item(&area, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    case runtime::NodeKind::field: {
      TextEditor& field = editor_for(*node.as<runtime::Field>(), palette);
      return LayoutNode::item(&field);
    }
    case runtime::NodeKind::button:
    case runtime::NodeKind::checkbox: {
      Control& shown = control_for(node, palette);
      return LayoutNode::item(
          &shown, 0, node.kind() == runtime::NodeKind::checkbox ? Qt::AlignLeft : Qt::Alignment{});
    }
    case runtime::NodeKind::menu_bar:
    case runtime::NodeKind::reference:
    case runtime::NodeKind::autocomplete_field:
    case runtime::NodeKind::flag_control:
    case runtime::NodeKind::menu_button:
    case runtime::NodeKind::list_item:
      break;
  }
  const std::size_t slot = context.unsupported++;
  GuestText& placeholder = composition_->keep<GuestText>(key("unsupported", slot), [&] {
    return std::make_unique<GuestText>(identity_prefix_ + ":" + key("unsupported", slot));
  });
  show_placeholder(placeholder, palette);
  return LayoutNode::item(&placeholder);
}

bool GuestWindow::update_in_place(const runtime::ViewNode& before, const runtime::ViewNode& now) {
  std::size_t changed = 0;
  if (!same_shape(before, now, changed)) return false;
  const auto& was = *before.as<runtime::Root>();
  const auto& is = *now.as<runtime::Root>();
  const bool same_palette = was.palette == is.palette;
  if (is.child.get() == nullptr || (changed == 0 && same_palette)) return true;
  // Each widget that changes asks for its own repaint, and for a layout
  // pass only when its size changed.
  const bool as_one = changed >= kRepaintAsOneFrom || !same_palette;
  if (as_one) mark_view_for_repaint(LayoutPass::Before);
  RenderContext context;
  const bool updated =
      update_node(*was.child.get(), *is.child.get(), is.palette, same_palette, context);
  if (as_one && updated && view_host_->layout() != nullptr) {
    // Where the widgets land after the sizes changed.
    view_host_->layout()->activate();
    mark_view_for_repaint(LayoutPass::After);
  }
  return updated;
}

// A widget that moves or resizes marks its old and new places for
// repainting in the window's own dirty region, which merges each new
// rectangle at a cost that grows with the rectangles it holds already; it
// drops at once a rectangle inside one it holds. Hiding a widget marks the
// place it leaves there (QWidget::update marks the widget's own region
// instead), so an empty widget over the shown area, shown and hidden again,
// puts that area in first. The shown area holds the widgets wherever the
// layout pass puts them, so marking it before the pass is enough.
// Assistive technology would hear of that widget coming and going, so while
// it listens the scrolled widget is marked instead, before the pass and
// where the widgets landed after it, which repaints the same area at a
// higher cost.
void GuestWindow::mark_view_for_repaint(LayoutPass pass) {
  QWidget* viewport = repaint_marker_->parentWidget();
  if (viewport == nullptr || !viewport->isVisible()) return;
  if (QAccessible::isActive()) {
    view_host_->update(view_host_->childrenRect());
    return;
  }
  if (pass == LayoutPass::After) return;
  repaint_marker_->setGeometry(viewport->rect());
  repaint_marker_->show();
  repaint_marker_->hide();
}

bool GuestWindow::update_node(const runtime::ViewNode& before, const runtime::ViewNode& now,
                              const runtime::Palette& palette, bool same_palette,
                              RenderContext& context) {
  const auto children = [&](const std::vector<runtime::ViewNode>& was,
                            const std::vector<runtime::ViewNode>& is) {
    for (std::size_t i = 0; i < is.size(); ++i)
      if (!update_node(was[i], is[i], palette, same_palette, context)) return false;
    return true;
  };
  // Texts and placeholders are kept by their place among their kind.
  const auto kept_text = [&](std::string_view kind, std::size_t slot) {
    return qobject_cast<GuestText*>(composition_->find(key(kind, slot)));
  };
  switch (now.kind()) {
    case runtime::NodeKind::root:
      return false;
    case runtime::NodeKind::column:
      return children(before.as<runtime::Column>()->children, now.as<runtime::Column>()->children);
    case runtime::NodeKind::list:
      return children(before.as<runtime::List>()->children, now.as<runtime::List>()->children);
    case runtime::NodeKind::row:
      return children(before.as<runtime::Row>()->children, now.as<runtime::Row>()->children);
    case runtime::NodeKind::text: {
      const std::size_t slot = context.texts++;
      if (same_palette && before == now) return true;
      GuestText* shown = kept_text("text", slot);
      if (shown == nullptr) return false;
      show_text(*shown, *now.as<runtime::Text>(), palette);
      return true;
    }
    case runtime::NodeKind::canvas: {
      if (same_palette && before == now) return true;
      const auto& canvas = *now.as<runtime::Canvas>();
      auto* area = qobject_cast<GuestCanvas*>(composition_->find(key("canvas", canvas.id)));
      if (area == nullptr) return false;
      show_canvas(*area, canvas, palette);
      return true;
    }
    case runtime::NodeKind::field: {
      // The value is weighed against the person's edits by update_fields().
      const auto& field = *now.as<runtime::Field>();
      const auto& was = *before.as<runtime::Field>();
      if (same_palette && field.disabled == was.disabled && field.placeholder == was.placeholder)
        return true;
      TextEditor* shown = editor(field.id);
      if (shown == nullptr) return false;
      show_field(*shown, field, palette);
      return true;
    }
    case runtime::NodeKind::button:
    case runtime::NodeKind::checkbox: {
      if (same_palette && before == now) return true;
      Control* shown = control(labelled_id(now));
      if (shown == nullptr) return false;
      shown->set(spec_of(now, palette));
      return true;
    }
    case runtime::NodeKind::menu_bar:
    case runtime::NodeKind::reference:
    case runtime::NodeKind::autocomplete_field:
    case runtime::NodeKind::flag_control:
    case runtime::NodeKind::menu_button:
    case runtime::NodeKind::list_item:
      break;
  }
  const std::size_t slot = context.unsupported++;
  if (same_palette) return true;
  GuestText* placeholder = kept_text("unsupported", slot);
  if (placeholder == nullptr) return false;
  show_placeholder(*placeholder, palette);
  return true;
}

TextEditor& GuestWindow::editor_for(const runtime::Field& field, const runtime::Palette& palette) {
  const std::uint32_t id = field.id;
  TextEditor& editor = composition_->keep<TextEditor>(key("field", id), [&] {
    // A new field starts from the app's value; later values arrive with
    // presentations, where they are weighed against the user's edits.
    auto created =
        std::make_unique<TextEditor>(field.value, identity_prefix_ + ":" + key("field", id));
    created->set_on_change([this, id](const std::string& text, std::uint64_t revision) {
      return send_input(runtime::input_kind_code(InputKind::text_change), id, text_bytes(text),
                        revision);
    });
    created->set_on_submit([this, id](const std::string& text, std::uint64_t revision) {
      trace::mark("ui.input.submit");
      return send_input(runtime::input_kind_code(InputKind::submit), id, text_bytes(text),
                        revision);
    });
    return created;
  });
  show_field(editor, field, palette);
  editors_[id] = &editor;
  return editor;
}

Control& GuestWindow::control_for(const runtime::ViewNode& node, const runtime::Palette& palette) {
  const std::uint32_t id = labelled_id(node);
  ControlSpec spec = spec_of(node, palette);
  Control& shown = composition_->keep<Control>(key("control", id), [&] {
    return std::make_unique<Control>(
        id, spec, [this](std::uint32_t clicked) { click(clicked); },
        "control:" + identity_prefix_ + ":" + std::to_string(id));
  });
  shown.set(spec);
  controls_[id] = &shown;
  return shown;
}

// Input.

void GuestWindow::click(std::uint32_t id) {
  trace::mark("ui.input.click");
  if (!flush_fields()) return;
  (void)send_input(runtime::input_kind_code(InputKind::click), id, {});
}

bool GuestWindow::flush_fields() {
  if (!view_) return true;
  for (const auto& [id, editor] : editors_) {
    if (editor.isNull()) continue;
    const FieldState state = runtime::field_enabled(*view_, id) && editor->input_enabled()
                                 ? FieldState::Live
                                 : FieldState::Inactive;
    const FieldRevisions revisions{editor->revision(), editor->sent_revision(),
                                   editor->acknowledged_revision(),
                                   editor->buffer().has_composition()};
    switch (FieldSync::flush_step(state, revisions)) {
      case FlushStep::Skip:
      case FlushStep::UpToDate:
        continue;
      case FlushStep::DropClick:
        return false;
      case FlushStep::Send:
        if (!editor->offer_change()) return false;
        continue;
    }
  }
  return true;
}

bool GuestWindow::send_input(std::uint32_t kind, std::uint32_t target, node::Bytes data,
                             std::optional<std::uint64_t> revision) {
  node::Input input{session_, kind, target, std::move(data)};
  return requests_.send_revision(node::Request{std::move(input)}, revision).has_value();
}

void GuestWindow::schedule_frame() {
  const bool has_canvas = view_ && runtime::canvas_id(*view_).has_value();
  if (!ticker_.wants_frame(closing(), has_canvas)) return;
  const Clock::time_point start = ticker_.schedule(Clock::now());
  QTimer::singleShot(kFrameIntervalMs, this,
                     [this, session = session_, start] { send_frame(session, start); });
}

void GuestWindow::send_frame(const std::string& session, Clock::time_point start) {
  const std::optional<std::uint32_t> canvas = view_ ? runtime::canvas_id(*view_) : std::nullopt;
  const bool wanted = !closing() && presentation_ && presentation_->session.id == session && canvas;
  const Clock::time_point now = Clock::now();
  const std::optional<std::uint32_t> elapsed = ticker_.due(now, start, wanted);
  if (!elapsed) return;
  if (send_input(runtime::input_kind_code(InputKind::animation_frame), *canvas,
                 u32_bytes(*elapsed)))
    ticker_.sent(now);
}

}  // namespace tovanel::desktop
