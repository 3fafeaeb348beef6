/*
 * Builds the management sidebar through three Compositions: one for the sidebar's own column, one
 * for the session rows inside `sessions_area_` and one for the volume rows inside `volumes_area_`.
 * Each render begins and finishes all three, reusing widgets kept under string keys. As a result,
 * a session's button stays the same widget from render to render. A problem string is threaded
 * through the section builders. A session list over its limit sets it first, and the volume text
 * only fills it when it is still empty. `eventFilter` and `move_row_focus` use `row_ids_` to move
 * keyboard focus between session rows in list order.
 */
#include "desktop/app/sidebar.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <algorithm>
#include <optional>
#include <utility>

#include "desktop/app/main_window_parts.h"
#include "desktop/app/session_icons.h"
#include "desktop/app/sidebar_volume_row.h"
#include "desktop/shell/session_list.h"
#include "desktop/shell/shell.h"
#include "desktop/style/assets.h"
#include "desktop/widgets/composition.h"
#include "desktop/widgets/controls.h"
#include "desktop/widgets/host_text.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

using namespace main_window_style;

// The sidebar's text slots.
enum SidebarSlot : std::size_t {
  kSessionsNoticeSlot = 3,
  kArtworkSlot = 6,
  kHeadingSlot = 8,
  kVolumeLimitSlot = 9,
  kVolumesHeadingSlot = 11,
};

constexpr int kPadding = 12;
constexpr std::string_view kHeading = "Sessions";
constexpr std::string_view kAccountLabel = "Account & recovery";
constexpr std::string_view kSignInLabel = "Sign in & recovery";
constexpr std::string_view kJoinLabel = "Open invitation";

}  // namespace

Sidebar::Sidebar(Shell& shell, HostTextSlots& slots, QWidget* parent)
    : QWidget(parent), shell_(shell), slots_(slots) {
  setObjectName(QStringLiteral("management-sidebar"));
  setFixedWidth(kWidth);
  fill_background(*this, kSidebarBackground);

  sessions_area_ = new QScrollArea(this);
  sessions_area_->setObjectName(QStringLiteral("sessions"));
  sessions_rows_ = make_area_host(*sessions_area_);
  volumes_area_ = new QScrollArea(this);
  volumes_area_->setObjectName(QStringLiteral("volumes"));
  volumes_rows_ = make_area_host(*volumes_area_);
  volumes_area_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  composition_ = std::make_unique<Composition>(this);
  sessions_composition_ = std::make_unique<Composition>(sessions_rows_);
  volumes_composition_ = std::make_unique<Composition>(volumes_rows_);
}

Sidebar::~Sidebar() {
  // Kept widgets go before the hosts that lay them out.
  volumes_composition_.reset();
  // Destroyed in reverse order of creation, the inner compositions before the sidebar's own.
  sessions_composition_.reset();
  composition_.reset();
}

std::string Sidebar::render() {
  trace::Span span("ui.management.sidebar");
  std::string problem;
  composition_->begin();
  std::vector<LayoutNode> items;
  HostText& heading = slots_.use(kHeadingSlot, kHeading);
  set_font_once(heading, text_font(15, QFont::DemiBold));
  items.push_back(LayoutNode::item(&heading));

  // Opening an invitation happens on the home view, where the session-link
  // field is: the button goes back there and takes the keyboard to it.
  Control& join = button(
      *composition_, "join", kJoinLabel, false,
      [this] {
        if (on_join_) on_join_();
        shell_.show_home();
      },
      "add");
  items.push_back(LayoutNode::item(&join));

  // Sessions are built before volumes, so their problem text takes precedence.
  items.push_back(build_sessions(problem));
  items.push_back(build_volumes(problem));

  const bool enrolled = shell_.enrolled();
  const AccountState& account = shell_.account();
  // The account button reads as selected while a device mode is active or recovery is open.
  const bool account_selected = account.device_mode != DeviceMode::None || account.recovery_open;
  Control& account_button =
      button(*composition_, "account", enrolled ? kAccountLabel : kSignInLabel, account_selected,
             [this] { shell_.open_account_panel(); });
  items.push_back(LayoutNode::item(&account_button));

  // The extra 24 pixels sit above the heading at the top of the sidebar.
  composition_->finish(LayoutNode::column(std::move(items), kGap,
                                          QMargins(kPadding, kPadding + 24, kPadding, kPadding)));
  return problem;
}

