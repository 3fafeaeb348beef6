/*
 * Caches each slow result of one request by its inputs, and either does the work at once or queues
 * it while the dispatcher is deferring. The template staged serves the three bundle maps, and
 * derivation serves the scrypt list. A deferred call returns kDeferred; run_pending runs the
 * queue, and the handler's next call finds the cached result, failure included.
 */
#include "service/operations/staged_work.h"

#include <openssl/crypto.h>

#include <utility>

#include "service/base/random_ids.h"
#include "service/operations/context.h"

namespace tovanel::service {

template <class T>
Result<T> StagedWork::staged(std::map<std::string, Result<T>>& results, const std::string& key,
                             std::function<Result<T>()> work) {
  // A result already cached is returned, failures too, so failed work is not repeated within the
  // request.
  if (auto it = results.find(key); it != results.end()) return it->second;
  if (!deferring_) return results.emplace(key, work()).first->second;
  // The queued work captures the member map by reference; the map lives as long as the queue does.
  pending_.emplace_back([&results, key, work = std::move(work)] {
    // Asked for twice before the work ran: done once.
    if (!results.contains(key)) results.emplace(key, work());
  });
  return fail(kDeferred);
}

Result<ImportedBuild> StagedWork::import_bundle(Context& ctx, const std::string& path) {
  return staged<ImportedBuild>(imported_, path,
                               [&ctx, path] { return ctx.builds.import_file(path); });
}

Result<void> StagedWork::share_build(Context& ctx, const std::string& build) {
  // Most often the network holds the build already (a session published
  // again): a quick look, and nothing slow to do.
  if (!shared_.contains(build)) {
    if (auto known = ctx.network.builds().has(build); known && *known)
      shared_.emplace(build, Result<void>{});
  }
  return staged<void>(shared_, build, [&ctx, build] {
    return ctx.network.builds().put(build, ctx.builds.path_of(build));
  });
}

Result<ImportedBuild> StagedWork::fetch_build(Context& ctx, const std::string& build) {
  return staged<ImportedBuild>(
      fetched_, build, [&ctx, build] { return ctx.network.builds().copy_into(build, ctx.builds); });
}

Result<StagedWork::SaltedKey> StagedWork::derivation(std::string_view secret,
                                                     const std::vector<std::uint8_t>& salt,
                                                     const account_crypto::ScryptParams& params,
                                                     bool fresh_salt) {
  auto known = [this](std::string_view s, const std::vector<std::uint8_t>& b,
                      const account_crypto::ScryptParams& p, bool fresh) -> const Derivation* {
    for (const auto& d : derived_) {
      if (d.is(s, b, p, fresh)) return &d;
    }
    return nullptr;
  };
  if (const Derivation* d = known(secret, salt, params, fresh_salt)) return d->result;
  // The inputs are copied into the work, so a queued derivation does not depend on the caller's
  // buffers.
  auto work = [this, known, made = Derivation{std::string(secret), salt, params, fresh_salt}]() {
    if (known(made.secret, made.salt, made.params, made.fresh_salt) != nullptr) return;
    Derivation done = made;
    SaltedKey key;
    key.salt = done.salt;
    // A fresh salt is drawn at random but cached under the zero-filled salt of the same size, so
    // later calls with the same inputs get the same salt and key.
    if (done.fresh_salt) fill_random(key.salt);
    auto derived = account_crypto::scrypt(done.secret, key.salt, done.params);
    if (derived) {
      key.key = *derived;
      // The temporary copy of the key is wiped once it has been moved into the result.
      OPENSSL_cleanse(derived->data(), derived->size());
      done.result = std::move(key);
    } else {
      done.result = tl::unexpected(derived.error());
    }
    derived_.push_back(std::move(done));
  };
  if (deferring_) {
    pending_.emplace_back(std::move(work));
    return fail(kDeferred);
  }
  work();
  // Not deferring and not cached, so the work has just pushed this result last.
  return derived_.back().result;
}

Result<account_crypto::SymmetricKey> StagedWork::derive(
    std::string_view secret, const std::vector<std::uint8_t>& salt,
    const account_crypto::ScryptParams& params) {
  auto made = derivation(secret, salt, params, false);
  if (!made) return tl::unexpected(made.error());
  return made->key;
}

Result<StagedWork::SaltedKey> StagedWork::derive_salted(
    std::string_view secret, std::size_t salt_size, const account_crypto::ScryptParams& params) {
  return derivation(secret, std::vector<std::uint8_t>(salt_size), params, true);
}

void StagedWork::run_pending() {
  // Work may note more work only while deferring, which it never does.
  auto work = std::exchange(pending_, {});
  for (auto& one : work) one();
}

void StagedWork::clear() {
  pending_.clear();
  imported_.clear();
  shared_.clear();
  fetched_.clear();
  // Recovery secrets and the keys made from them leave memory with the
  // request.
  for (auto& d : derived_) {
    // Failed derivations carry no key, so only the secret is wiped for them.
    OPENSSL_cleanse(d.secret.data(), d.secret.size());
    if (d.result) OPENSSL_cleanse(d.result->key.data(), d.result->key.size());
  }
  derived_.clear();
}

}  // namespace tovanel::service
