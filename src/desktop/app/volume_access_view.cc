/*
 * Shows the review of which personal volumes an app build may read or write. render() rebuilds the
 * page through composition_ and the per-volume rows through rows_composition_, placed in a scroll
 * area. Each pass brackets its widgets between begin() and finish(). Each widget is requested by a
 * string key with a factory, and control() and check() look widgets up by those same keys. row()
 * builds one volume's name label and Read/Write check boxes, whose clicks call
 * shell_.toggle_personal. append_reading_order() lists the placed widgets with the rows spliced in
 * where the list sits.
 */
#include "desktop/app/volume_access_view.h"

#include <QBoxLayout>
#include <QScrollArea>
#include <string>

#include "desktop/app/main_window_parts.h"
#include "desktop/shell/shell.h"
#include "desktop/widgets/composition.h"
#include "desktop/widgets/controls.h"
#include "desktop/widgets/host_text.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

using namespace main_window_style;

// Slot numbers passed to slots_.use with each fixed text.
enum ReviewSlot : std::size_t {
  kHeadingSlot = 44,
  kIntroSlot = 45,
  kRulesSlot = 47,
  kEmptySlot = 49,
};

// Each row's padding is half of what this height leaves beside a check box, above and below; an
// odd remainder loses one pixel.
constexpr int kReviewRowHeight = 36;
// The name column; longer names wrap.
constexpr int kReviewNameWidth = 320;

// Anything other than Read maps to "write". These names appear in the check-box keys and
// accessible ids that row() and check() both build.
std::string_view permission_name(Permission permission) {
  return permission == Permission::Read ? "read" : "write";
}

}  // namespace

VolumeAccessView::VolumeAccessView(Shell& shell, HostTextSlots& slots, QWidget* parent)
    : QWidget(parent), shell_(shell), slots_(slots) {
  setObjectName(QStringLiteral("volume-access"));
  rows_area_ = new QScrollArea(this);
  rows_area_->setObjectName(QStringLiteral("personal-volumes"));
  rows_ = make_area_host(*rows_area_);
  // Hidden until render() has volumes to list.
  rows_area_->hide();
  composition_ = std::make_unique<Composition>(this);
  rows_composition_ = std::make_unique<Composition>(rows_);
}

VolumeAccessView::~VolumeAccessView() {
  // Kept widgets go before the widgets that lay them out.
  rows_composition_.reset();
  composition_.reset();
}

void VolumeAccessView::render() {
  trace::Span span("ui.personal.build");
  const VolumeAccess& access = *shell_.personal().access();
  composition_->begin();
  std::vector<LayoutNode> items;
  HostText& heading = slots_.use(kHeadingSlot, "Personal volume access");
  set_font_once(heading, text_font(15, QFont::DemiBold));
  items.push_back(LayoutNode::item(&heading));
  items.push_back(LayoutNode::item(&slots_.use(kIntroSlot,
                                               "Choose the volumes this exact app build may "
                                               "use. New builds ask again.")));
  HostText& rules = slots_.use(kRulesSlot,
                               "Unchecked volumes stay private. Write access also requires Read. "
                               "Changes apply when you save.");
  set_color_once(rules, kSecondaryTextColor);
  items.push_back(LayoutNode::item(&rules));
  items.push_back(LayoutNode::space(kGap));

  // The rows are finished before the page so that rows_'s layout size hint is current when the
  // list height is measured below.
  rows_composition_->begin();
  std::vector<LayoutNode> rows;
  // One extra slot for the trailing fill.
  rows.reserve(access.volumes.size() + 1);
  for (const PersonalVolume& volume : access.volumes) rows.push_back(row(volume));
  rows.push_back(LayoutNode::fill());
  rows_composition_->finish(LayoutNode::column(std::move(rows), 0));
  const bool listed = !access.volumes.empty();
  if (!listed) {
    HostText& empty = slots_.use(kEmptySlot, "No personal volumes are available on this device.");
    set_color_once(empty, kSecondaryTextColor);
    items.push_back(LayoutNode::item(&empty));
  } else {
    // The list grows with the window up to its full length and scrolls
    // beyond; the buttons stay right below it.
    const int rows_height = rows_->layout() != nullptr ? rows_->layout()->sizeHint().height() : 0;
    // Set only on change, so repeated renders trigger no extra relayout; the area then grows to
    // its rows' full height and scrolls beyond it.
    if (rows_area_->maximumHeight() != rows_height) rows_area_->setMaximumHeight(rows_height);
    items.push_back(LayoutNode::item(rows_area_, 1));
  }

  std::vector<LayoutNode> buttons;
  buttons.push_back(
      LayoutNode::item(&keep_host_button(*composition_, shell_, shell_.button(Command::SaveAccess),
                                         runtime::ButtonStyle::primary),
                       0, Qt::AlignLeft));
  buttons.push_back(LayoutNode::item(
      &keep_host_button(*composition_, shell_, shell_.button(Command::CancelAccess)), 0,
      Qt::AlignLeft));
  buttons.push_back(LayoutNode::fill());
  items.push_back(LayoutNode::row(std::move(buttons), kGap));
  items.push_back(LayoutNode::fill(0));
  composition_->finish(LayoutNode::column(std::move(items), kGap));
  // The list area is not one of the composition's widgets.
  if (rows_area_->isHidden() == listed) rows_area_->setVisible(listed);
}

