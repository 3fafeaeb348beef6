// Receives the links the operating system asks the application to open
// (QEvent::FileOpen carrying a URL, also for links passed at launch) and
// hands each one to the LinkHandler, which never blocks.
//
// Ownership: owns the LinkHandler; install it on the QApplication, which it
// must not outlive. UI thread only.
#pragma once

#include <QObject>

#include "desktop/shell/link_handler.h"

namespace tovanel::desktop {

class LinkOpenFilter : public QObject {
  Q_OBJECT

 public:
  explicit LinkOpenFilter(LinkHandler handler, QObject* parent = nullptr);

  // Hands one link to the handler, as a link from the platform would be.
  void open(std::string link) { handler_.open(std::move(link)); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  LinkHandler handler_;
};

}  // namespace tovanel::desktop
