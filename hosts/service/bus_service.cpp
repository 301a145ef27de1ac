// BusService over GDBus.
#include "hosts/service/bus_service.h"

#include <string_view>
#include <utility>

#include "hosts/service/interface_xml.h"

namespace pelgrin::service {
namespace {

// Builds the List reply "(a(ss))" in the entries' order; ref_sink makes the handle own the
// floating variant.
VariantHandle listReply(const std::vector<ListEntry>& entries) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ss)"));
  for (const ListEntry& entry : entries) {
    // A title that is not valid UTF-8 cannot travel as a D-Bus string; the list gives UTF-8.
    const Text title(g_utf8_make_valid(entry.title.c_str(), -1));
    // The command is made valid UTF-8 as well, for the same reason as the title.
    const Text command(g_utf8_make_valid(entry.command.c_str(), -1));
    g_variant_builder_add(&builder, "(ss)", title.get(), command.get());
  }
  return VariantHandle(g_variant_ref_sink(g_variant_new("(a(ss))", &builder)));
}

// GDBus has checked the types, so the child at `index` is a string; its length is taken from the
// variant instead of searching for the end.
std::string stringAt(GVariant* parameters, gsize index) {
  const VariantHandle child(g_variant_get_child_value(parameters, index));
  gsize length = 0;
  const gchar* text = g_variant_get_string(child.get(), &length);
  return std::string(text, length);
}

}  // namespace

// "List" is not a write call and is decoded elsewhere; any name not listed here gives nullopt.
std::optional<WriteCall> decodeWriteCall(std::string_view method, GVariant* parameters) {
  if (method == "Record") return RecordCall{stringAt(parameters, 0), stringAt(parameters, 1)};
  if (method == "RecordFile") return RecordFileCall{stringAt(parameters, 0)};
  if (method == "Forget") return ForgetCall{stringAt(parameters, 0)};
  if (method == "ForgetUnder") return ForgetUnderCall{stringAt(parameters, 0)};
  if (method == "Clear") return ClearCall{};
  if (method == "Pause") {
    guint32 seconds = 0;
    g_variant_get(parameters, "(u)", &seconds);
    return PauseCall{std::chrono::seconds(seconds)};
  }
  if (method == "Resume") return ResumeCall{};
  return std::nullopt;
}

// For example, writeFailed becomes interfaceName + ".Error.Unwritable"; unusableDocument is sent
// as InvalidArgument, and kinds not listed as Failed.
std::string busErrorName(ErrorKind kind) {
  return std::string(interfaceName) + ".Error." + [kind] {
    switch (kind) {
      case ErrorKind::readFailed:
        return "Unreadable";
      case ErrorKind::writeFailed:
        return "Unwritable";
      case ErrorKind::locked:
        return "Locked";
      case ErrorKind::textTooLong:
        return "TextTooLong";
      case ErrorKind::noSuchEntry:
        return "NoSuchEntry";
      case ErrorKind::fileUnusable:
        return "FileUnusable";
      case ErrorKind::unusableDocument:
        return "InvalidArgument";
      default:
        return "Failed";
    }
  }();
}

// The reply is built before locking, so readers wait only for the swap; a good list clears any
// earlier error.
void ListView::publish(const std::vector<ListEntry>& entries) {
  VariantHandle reply = listReply(entries);
  const std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
  error_.reset();
  published_ = true;
}

// An error clears the earlier reply, so current never gives both.
void ListView::publish(const Error& error) {
  const std::lock_guard lock(mutex_);
  reply_.reset();
  error_ = error;
  published_ = true;
}

std::optional<ListView::Answer> ListView::current() const {
  const std::lock_guard lock(mutex_);
  if (!published_) return std::nullopt;
  // Takes a reference of its own, so the answer stays valid after a later publish; nullopt until
  // the first publish.
  return Answer{VariantHandle(reply_ ? g_variant_ref(reply_.get()) : nullptr), error_};
}

// An invocation never answered, for example in a posted task dropped when the worker stops, still
// gets an error, so the caller is not left waiting.
Invocation::~Invocation() {
  if (invocation_ != nullptr) {
    returnError(
        Error{ErrorKind::componentFailed, "", "the service stopped before it could answer"});
  }
}

void Invocation::returnValue(GVariant* value) {
  // Each return takes the invocation's reference: it can be given once.
  if (invocation_ == nullptr) return;
  // A null value gives an empty reply, as for methods that return nothing.
  g_dbus_method_invocation_return_value(std::exchange(invocation_, nullptr), value);
}

void Invocation::returnError(const Error& error) {
  if (invocation_ == nullptr) return;
  // A message may quote what others wrote (an opener's error, a file's name): D-Bus carries
  // UTF-8 only.
  const std::string message = error.message();
  const Text valid(g_utf8_make_valid(message.c_str(), static_cast<gssize>(message.size())));
  g_dbus_method_invocation_return_dbus_error(std::exchange(invocation_, nullptr),
                                             busErrorName(error.kind).c_str(), valid.get());
}

void Invocation::returnResult(const Result<void>& result) {
  if (result) {
    returnValue(nullptr);
  } else {
    returnError(result.error());
  }
}

// A refusal brings its own error name, appended after ".Error."; a count travels as "(u)".
void Invocation::returnAnswer(const WriteAnswer& answer) {
  if (const auto* refusal = std::get_if<Refusal>(&answer)) {
    if (invocation_ == nullptr) return;
    const std::string name = std::string(interfaceName) + ".Error." + refusal->name;
    const Text valid(
        g_utf8_make_valid(refusal->message.c_str(), static_cast<gssize>(refusal->message.size())));
    g_dbus_method_invocation_return_dbus_error(std::exchange(invocation_, nullptr), name.c_str(),
                                               valid.get());
    return;
  }
  if (const auto* count = std::get_if<Result<std::uint32_t>>(&answer)) {
    if (*count) return returnValue(g_variant_new("(u)", **count));
    return returnError(count->error());
  }
  // What remains is a plain Result<void>.
  returnResult(std::get<Result<void>>(answer));
}