void VolumeAccessView::clear() {
  // Finishing with an empty column empties each composition; this is skipped when nothing is
  // placed.
  if (rows_composition_->size() != 0) {
    rows_composition_->begin();
    rows_composition_->finish(LayoutNode::column({}));
  }
  if (composition_->size() != 0) {
    composition_->begin();
    composition_->finish(LayoutNode::column({}));
  }
  rows_area_->hide();
}

LayoutNode VolumeAccessView::row(const PersonalVolume& volume) {
  const std::string id = volume.id.to_string();
  const QString name = QString::fromStdString(volume.name);
  HostText& label = rows_composition_->keep<HostText>("name:" + id, [&] {
    return std::make_unique<HostText>("", "main-content:personal-volume:" + id, Heading::Off,
                                      Live::Off);
  });
  label.set_text(volume.name);
  // The check boxes line up in columns; a long name wraps.
  if (label.width() != kReviewNameWidth || !label.wordWrap()) {
    label.setWordWrap(true);
    label.setFixedWidth(kReviewNameWidth);
  }

  std::vector<LayoutNode> items;
  items.push_back(LayoutNode::item(&label, 0, Qt::AlignVCenter));
  // A new review starts with new check boxes; their accessibility identity
  // stays the volume's.
  const std::string generation = std::to_string(shell_.personal().generation());
  for (const Permission permission : {Permission::Read, Permission::Write}) {
    const std::string which(permission_name(permission));
    const PersonalCheck check = shell_.personal().check(volume.id, permission);
    const ControlSpec spec = ControlSpec::checkbox(
        std::string(check.label),
        check.checked ? runtime::CheckState::on : runtime::CheckState::off, check.disabled);
    Control& box =
        rows_composition_->keep<Control>("check:" + generation + ":" + id + ":" + which, [&] {
          return std::make_unique<Control>(0, spec, ClickHandler{},
                                           "control:personal:" + id + ":" + which);
        });
    // Applied on every render, so a reused box takes the current label, state and disabled flag.
    box.set(spec);
    // Many rows share the labels "Read" and "Write": the volume's name
    // tells them apart for assistive technology.
    if (box.accessibleDescription() != name) box.setAccessibleDescription(name);
    // Replaced every render; the volume id and permission are captured by value, so the handler
    // never refers to the row's `volume`.
    box.set_click_handler([this, volume_id = volume.id, permission](std::uint32_t) {
      shell_.toggle_personal(volume_id, permission);
    });
    items.push_back(LayoutNode::item(&box, 0, Qt::AlignVCenter));
  }
  items.push_back(LayoutNode::fill());
  LayoutNode shown = LayoutNode::row(std::move(items), kSectionGap);
  shown.padding = QMargins(0, (kReviewRowHeight - kCheckboxHeight) / 2, kGap,
                           (kReviewRowHeight - kCheckboxHeight) / 2);
  return shown;
}

// Widgets hidden by the last render count as absent.
Control* VolumeAccessView::control(std::string_view id) const {
  auto* found = qobject_cast<Control*>(composition_->find("host:" + std::string(id)));
  return found != nullptr && !found->isHidden() ? found : nullptr;
}

Control* VolumeAccessView::check(std::string_view volume, Permission permission) const {
  // Built exactly as in row(), current generation included, so boxes from an older review are not
  // found.
  const std::string key = "check:" + std::to_string(shell_.personal().generation()) + ":" +
                          std::string(volume) + ":" + std::string(permission_name(permission));
  auto* found = qobject_cast<Control*>(rows_composition_->find(key));
  // Also null while the list area is hidden, for example when there are no volumes.
  return found != nullptr && !found->isHidden() && !rows_area_->isHidden() ? found : nullptr;
}

void VolumeAccessView::append_reading_order(std::vector<QWidget*>& order) const {
  for (QWidget* widget : composition_->placed()) {
    // The scroll area's place in the page is taken by its rows in their own order.
    if (widget == rows_area_) {
      order.insert(order.end(), rows_composition_->placed().begin(),
                   rows_composition_->placed().end());
    } else {
      order.push_back(widget);
    }
  }
}

}  // namespace tovanel::desktop
