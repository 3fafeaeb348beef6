// The request vocabulary: every operation either program may ask of the
// local service, as one closed type.
//
// Each operation is a small struct holding its members, with its wire name
// (`kWire`) and its member table (`members()`, see json/record.h). `Request`
// lists the operations in wire order. Encoding, decoding, cloning and the
// list of wire names are all generated from these declarations, so adding an
// operation is its struct plus one entry in `Request`.
//
// Encoding: one compact JSON object, `op` (the wire name) first, then every
// member in table order; absent optionals are written as null, never left
// out. It cannot fail.
//
// Decoding (requests also arrive from agents as tool arguments):
// - the value must be an object, else "invalid type: <value>, expected
//   internally tagged enum Request";
// - `op` may stand anywhere; missing it is "missing field `op`", repeating
//   it "duplicate field `op`", a name outside the vocabulary "unknown variant
//   `<name>`, expected one of ..." listing every wire name in order;
// - the operation's members are taken by name: unknown keys are ignored, a
//   repeated member is "duplicate field", a missing member "missing field"
//   unless it is optional (then it is absent); values of the wrong type get
//   the member type's own decoding error. Of several faulty members, a value
//   that does not decode is reported before a missing member, each in table
//   order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "json/codec.h"
#include "json/record.h"
#include "node/records.h"
#include "store/bloblog.h"
#include "store/catalog.h"
#include "store/id.h"
#include "store/object_contract.h"