BusService::BusService(GDBusConnection* connection, const ListView& view, ListWorker& worker,
                       WriteHandler write)
    : connection_(connection), view_(view), worker_(worker), write_(std::move(write)) {
  GError* error = nullptr;
  // A bad interface description or a failed registration throws, so a constructed BusService is
  // always registered.
  node_.reset(g_dbus_node_info_new_for_xml(interfaceXml, &error));
  if (!node_) {
    const ErrorHandle failed(error);
    throw Failure(Error{ErrorKind::componentFailed, "", failed->message});
  }
  // There is no set-property handler, so the properties can only be read.
  static const GDBusInterfaceVTable vtable{
      &BusService::onCall, &BusService::onGetProperty, nullptr, {}};
  // `this` is the user data of every call, so the object must stay registered no longer than it
  // lives; the destructor unregisters it.
  registration_ = g_dbus_connection_register_object(
      connection_, objectPath, g_dbus_node_info_lookup_interface(node_.get(), interfaceName),
      &vtable, this, nullptr, &error);
  if (registration_ == 0) {
    const ErrorHandle failed(error);
    throw Failure(Error{ErrorKind::componentFailed, objectPath, failed->message});
  }
}

BusService::~BusService() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
}

void BusService::emitChanged() {
  // Fails only when the connection is closed, which ends the service anyway.
  g_dbus_connection_emit_signal(connection_, nullptr, objectPath, interfaceName, "Changed", nullptr,
                                nullptr);
}

void BusService::showPause(bool paused, std::uint64_t until) {
  {
    // The values are stored under the lock before the signal, so a Get that follows the signal
    // sees them.
    const std::lock_guard lock(pauseMutex_);
    paused_ = paused;
    pausedUntil_ = until;
  }
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "Paused", g_variant_new_boolean(paused));
  g_variant_builder_add(&changed, "{sv}", "PausedUntil", g_variant_new_uint64(until));
  // Sends both properties with no invalidated names.
  g_dbus_connection_emit_signal(
      connection_, nullptr, objectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
      g_variant_new("(sa{sv}as)", interfaceName, &changed, nullptr), nullptr);
}

GVariant* BusService::onGetProperty(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                    const gchar* /*path*/, const gchar* /*interface*/,
                                    const gchar* property, GError** /*error*/, gpointer self) {
  const auto& service = *static_cast<BusService*>(self);
  const std::lock_guard lock(service.pauseMutex_);
  // By the wall clock: a pause past its end is over, whether or not its end was told yet.
  const auto now = static_cast<std::uint64_t>(g_get_real_time() / G_USEC_PER_SEC);
  // A pause until 1000 read at 1001 is over: Paused false, PausedUntil 0; an end of 0 means a
  // pause with no end.
  const bool paused = service.paused_ && (service.pausedUntil_ == 0 || now < service.pausedUntil_);
  if (std::string_view(property) == "Paused") return g_variant_new_boolean(paused);
  // Any property other than Paused is answered as PausedUntil.
  return g_variant_new_uint64(paused ? service.pausedUntil_ : 0);
}

void BusService::onCall(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                        const gchar* /*path*/, const gchar* /*interface*/, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  // GDBus has checked the method's name and the parameters' types against the interface. The
  // Invocation answers it once, however this ends.
  auto call = std::make_shared<Invocation>(invocation);
  try {
    static_cast<BusService*>(self)->answer(method, parameters, call);
  } catch (const std::exception& failure) {
    // Answering after a reply has already gone does nothing, so a throw after answering sends
    // nothing more.
    call->returnError(Error{ErrorKind::componentFailed, "", failure.what()});
  }
}

void BusService::answer(const std::string& method, GVariant* parameters,
                        std::shared_ptr<Invocation> invocation) {
  if (method == "List") {
    // Once the list has been published, List is answered on the calling thread without the worker.
    if (view_.current()) return answerList(*invocation);
    // Before the list's thread has read the list once: answered after that read.
    return worker_.post([this, invocation] { answerList(*invocation); });
  }
  // Each write call is posted to the worker and answered from there.
  std::optional<WriteCall> call = decodeWriteCall(method, parameters);
  if (!call) {
    return invocation->returnError(
        Error{ErrorKind::componentFailed, "", "no such method: " + method});
  }
  worker_.post(
      [this, call = std::move(*call), invocation] { invocation->returnAnswer(write_(call)); });
}

// An error the list's thread published is sent as this call's error.
void BusService::answerList(Invocation& invocation) const {
  std::optional<ListView::Answer> answer = view_.current();
  if (!answer) {
    return invocation.returnError(
        Error{ErrorKind::componentFailed, "", "the list has not been read yet"});
  }
  if (answer->error) return invocation.returnError(*answer->error);
  invocation.returnValue(answer->reply.get());
}

// Asks for the name without queueing: true when this connection owns it, false for any other
// reply; a failed call throws.
bool claimBusName(GDBusConnection* connection) {
  constexpr guint32 doNotQueue = 0x4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
  constexpr guint32 primaryOwner = 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
  constexpr guint32 alreadyOwner = 4;  // DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER
  GError* error = nullptr;
  const VariantHandle reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", busName, doNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
  if (!reply) {
    const ErrorHandle failed(error);
    throw Failure(Error{ErrorKind::componentFailed, busName, failed->message});
  }
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  return answer == primaryOwner || answer == alreadyOwner;
}

}  // namespace pelgrin::service
