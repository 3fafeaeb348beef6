#include "desktop/app/link_open_filter.h"

#include <QFileOpenEvent>
#include <QUrl>

namespace tovanel::desktop {

LinkOpenFilter::LinkOpenFilter(LinkHandler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

bool LinkOpenFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::FileOpen) return QObject::eventFilter(watched, event);
  const auto* open_event = static_cast<QFileOpenEvent*>(event);
  const QUrl url = open_event->url();
  // Files are not links: only URLs with a scheme of their own are handed on.
  if (url.isEmpty() || url.isLocalFile()) return false;
  // The handler bounds the link's length; the encoded form is what was
  // opened.
  const QByteArray encoded = url.toEncoded();
  handler_.open(std::string(encoded.constData(), static_cast<std::size_t>(encoded.size())));
  return true;
}

}  // namespace tovanel::desktop