namespace tovanel::node {

// A filesystem path, carried as the JSON string the service expects.
using Path = std::string;

// The `fields` of "create-object": each field's values, or null. The store's
// codec for Id-keyed maps writes them in ascending Id order and refuses a
// repeated key.
using ObjectFields = std::map<store::Id, std::optional<std::vector<store::Value>>>;

// LocalProtocol is the first alternative of Request, so a default-constructed Request holds it and
// its name is the first entry of wire_names(). With an empty table its encoding is exactly
// {"op":"local-protocol"}, and on decoding any keys besides `op` are ignored.
struct LocalProtocol {
  // kWire is the value of `op` on the wire. request.cc collects every kWire in Request order and
  // refuses to compile if two operations share one, so a new operation needs a name not yet used.
  static constexpr std::string_view kWire = "local-protocol";
  // An empty tuple means no members: decoding needs only the tag, and encoding writes nothing
  // after the wire name.
  static constexpr auto members() { return std::tuple{}; }
  friend bool operator==(const LocalProtocol&, const LocalProtocol&) = default;
};

struct Status {
  static constexpr std::string_view kWire = "status";
  static constexpr auto members() { return std::tuple{}; }
  // With no members, any two Status values compare equal; the defaulted operators of the other
  // operations compare their members in declaration order.
  friend bool operator==(const Status&, const Status&) = default;
};

// The members are two Ids and a list of byte blobs; Bytes is std::vector<std::uint8_t>, and its
// wire form comes from json's codec for that type, not from this struct.
struct BloblogPut {
  static constexpr std::string_view kWire = "bloblog-put";
  store::Id volume;
  store::Id log;
  // `blobs` is not optional, so a request without the key fails with "missing field" rather than
  // decoding to an empty list; an explicit empty list is a valid value.
  std::vector<Bytes> blobs;
  // Each member() pairs a JSON key with a pointer to a data member. The tuple's order fixes the
  // order members are written after `op`, and the order in which faulty members are reported.
  static constexpr auto members() {
    return std::tuple{member("volume", &BloblogPut::volume), member("log", &BloblogPut::log),
                      member("blobs", &BloblogPut::blobs)};
  }
  // Compares volume, log and blobs element by element, so the same blobs in another order make two
  // requests unequal.
  friend bool operator==(const BloblogPut&, const BloblogPut&) = default;
};

struct BloblogGet {
  static constexpr std::string_view kWire = "bloblog-get";
  store::Id volume;
  store::Id log;
  // The only optional member of this operation: a request without `cursor` decodes with it absent,
  // and an absent cursor is written as null, so the key always appears in the encoding.
  std::optional<store::Cursor> cursor;
  static constexpr auto members() {
    return std::tuple{member("volume", &BloblogGet::volume), member("log", &BloblogGet::log),
                      member("cursor", &BloblogGet::cursor)};
  }
  friend bool operator==(const BloblogGet&, const BloblogGet&) = default;
};

struct OrderSessions {
  static constexpr std::string_view kWire = "order-sessions";
  // Held in the order given; the type itself neither sorts the names nor removes duplicates.
  std::vector<std::string> sessions;
  static constexpr auto members() {
    return std::tuple{member("sessions", &OrderSessions::sessions)};
  }
  friend bool operator==(const OrderSessions&, const OrderSessions&) = default;
};

// {"op":"forget-session","session":"abc"} decodes to ForgetSession{"abc"}. So does
// {"session":"abc","x":1,"op":"forget-session"}, since the tag may stand anywhere and unknown keys
// are ignored.
struct ForgetSession {
  static constexpr std::string_view kWire = "forget-session";
  std::string session;
  static constexpr auto members() { return std::tuple{member("session", &ForgetSession::session)}; }
  friend bool operator==(const ForgetSession&, const ForgetSession&) = default;
};

struct WaitChanges {
  static constexpr std::string_view kWire = "wait-changes";
  // A ChangeToken record from records.h. Without one the encoding is
  // {"op":"wait-changes","after":null}, and decoding {"op":"wait-changes"} yields an absent
  // `after`.
  std::optional<ChangeToken> after;
  static constexpr auto members() { return std::tuple{member("after", &WaitChanges::after)}; }
  friend bool operator==(const WaitChanges&, const WaitChanges&) = default;
};

struct SessionEvents {
  static constexpr std::string_view kWire = "session-events";
  std::string session;
  static constexpr auto members() { return std::tuple{member("session", &SessionEvents::session)}; }
  friend bool operator==(const SessionEvents&, const SessionEvents&) = default;
};

struct SessionSend {
  static constexpr std::string_view kWire = "session-send";
  std::string session;
  Bytes data;
  static constexpr auto members() {
    return std::tuple{member("session", &SessionSend::session), member("data", &SessionSend::data)};
  }
  friend bool operator==(const SessionSend&, const SessionSend&) = default;
};

// All four members are required: leaving out any one, for example `field`, fails with "missing
// field" even when the other three are well formed.
struct FileWrite {
  static constexpr std::string_view kWire = "file-write";
  store::Id volume;
  store::Id object;
  store::Id field;
  // Path is a plain std::string, so decoding accepts any JSON string here.
  Path path;
  static constexpr auto members() {
    return std::tuple{member("volume", &FileWrite::volume), member("object", &FileWrite::object),
                      member("field", &FileWrite::field), member("path", &FileWrite::path)};
  }
  friend bool operator==(const FileWrite&, const FileWrite&) = default;
};

struct FileRead {
  static constexpr std::string_view kWire = "file-read";
  // `session` is optional and comes first in the table, so it is written first after `op`. It is
  // also the only member FileRead has beyond FileWrite's four.
  std::optional<std::string> session;
  store::Id volume;
  store::Id object;
  store::Id field;
  Path path;
  static constexpr auto members() {
    return std::tuple{member("session", &FileRead::session), member("volume", &FileRead::volume),
                      member("object", &FileRead::object), member("field", &FileRead::field),
                      member("path", &FileRead::path)};
  }
  friend bool operator==(const FileRead&, const FileRead&) = default;
};

struct CacheBudget {
  static constexpr std::string_view kWire = "cache-budget";
  // The `= 0` only sets the value of a default-constructed CacheBudget. On decoding, `bytes` is
  // still required, so a missing key is "missing field", not zero.
  std::uint64_t bytes = 0;
  static constexpr auto members() { return std::tuple{member("bytes", &CacheBudget::bytes)}; }
  friend bool operator==(const CacheBudget&, const CacheBudget&) = default;
};

struct ServiceDefault {
  static constexpr std::string_view kWire = "service-default";
  // Likewise `enabled` must be present; a request without the key does not read as false.
  bool enabled = false;
  static constexpr auto members() {
    return std::tuple{member("enabled", &ServiceDefault::enabled)};
  }
  friend bool operator==(const ServiceDefault&, const ServiceDefault&) = default;
};

// SetDisplayName{"Desk"} encodes as {"op":"set-display-name","name":"Desk"}: the tag first, then
// the single member.
struct SetDisplayName {
  static constexpr std::string_view kWire = "set-display-name";
  std::string name;
  static constexpr auto members() { return std::tuple{member("name", &SetDisplayName::name)}; }
  friend bool operator==(const SetDisplayName&, const SetDisplayName&) = default;
};

struct Usage {
  static constexpr std::string_view kWire = "usage";
  store::Id volume;
  static constexpr auto members() { return std::tuple{member("volume", &Usage::volume)}; }
  friend bool operator==(const Usage&, const Usage&) = default;
};

// An operation's position in Request fixes its index in wire_names() and in request.cc's decoder
// table. Moving one changes the order of the names listed in an "unknown variant" error, but not
// the names themselves.
struct PrepareSignIn {
  static constexpr std::string_view kWire = "prepare-sign-in";
  static constexpr auto members() { return std::tuple{}; }
  friend bool operator==(const PrepareSignIn&, const PrepareSignIn&) = default;
};

struct RequestCode {
  static constexpr std::string_view kWire = "request-code";
  std::string email;
  static constexpr auto members() { return std::tuple{member("email", &RequestCode::email)}; }
  friend bool operator==(const RequestCode&, const RequestCode&) = default;
};

struct SignIn {
  static constexpr std::string_view kWire = "sign-in";
  std::string code;
  static constexpr auto members() { return std::tuple{member("code", &SignIn::code)}; }
  friend bool operator==(const SignIn&, const SignIn&) = default;
};

struct BeginDeviceRecovery {
  static constexpr std::string_view kWire = "begin-device-recovery";
  // The key is "device_name" with an underscore, unlike the hyphenated wire names: member keys are
  // taken verbatim from the table strings.
  std::string device_name;
  static constexpr auto members() {
    return std::tuple{member("device_name", &BeginDeviceRecovery::device_name)};
  }
  friend bool operator==(const BeginDeviceRecovery&, const BeginDeviceRecovery&) = default;
};

// InspectDeviceRecovery and ApproveDeviceRecovery have the identical body, a single `code`; only
// the `op` tag decides which of the two a decoded object becomes.
struct InspectDeviceRecovery {
  static constexpr std::string_view kWire = "inspect-device-recovery";
  std::string code;
  static constexpr auto members() {
    return std::tuple{member("code", &InspectDeviceRecovery::code)};
  }
  friend bool operator==(const InspectDeviceRecovery&, const InspectDeviceRecovery&) = default;
};

struct ApproveDeviceRecovery {
  static constexpr std::string_view kWire = "approve-device-recovery";
  std::string code;
  static constexpr auto members() {
    return std::tuple{member("code", &ApproveDeviceRecovery::code)};
  }
  friend bool operator==(const ApproveDeviceRecovery&, const ApproveDeviceRecovery&) = default;
};

struct DeviceRecoveryStatus {
  static constexpr std::string_view kWire = "device-recovery-status";
  static constexpr auto members() { return std::tuple{}; }
  friend bool operator==(const DeviceRecoveryStatus&, const DeviceRecoveryStatus&) = default;
};

// Like the other memberless operations near it, this one differs from them only in its tag. An
// object whose `op` names it decodes to it, whatever other keys the object holds.
struct CancelDeviceRecovery {
  static constexpr std::string_view kWire = "cancel-device-recovery";
  static constexpr auto members() { return std::tuple{}; }
  friend bool operator==(const CancelDeviceRecovery&, const CancelDeviceRecovery&) = default;
};

struct RecoveryStatus {
  static constexpr std::string_view kWire = "recovery-status";
  static constexpr auto members() { return std::tuple{}; }
  friend bool operator==(const RecoveryStatus&, const RecoveryStatus&) = default;
};

struct PrepareRecovery {
  static constexpr std::string_view kWire = "prepare-recovery";
  static constexpr auto members() { return std::tuple{}; }
  friend bool operator==(const PrepareRecovery&, const PrepareRecovery&) = default;
};

struct SaveRecovery {
  static constexpr std::string_view kWire = "save-recovery";
  static constexpr auto members() { return std::tuple{}; }
  friend bool operator==(const SaveRecovery&, const SaveRecovery&) = default;
};

struct RecoverCredentials {
  static constexpr std::string_view kWire = "recover-credentials";
  std::string secret;
  static constexpr auto members() {
    return std::tuple{member("secret", &RecoverCredentials::secret)};
  }
  friend bool operator==(const RecoverCredentials&, const RecoverCredentials&) = default;
};

struct Sync {
  static constexpr std::string_view kWire = "sync";
  static constexpr auto members() { return std::tuple{}; }
  friend bool operator==(const Sync&, const Sync&) = default;
};

struct StartSync {
  static constexpr std::string_view kWire = "start-sync";
  static constexpr auto members() { return std::tuple{}; }
  friend bool operator==(const StartSync&, const StartSync&) = default;
};

// StartJoin, StartRun and many later operations carry only a `session` text. Their encodings
// differ solely in the `op` value, e.g. {"op":"start-run","session":"abc"}.
struct StartJoin {
  static constexpr std::string_view kWire = "start-join";
  std::string session;
  static constexpr auto members() { return std::tuple{member("session", &StartJoin::session)}; }
  friend bool operator==(const StartJoin&, const StartJoin&) = default;
};

struct StartRun {
  static constexpr std::string_view kWire = "start-run";
  std::string session;
  static constexpr auto members() { return std::tuple{member("session", &StartRun::session)}; }
  friend bool operator==(const StartRun&, const StartRun&) = default;
};

struct TransferStatus {
  static constexpr std::string_view kWire = "transfer-status";
  static constexpr auto members() { return std::tuple{}; }
  friend bool operator==(const TransferStatus&, const TransferStatus&) = default;
};

struct CancelTransfer {
  static constexpr std::string_view kWire = "cancel-transfer";
  static constexpr auto members() { return std::tuple{}; }
  friend bool operator==(const CancelTransfer&, const CancelTransfer&) = default;
};

struct Disconnect {
  static constexpr std::string_view kWire = "disconnect";
  static constexpr auto members() { return std::tuple{}; }
  friend bool operator==(const Disconnect&, const Disconnect&) = default;
};

// Join and PreviewInvitation both carry one `invitation` text, of the same type as the
// `invitation` member of the Presentation reply in records.h.
struct Join {
  static constexpr std::string_view kWire = "join";
  std::string invitation;
  static constexpr auto members() { return std::tuple{member("invitation", &Join::invitation)}; }
  friend bool operator==(const Join&, const Join&) = default;
};

struct PreviewInvitation {
  static constexpr std::string_view kWire = "preview-invitation";
  std::string invitation;
  static constexpr auto members() {
    return std::tuple{member("invitation", &PreviewInvitation::invitation)};
  }
  friend bool operator==(const PreviewInvitation&, const PreviewInvitation&) = default;
};

struct WatchInvitation {
  static constexpr std::string_view kWire = "watch-invitation";
  std::string session;
  static constexpr auto members() {
    return std::tuple{member("session", &WatchInvitation::session)};
  }
  friend bool operator==(const WatchInvitation&, const WatchInvitation&) = default;
};

struct ResumeInvitation {
  static constexpr std::string_view kWire = "resume-invitation";
  std::string session;
  static constexpr auto members() {
    return std::tuple{member("session", &ResumeInvitation::session)};
  }
  friend bool operator==(const ResumeInvitation&, const ResumeInvitation&) = default;
};

struct PauseInvitation {
  static constexpr std::string_view kWire = "pause-invitation";
  std::string session;
  static constexpr auto members() {
    return std::tuple{member("session", &PauseInvitation::session)};
  }
  friend bool operator==(const PauseInvitation&, const PauseInvitation&) = default;
};

// `version` is a free text and `volume` an Id; both are required and written in that order after
// `op`.
struct Provision {
  static constexpr std::string_view kWire = "provision";
  store::Id volume;
  std::string version;
  static constexpr auto members() {
    return std::tuple{member("volume", &Provision::volume), member("version", &Provision::version)};
  }
  friend bool operator==(const Provision&, const Provision&) = default;
};

struct Permissions {
  static constexpr std::string_view kWire = "permissions";
  store::Id volume;
  // store::Acl is read by its own codec; when `acl` does not decode, the request fails with that
  // codec's error.
  store::Acl acl;
  static constexpr auto members() {
    return std::tuple{member("volume", &Permissions::volume), member("acl", &Permissions::acl)};
  }
  friend bool operator==(const Permissions&, const Permissions&) = default;
};

// Worked case: if `account` holds a value of the wrong type and `reason` is missing, the wrong
// type is reported, because a value that fails to decode is reported before a missing member.
struct Revoke {
  static constexpr std::string_view kWire = "revoke";
  std::string session;
  store::Id account;
  std::string reason;
  static constexpr auto members() {
    return std::tuple{member("session", &Revoke::session), member("account", &Revoke::account),
                      member("reason", &Revoke::reason)};
  }
  friend bool operator==(const Revoke&, const Revoke&) = default;
};

struct GrantVolume {
  static constexpr std::string_view kWire = "grant-volume";
  store::Id volume;
  std::string email;
  // `write` must be sent explicitly, false included, and the encoding always carries it after
  // `volume` and `email`.
  bool write = false;
  static constexpr auto members() {
    return std::tuple{member("volume", &GrantVolume::volume), member("email", &GrantVolume::email),
                      member("write", &GrantVolume::write)};
  }
  friend bool operator==(const GrantVolume&, const GrantVolume&) = default;
};

struct LabelVolume {
  static constexpr std::string_view kWire = "label-volume";
  store::Id volume;
  std::string label;
  static constexpr auto members() {
    return std::tuple{member("volume", &LabelVolume::volume), member("label", &LabelVolume::label)};
  }
  friend bool operator==(const LabelVolume&, const LabelVolume&) = default;
};

struct CreateVolume {
  static constexpr std::string_view kWire = "create-volume";
  std::string name;
  static constexpr auto members() { return std::tuple{member("name", &CreateVolume::name)}; }
  friend bool operator==(const CreateVolume&, const CreateVolume&) = default;
};

struct Schema {
  static constexpr std::string_view kWire = "schema";
  store::Id volume;
  // Written store::Schema because, inside this struct, the plain name Schema refers to
  // node::Schema itself (its injected class name).
  store::Schema schema;
  static constexpr auto members() {
    return std::tuple{member("volume", &Schema::volume), member("schema", &Schema::schema)};
  }
  friend bool operator==(const Schema&, const Schema&) = default;
};

struct CreateObject {
  static constexpr std::string_view kWire = "create-object";
  store::Id volume;
  store::Id type_id;
  // Each key is a field Id. A value of std::nullopt (null on the wire) differs from an empty list,
  // and operator== tells them apart. With keys in ascending Id order, two equal requests encode to
  // the same text whatever order the fields were inserted in.
  ObjectFields fields;
  static constexpr auto members() {
    return std::tuple{member("volume", &CreateObject::volume),
                      member("type_id", &CreateObject::type_id),
                      member("fields", &CreateObject::fields)};
  }
  friend bool operator==(const CreateObject&, const CreateObject&) = default;
};

struct Objects {
  static constexpr std::string_view kWire = "objects";
  store::Id volume;
  store::Id type_id;
  static constexpr auto members() {
    return std::tuple{member("volume", &Objects::volume), member("type_id", &Objects::type_id)};
  }
  friend bool operator==(const Objects&, const Objects&) = default;
};

struct CreateDeployment {
  static constexpr std::string_view kWire = "create-deployment";
  store::Id root;
  std::string label;
  static constexpr auto members() {
    return std::tuple{member("root", &CreateDeployment::root),
                      member("label", &CreateDeployment::label)};
  }
  friend bool operator==(const CreateDeployment&, const CreateDeployment&) = default;
};

struct ListDeployments {
  static constexpr std::string_view kWire = "list-deployments";
  // Unlike the `after` of WaitChanges and Logs, this one is a plain optional text, not a record.
  std::optional<std::string> after;
  static constexpr auto members() { return std::tuple{member("after", &ListDeployments::after)}; }
  friend bool operator==(const ListDeployments&, const ListDeployments&) = default;
};

struct GetDeploymentDisplay {
  static constexpr std::string_view kWire = "get-deployment-display";
  store::Id deployment;
  std::string build;
  static constexpr auto members() {
    return std::tuple{member("deployment", &GetDeploymentDisplay::deployment),
                      member("build", &GetDeploymentDisplay::build)};
  }
  friend bool operator==(const GetDeploymentDisplay&, const GetDeploymentDisplay&) = default;
};

struct SetDeploymentEnabled {
  static constexpr std::string_view kWire = "set-deployment-enabled";
  store::Id deployment;
  bool enabled = false;
  static constexpr auto members() {
    return std::tuple{member("deployment", &SetDeploymentEnabled::deployment),
                      member("enabled", &SetDeploymentEnabled::enabled)};
  }
  friend bool operator==(const SetDeploymentEnabled&, const SetDeploymentEnabled&) = default;
};

struct DeleteDeployment {
  static constexpr std::string_view kWire = "delete-deployment";
  store::Id deployment;
  static constexpr auto members() {
    return std::tuple{member("deployment", &DeleteDeployment::deployment)};
  }
  friend bool operator==(const DeleteDeployment&, const DeleteDeployment&) = default;
};

struct PublishDeployment {
  static constexpr std::string_view kWire = "publish-deployment";
  // `bundle` is a Path, a local file path carried as a JSON string, while `deployment` is an Id;
  // the table writes bundle, deployment, notes in that order.
  Path bundle;
  store::Id deployment;
  std::string notes;
  static constexpr auto members() {
    return std::tuple{member("bundle", &PublishDeployment::bundle),
                      member("deployment", &PublishDeployment::deployment),
                      member("notes", &PublishDeployment::notes)};
  }
  friend bool operator==(const PublishDeployment&, const PublishDeployment&) = default;
};

struct UpdateSession {
  static constexpr std::string_view kWire = "update-session";
  std::string session;
  // Same pairing of a session text with a bundle Path as CreateSession below, where the Path sits
  // beside a root Id instead.
  Path bundle;
  static constexpr auto members() {
    return std::tuple{member("session", &UpdateSession::session),
                      member("bundle", &UpdateSession::bundle)};
  }
  friend bool operator==(const UpdateSession&, const UpdateSession&) = default;
};

struct CreateDeploymentSession {
  static constexpr std::string_view kWire = "create-deployment-session";
  store::Id deployment;
  static constexpr auto members() {
    return std::tuple{member("deployment", &CreateDeploymentSession::deployment)};
  }
  friend bool operator==(const CreateDeploymentSession&, const CreateDeploymentSession&) = default;
};

struct CreateBuildSession {
  static constexpr std::string_view kWire = "create-build-session";
  std::string build;
  store::Id root;
  static constexpr auto members() {
    return std::tuple{member("build", &CreateBuildSession::build),
                      member("root", &CreateBuildSession::root)};
  }
  friend bool operator==(const CreateBuildSession&, const CreateBuildSession&) = default;
};

struct PersonalVolumes {
  static constexpr std::string_view kWire = "personal-volumes";
  std::string version;
  static constexpr auto members() {
    return std::tuple{member("version", &PersonalVolumes::version)};
  }
  friend bool operator==(const PersonalVolumes&, const PersonalVolumes&) = default;
};

struct SelectPersonalVolumes {
  static constexpr std::string_view kWire = "select-personal-volumes";
  std::string version;
  // Each element is a store::PersonalVolumeGrant read by the store's codec; an element that fails
  // to decode makes `grants`, and so the whole request, fail.
  std::vector<store::PersonalVolumeGrant> grants;
  static constexpr auto members() {
    return std::tuple{member("version", &SelectPersonalVolumes::version),
                      member("grants", &SelectPersonalVolumes::grants)};
  }
  friend bool operator==(const SelectPersonalVolumes&, const SelectPersonalVolumes&) = default;
};

struct CheckUpdates {
  static constexpr std::string_view kWire = "check-updates";
  std::string session;
  static constexpr auto members() { return std::tuple{member("session", &CheckUpdates::session)}; }
  friend bool operator==(const CheckUpdates&, const CheckUpdates&) = default;
};

struct CreateSession {
  static constexpr std::string_view kWire = "create-session";
  Path bundle;
  store::Id root;
  static constexpr auto members() {
    return std::tuple{member("bundle", &CreateSession::bundle),
                      member("root", &CreateSession::root)};
  }
  friend bool operator==(const CreateSession&, const CreateSession&) = default;
};

struct Run {
  static constexpr std::string_view kWire = "run";
  std::string session;
  static constexpr auto members() { return std::tuple{member("session", &Run::session)}; }
  friend bool operator==(const Run&, const Run&) = default;
};

struct Stop {
  static constexpr std::string_view kWire = "stop";
  std::string session;
  static constexpr auto members() { return std::tuple{member("session", &Stop::session)}; }
  friend bool operator==(const Stop&, const Stop&) = default;
};

struct Frame {
  static constexpr std::string_view kWire = "frame";
  std::string session;
  static constexpr auto members() { return std::tuple{member("session", &Frame::session)}; }
  friend bool operator==(const Frame&, const Frame&) = default;
};

struct Input {
  static constexpr std::string_view kWire = "input";
  std::string session;
  // `kind` and `target` are both required on decoding; their zero defaults only apply to values
  // built in code. The encoding order is session, kind, target, data.
  std::uint32_t kind = 0;
  std::uint32_t target = 0;
  Bytes data;
  static constexpr auto members() {
    return std::tuple{member("session", &Input::session), member("kind", &Input::kind),
                      member("target", &Input::target), member("data", &Input::data)};
  }
  friend bool operator==(const Input&, const Input&) = default;
};

// The wire name "invitation" matches the member key `invitation` of Join. That is allowed, since
// request.cc only forbids a member named `op`, the one key that could not be read back.
struct Invitation {
  static constexpr std::string_view kWire = "invitation";
  std::string session;
  static constexpr auto members() { return std::tuple{member("session", &Invitation::session)}; }
  friend bool operator==(const Invitation&, const Invitation&) = default;
};

struct Logs {
  static constexpr std::string_view kWire = "logs";
  std::string session;
  // The LogCursor is carried as given. With no cursor the encoding is
  // {"op":"logs","session":"abc","after":null}, and decoding it yields an absent `after`.
  std::optional<LogCursor> after;
  static constexpr auto members() {
    return std::tuple{member("session", &Logs::session), member("after", &Logs::after)};
  }
  friend bool operator==(const Logs&, const Logs&) = default;
};

using Request = std::variant<
    LocalProtocol, Status, BloblogPut, BloblogGet, OrderSessions, ForgetSession, WaitChanges,
    SessionEvents, SessionSend, FileWrite, FileRead, CacheBudget, ServiceDefault, SetDisplayName,
    Usage, PrepareSignIn, RequestCode, SignIn, BeginDeviceRecovery, InspectDeviceRecovery,
    ApproveDeviceRecovery, DeviceRecoveryStatus, CancelDeviceRecovery, RecoveryStatus,
    PrepareRecovery, SaveRecovery, RecoverCredentials, Sync, StartSync, StartJoin, StartRun,
    TransferStatus, CancelTransfer, Disconnect, Join, PreviewInvitation, WatchInvitation,
    ResumeInvitation, PauseInvitation, Provision, Permissions, Revoke, GrantVolume, LabelVolume,
    CreateVolume, Schema, CreateObject, Objects, CreateDeployment, ListDeployments,
    GetDeploymentDisplay, SetDeploymentEnabled, DeleteDeployment, PublishDeployment, UpdateSession,
    CreateDeploymentSession, CreateBuildSession, PersonalVolumes, SelectPersonalVolumes,
    CheckUpdates, CreateSession, Run, Stop, Frame, Input, Invitation, Logs>;

// Sizes request.cc's wire-name and decoder arrays. Both are indexed by Request::index(), so every
// alternative gets exactly one slot in each.
inline constexpr std::size_t kOperationCount = std::variant_size_v<Request>;

// Every wire name, in the order of `Request`.
[[nodiscard]] std::span<const std::string_view> wire_names();

// The wire name of the request's operation.
[[nodiscard]] std::string_view wire_name(const Request& request);

// An independent deep copy (requests own all their texts and lists).
[[nodiscard]] Request clone(const Request& request);

// The compact JSON encoding.
[[nodiscard]] std::string encode_request(const Request& request);

// Decodes a request from JSON text (one value, white space around allowed);
// parse errors keep their position.
[[nodiscard]] json::Decoded<Request> decode_request(std::string_view text);
// Decodes a request from an already parsed value.
[[nodiscard]] json::Decoded<Request> decode_request(const json::Decoder& d, const json::Value& v);

}  // namespace tovanel::node

namespace tovanel::json {

// This specialization lets a Request be written and read wherever json's codecs are used,
// including as a member of another record.
template <>
struct Codec<node::Request> {
  // Defined in request.cc. It writes `op` and the wire name first, then, through std::visit, the
  // held operation's members in table order. It has no failure path.
  static void encode(Writer& w, const node::Request& v);
  // Forwards to decode_request, so a Request nested in another value is read the same way as one
  // parsed from text: the tag is found first, then the members are taken from the same object.
  static Decoded<node::Request> decode(const Decoder& d, const Value& v) {
    return node::decode_request(d, v);
  }
};

}  // namespace tovanel::json
