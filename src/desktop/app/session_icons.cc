/*
 * Loads each listed build's app icon off the UI thread and keeps the results in a cache keyed by
 * build identifier. refresh narrows `listed_` to the current builds and drops cached entries for
 * the others. For each build that is neither cached nor in `loading_`, it starts a pool task that
 * runs `load` and hands the result to a QPromise. A QFutureWatcher owned by this object gets the
 * finished result back on the UI thread and passes it to `apply`, which caches it only if the
 * build is still listed. `failures` and `artwork_line` count the cached failures for the sidebar.
 */
#include "desktop/app/session_icons.h"

#include <unistd.h>

#include <QFutureWatcher>
#include <QPromise>
#include <memory>
#include <utility>

#include "desktop/shell/session_list.h"
#include "node/session_names.h"
#include "package/artwork/artwork.h"
#include "package/fd_file.h"
#include "package/package.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

// One line, one write, so that it is not interleaved with other output.
void report(const std::string& build_id, const std::string& failure) {
  // The loop resends whatever a partial write left over; an error or a zero-byte write ends the
  // report quietly, since there is nowhere else to report it.
  const std::string line = "App icon " + build_id + ": " + failure + "\n";
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

// Runs on the pool: reads and decodes one build's icon.
SessionIcon load(const std::filesystem::path& builds, const std::string& build_id) {
  trace::Span span("ui.session_icon.load");
  SessionIcon icon;
  // An identifier that fails the check becomes a failure before it is ever joined onto the builds
  // path, so no file is opened for it.
  if (!node::is_build_id(build_id)) {
    icon.failure = std::string(kInvalidAppIdentityText);
  } else {
    std::optional<std::vector<std::uint8_t>> bytes;
    {
      trace::Span read("ui.session_icon.read");
      auto file = package::FdFile::open((builds / build_id).string());
      // A failed open is turned into the same expected type that read_display_icon returns, so the
      // single branch below handles both kinds of error.
      auto read_icon =
          file ? package::Package::read_display_icon(*file)
               : tl::expected<std::optional<std::vector<std::uint8_t>>, package::PackageError>(
                     tl::unexpect, file.error());
      if (read_icon) {
        bytes = std::move(*read_icon);
      } else {
        icon.failure = read_icon.error().message();
      }
    }
    // An empty optional means the bundle names no icon, which leaves the entry with neither an
    // image nor a failure.
    if (bytes) {
      trace::Span decode("ui.session_icon.decode");
      auto image = package::artwork::decode(*bytes, package::artwork::kRowIconSize);
      if (image) {
        const int size = static_cast<int>(image->size);
        // A QImage built over external memory does not own it, and `image` is destroyed on return,
        // so copy() takes its own pixels; each row is size * 4 bytes, so a 32-pixel icon has
        // 128-byte rows.
        icon.image =
            QImage(image->rgba.data(), size, size, size * 4, QImage::Format_RGBA8888).copy();
      } else {
        icon.failure = image.error();
      }
    }
  }
  // The failure is cached and not loaded again while the build stays listed, so it is reported
  // once per listing.
  if (!icon.failure.empty()) report(build_id, icon.failure);
  return icon;
}

}  // namespace

SessionIcons::SessionIcons(std::filesystem::path builds_directory, QObject* parent)
    : QObject(parent), builds_(std::move(builds_directory)) {
  // At most two icons are read and decoded at the same time.
  pool_.setMaxThreadCount(2);
}

SessionIcons::~SessionIcons() {
  // Blocks until every queued and running load has finished, so no task is still running while the
  // members are destroyed.
  pool_.waitForDone();
}

void SessionIcons::refresh(const json::Value& status) {
  std::vector<std::string> builds;
  const json::Value* sessions = status.find("sessions");
  // A list longer than the sidebar shows leaves `builds` empty, and the refresh below then forgets
  // every cached icon.
  if (sessions != nullptr && sessions->is_array() &&
      sessions->items().size() <= node::kMaxListedSessions) {
    for (const json::Value& session : sessions->items()) {
      const json::Value* build = session.find("resolved_build_id");
      if (build != nullptr && build->is_string()) builds.emplace_back(build->string());
    }
  }
  refresh(builds);
}

void SessionIcons::refresh(const std::vector<std::string>& build_ids) {
  // Duplicate identifiers collapse into one entry, so two sessions of the same build share one
  // load and one cache entry.
  listed_ = std::set<std::string, std::less<>>(build_ids.begin(), build_ids.end());
  // Builds still loading are not removed from `loading_` here; their result is thrown away in
  // apply.
  std::erase_if(cache_, [this](const auto& entry) { return !listed_.contains(entry.first); });
  for (const std::string& build_id : listed_) {
    if (cache_.contains(build_id) || loading_.contains(build_id)) continue;
    loading_.insert(build_id);
    auto promise = std::make_shared<QPromise<SessionIcon>>();
    auto* watcher = new QFutureWatcher<SessionIcon>(this);
    // The watcher is a child of this object, so its finished signal is delivered on the UI thread;
    // it deletes itself after its one result is applied.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, build_id] {
      watcher->deleteLater();
      if (watcher->future().resultCount() > 0) apply(build_id, watcher->result());
    });
    // The watcher is attached before the task can run, so it sees the future's finish.
    watcher->setFuture(promise->future());
    promise->start();
    // The task captures the shared promise and copies of the path and identifier, never `this`.
    pool_.start([promise, builds = builds_, build_id] {
      promise->addResult(load(builds, build_id));
      promise->finish();
    });
  }
}

void SessionIcons::apply(const std::string& build_id, SessionIcon icon) {
  trace::Span span("ui.session_icon.apply");
  loading_.erase(build_id);
  // A build no longer listed is not cached; it loads again if it returns.
  if (!listed_.contains(build_id)) return;
  cache_.insert_or_assign(build_id, std::move(icon));
  // Runs on every applied load, including failures and icon-less results.
  if (on_changed_) on_changed_();
}

// The pointer is good until the next refresh or apply changes the cache.
const SessionIcon* SessionIcons::icon(std::string_view build_id) const {
  auto found = cache_.find(build_id);
  return found == cache_.end() ? nullptr : &found->second;
}

std::size_t SessionIcons::failures() const {
  std::size_t count = 0;
  // Entries without a failure, including those with no icon, do not count.
  for (const auto& [build_id, icon] : cache_) count += icon.failure.empty() ? 0 : 1;
  return count;
}

std::string SessionIcons::artwork_line() const {
  return management::artwork_unavailable_text(failures());
}

}  // namespace tovanel::desktop