Control& Sidebar::button(Composition& owner, const std::string& id, std::string_view label,
                         bool selected, std::function<void()> on_click, std::string_view icon) {
  const ControlSpec spec = ControlSpec::button(std::string(label));
  // The factory runs only when no widget is kept under the key, so the icon and event filter are
  // set once; the spec is applied again below at every render.
  Control& shown = owner.keep<Control>("management:" + id, [&] {
    auto created = std::make_unique<Control>(0, spec, ClickHandler{}, "control:management:" + id);
    if (!icon.empty()) {
      auto image = std::make_shared<const QImage>(Assets::tinted(
          icon, QSizeF(kRowIconSize, kRowIconSize), QColor::fromRgba(kSecondaryTextColor), 2.0));
      created->set_app_icon(std::move(image), IconShape::Square);
    } else if (&owner == composition_.get()) {
      // A fixed button without an icon keeps the icon's room empty, so its
      // label lines up with the others; session rows show their
      // placeholder until their icon arrives.
      QImage blank(kRowIconSize, kRowIconSize, QImage::Format_ARGB32_Premultiplied);
      blank.fill(Qt::transparent);
      created->set_app_icon(std::make_shared<const QImage>(std::move(blank)), IconShape::Square);
    }
    // Lets eventFilter see arrow keys pressed on this button.
    created->installEventFilter(this);
    return created;
  });
  shown.set(spec);
  // The selection is only written when it changed (no repaint otherwise).
  const RowSelection row = selected ? RowSelection::Selected : RowSelection::Unselected;
  if (shown.row_selection() != row) shown.set_row_selection(row);
  // The handler is replaced at every render, so a kept button always runs the callback of the
  // current render; the click argument is ignored.
  shown.set_click_handler([run = std::move(on_click)](std::uint32_t) {
    if (run) run();
  });
  return shown;
}

LayoutNode Sidebar::build_sessions(std::string& problem) {
  std::optional<std::string_view> selected;
  // A session being launched takes the selection ahead of the session being presented.
  if (shell_.launch_session()) {
    selected = *shell_.launch_session();
  } else if (shell_.presentation()) {
    selected = shell_.presentation()->session.id;
  }
  const management::SessionList list =
      management::SessionList::build(shell_.status(), shell_.error(), selected);
  // Sets the problem unconditionally; build_volumes only writes one when this left it empty.
  if (list.over_limit()) problem = std::string(management::kSessionListLimitText);

  sessions_composition_->begin();
  std::vector<LayoutNode> rows;
  // Rebuilt in list order at every render, so arrow-key moves follow the rows as now shown.
  row_ids_.clear();
  for (const management::SessionRow& row : list.rows()) {
    Control& shown = button(*sessions_composition_, row.id, row.label, row.selected,
                            [this, id = row.id] { shell_.select_session(id); });
    // Called at every render, so a row's icon switches from its placeholder once its load is
    // applied.
    show_row_icon(shown, row.build_id);
    row_ids_.push_back(row.id);
    rows.push_back(LayoutNode::item(&shown));
  }
  // Drops kept images of builds no row uses any more; the images of remaining builds stay the same
  // objects.
  std::erase_if(row_icons_, [&](const auto& entry) {
    return std::none_of(
        list.rows().begin(), list.rows().end(),
        [&](const management::SessionRow& row) { return row.build_id == entry.first; });
  });
  rows.push_back(LayoutNode::fill());
  sessions_composition_->finish(LayoutNode::column(std::move(rows), 2));

  std::vector<LayoutNode> items;
  if (!list.notice().empty()) {
    HostText& notice = slots_.use(kSessionsNoticeSlot, list.notice());
    set_color_once(notice, kSecondaryTextColor);
    items.push_back(LayoutNode::item(&notice));
  }
  if (icons_ != nullptr) {
    // Shown only when icons are set and at least one listed build failed.
    if (const std::string artwork = icons_->artwork_line(); !artwork.empty()) {
      HostText& shown = slots_.use(kArtworkSlot, artwork);
      set_color_once(shown, kSecondaryTextColor);
      items.push_back(LayoutNode::item(&shown));
    }
  }
  // The list area takes a stretch of 1, and so does the column holding it, so the session list
  // fills the height the other items leave.
  items.push_back(LayoutNode::item(sessions_area_, 1));
  LayoutNode column = LayoutNode::column(std::move(items), kGap);
  column.stretch = 1;
  return column;
}

