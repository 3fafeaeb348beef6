/*
 * Opens a profile's service in a fixed order. The database is opened and migrated, and the shared
 * network and the build store are opened. One transaction then makes sure the account, the device
 * identity and both built-in builds exist. Only after that is the Service built around them, and
 * its dispatcher settles what changed while it was stopped.
 */
#include "service/server/service.h"

#include "package/bundle_writer.h"
#include "service/base/random_ids.h"
#include "service/network/open_network.h"
#include "service/operations/session_operations.h"
#include "service/store/build_rows.h"
#include "service/store/schema_migration.h"
#include "service/store/transaction.h"

namespace tovanel::service {

namespace {

// Returns the account id stored under the meta key 'account', creating it on the first open. A
// random id gets an accounts row with kLocalEmail and is then written to meta, so later opens find
// it. A stored value that does not parse as an id is reported as a corrupt store.
Result<store::Id> ensure_account(Database& db) {
  auto st = db.prepare("SELECT value FROM meta WHERE key = 'account'");
  if (!st) return tl::unexpected(st.error());
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  if (*row == Row::Ready) {
    auto id = store::Id::parse(st->text(0));
    if (!id) return fail(kCorruptStore);
    return *id;
  }
  const store::Id id = random_id();
  auto account = db.prepare("INSERT INTO accounts(id, email) VALUES(?1, ?2)");
  if (!account) return tl::unexpected(account.error());
  account->bind(1, id).bind(2, kLocalEmail);
  if (auto r = account->run(); !r) return tl::unexpected(r.error());
  auto meta = db.prepare("INSERT INTO meta(key, value) VALUES('account', ?1)");
  if (!meta) return tl::unexpected(meta.error());
  meta->bind(1, id.to_string());
  if (auto r = meta->run(); !r) return tl::unexpected(r.error());
  return id;
}

// A built-in app's bundle: the same bytes on every machine, so its build
// identifier is the same everywhere.
Result<ImportedBuild> install_built_in(Database& db, const BuildStore& builds,
                                       std::string_view name, std::string_view marker) {
  // The payload is just the marker text, so each built-in bundle depends only on its name and
  // marker.
  auto bytes = package::BundleWriter(std::string(name))
                   .payload(std::vector<std::uint8_t>(marker.begin(), marker.end()))
                   .bytes();
  if (!bytes) return fail(bytes.error().message());
  auto build = builds.import_bytes(*bytes);
  if (!build) return build;
  // Recording is repeated on every open, and an existing row for the same build is left unchanged.
  if (auto r = BuildRows::record(db, *build); !r) return tl::unexpected(r.error());
  return build;
}

}  // namespace

// context_ holds references to db_, clock_, builds_, apps_ and *network_, so those members must
// stay declared before it, and dispatcher_ after it. The change clock gets a fresh random id on
// each construction.
Service::Service(Database db, std::unique_ptr<Network> network, BuildStore builds,
                 std::string example_build, std::string sketch_build, store::Id account,
                 DeviceIdentity device)
    : db_(std::move(db)),
      network_(std::move(network)),
      builds_(std::move(builds)),
      clock_(random_id()),
      apps_(std::move(example_build), std::move(sketch_build)),
      context_{db_, clock_, builds_, apps_, account, *network_, device, unix_now, {}, false, {}},
      dispatcher_(context_) {}

Result<std::unique_ptr<Service>> Service::open(const std::filesystem::path& profile,
                                               const std::filesystem::path& network_directory) {
  auto db = Database::open(profile / std::string(kDatabaseName));
  if (!db) return tl::unexpected(db.error());
  if (auto r = SchemaMigration::apply(*db); !r) return tl::unexpected(r.error());
  auto network = open_network(network_directory);
  if (!network) return tl::unexpected(network.error());
  auto builds = BuildStore::open(profile);
  if (!builds) return tl::unexpected(builds.error());

  // The writes below share one transaction, committed only after all four steps succeed.
  auto tx = Transaction::begin(*db);
  if (!tx) return tl::unexpected(tx.error());
  auto account = ensure_account(*db);
  if (!account) return tl::unexpected(account.error());
  auto device = DeviceIdentity::ensure(*db);
  if (!device) return tl::unexpected(device.error());
  auto example = install_built_in(*db, *builds, kExampleName, "built-in example");
  if (!example) return tl::unexpected(example.error());
  auto sketch = install_built_in(*db, *builds, kSketchName, "built-in sketch pad");
  if (!sketch) return tl::unexpected(sketch.error());
  if (auto r = tx->commit(); !r) return tl::unexpected(r.error());

  // Plain new is used because the constructor is private, which std::make_unique cannot call.
  std::unique_ptr<Service> service(new Service(std::move(*db), std::move(*network),
                                               std::move(*builds), std::move(example->id),
                                               std::move(sketch->id), *account, *device));
  // What others did while this service was not running (an approval, say).
  if (auto settled = service->dispatcher_.settle(); !settled)
    return tl::unexpected(settled.error());
  return service;
}

}  // namespace tovanel::service