LayoutNode Sidebar::build_volumes(std::string& problem) {
  volumes_.update(shell_.status());
  // A volume problem is only recorded when the sessions found none.
  if (volumes_.invalid_identity() && problem.empty()) {
    problem = std::string(management::kInvalidVolumeIdentityText);
  }
  std::vector<LayoutNode> items;
  HostText& heading = slots_.use(kVolumesHeadingSlot, management::kVolumesHeading);
  set_font_once(heading, text_font(11, QFont::DemiBold));
  set_color_once(heading, kSecondaryTextColor);
  items.push_back(LayoutNode::item(&heading));

  volumes_composition_->begin();
  std::vector<LayoutNode> rows;
  // HeadingOnly shows just the heading; OverLimit adds the limit text and no rows; Rows adds one
  // kept row per volume.
  switch (volumes_.section()) {
    case management::VolumeSection::HeadingOnly:
      break;
    case management::VolumeSection::OverLimit: {
      HostText& limit = slots_.use(kVolumeLimitSlot, management::kVolumeListLimitText);
      items.push_back(LayoutNode::item(&limit));
      break;
    }
    case management::VolumeSection::Rows:
      for (const management::VolumeRow& row : volumes_.rows()) {
        // Rows are keyed by volume identity, so volume 7 is kept under "volume:7" with the
        // identity text "volume-row:volume:7".
        const std::string key = "volume:" + std::to_string(row.identity);
        SidebarVolumeRow& shown = volumes_composition_->keep<SidebarVolumeRow>(
            key, [&] { return std::make_unique<SidebarVolumeRow>("volume-row:" + key); });
        shown.set_label(row.label);
        rows.push_back(LayoutNode::item(&shown));
      }
      break;
  }
  volumes_composition_->finish(LayoutNode::column(std::move(rows), 0));
  const bool listed =
      volumes_.section() == management::VolumeSection::Rows && !volumes_.rows().empty();
  // The list area is not one of the composition's widgets, so it is shown
  // and hidden here.
  if (listed) {
    const int height = volumes_.visible_height();
    // setFixedHeight sets both minimum and maximum, so comparing the maximum skips a relayout when
    // the height is unchanged.
    if (volumes_area_->maximumHeight() != height) volumes_area_->setFixedHeight(height);
    items.push_back(LayoutNode::item(volumes_area_));
  }
  // Visibility is only written when it differs from `listed`.
  if (volumes_area_->isHidden() == listed) volumes_area_->setVisible(listed);
  return LayoutNode::column(std::move(items), 4, QMargins(0, kGap, 0, kGap));
}

void Sidebar::show_row_icon(Control& row, const std::string& build_id) {
  const SessionIcon* loaded = icons_ != nullptr ? icons_->icon(build_id) : nullptr;
  // A null image covers a load in progress, a bundle without an icon and a failure alike.
  if (loaded == nullptr || loaded->image.isNull()) {
    // Not loaded yet, no icon, or a failure: the row shows its placeholder.
    row.set_app_icon(nullptr, IconShape::Rounded);
    return;
  }
  std::shared_ptr<const QImage>& kept = row_icons_[build_id];
  // A QImage copy shares its cacheKey, so a new shared image is made only when the cached icon was
  // replaced by a newer load.
  if (kept == nullptr || kept->cacheKey() != loaded->image.cacheKey()) {
    kept = std::make_shared<const QImage>(loaded->image);
  }
  row.set_app_icon(kept, IconShape::Rounded);
}

bool Sidebar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* control = qobject_cast<Control*>(watched);
    // Only unmodified Up or Down on a session row is taken; the fixed buttons share the filter but
    // fall through.
    if (control != nullptr && key->modifiers() == Qt::NoModifier &&
        (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
      const auto it = std::find_if(row_ids_.begin(), row_ids_.end(), [&](const std::string& id) {
        return sessions_composition_->find("management:" + id) == control;
      });
      if (it != row_ids_.end()) {
        move_row_focus(*control, key->key() == Qt::Key_Down);
        // Returning true consumes the key, so the default focus handling does not also act on it.
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void Sidebar::move_row_focus(Control& from, bool down) {
  const auto it = std::find_if(row_ids_.begin(), row_ids_.end(), [&](const std::string& id) {
    return sessions_composition_->find("management:" + id) == &from;
  });
  if (it == row_ids_.end()) return;
  const auto index = static_cast<std::size_t>(it - row_ids_.begin());
  const std::size_t next =
      down ? std::min(index + 1, row_ids_.size() - 1) : (index == 0 ? 0 : index - 1);
  QWidget* target = sessions_composition_->find("management:" + row_ids_[next]);
  if (target == nullptr) return;
  target->setFocus(Qt::OtherFocusReason);
  // Scrolls the session list with zero margins until the newly focused row is inside the viewport.
  sessions_area_->ensureWidgetVisible(target, 0, 0);
}

Control* Sidebar::control(std::string_view id) const {
  const std::string key = "management:" + std::string(id);
  // Looks in the fixed buttons first, then the session rows; a kept button that is hidden counts
  // as not shown.
  for (const Composition* owner : {composition_.get(), sessions_composition_.get()}) {
    if (auto* found = qobject_cast<Control*>(owner->find(key));
        found != nullptr && !found->isHidden()) {
      return found;
    }
  }
  return nullptr;
}

int Sidebar::volumes_height() const {
  // The fixed height is read back through maximumHeight, the value build_volumes set.
  return volumes_area_->isHidden() ? 0 : volumes_area_->maximumHeight();
}

void Sidebar::append_reading_order(std::vector<QWidget*>& order) const {
  // The two list areas are replaced by the rows placed inside them, so the order reads through
  // each list.
  for (QWidget* widget : composition_->placed()) {
    if (widget == sessions_area_) {
      order.insert(order.end(), sessions_composition_->placed().begin(),
                   sessions_composition_->placed().end());
    } else if (widget == volumes_area_) {
      order.insert(order.end(), volumes_composition_->placed().begin(),
                   volumes_composition_->placed().end());
    } else {
      order.push_back(widget);
    }
  }
}

}  // namespace tovanel::desktop
