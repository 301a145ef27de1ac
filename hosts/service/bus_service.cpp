// BusService over GDBus.
#include "hosts/service/bus_service.h"

#include <utility>
#include <vector>

#include <pelgrin/documents.h>

#include "hosts/service/interface_xml.h"

namespace pelgrin::service {
namespace {

// The document a RecordFile call names: an absolute path, or a file:// URI of this host.
Result<Document> documentNamed(const std::string& pathOrUri) {
  std::string path = pathOrUri;
  if (pathOrUri.starts_with("file:")) {
    gchar* host = nullptr;
    GError* error = nullptr;
    const Text local(g_filename_from_uri(pathOrUri.c_str(), &host, &error));
    const Text hostName(host);
    const ErrorHandle failed(error);
    if (!local) return Error{ErrorKind::fileUnusable, pathOrUri, failed->message};
    if (hostName && g_strcmp0(hostName.get(), "localhost") != 0 &&
        g_strcmp0(hostName.get(), g_get_host_name()) != 0) {
      return Error{ErrorKind::fileUnusable, pathOrUri, "the URI names a file of another host"};
    }
    path = local.get();
  } else if (!g_path_is_absolute(pathOrUri.c_str())) {
    // The service's working directory is not the caller's.
    return Error{ErrorKind::fileUnusable, pathOrUri, "not an absolute path or a file:// URI"};
  }
  return fileDocument(path);
}

// A file is recorded as every host records one: kept apart from another document of its name.
Result<void> recordFile(RecentList& list, const Document& document) {
  Result<RecordReport> report = list.recordAll(std::span(&document, 1));
  if (!report) return report.error();
  if (!report->skipped.empty()) return report->skipped.front().error;
  return {};
}

void returnError(GDBusMethodInvocation* invocation, const Error& error) {
  g_dbus_method_invocation_return_dbus_error(invocation, busErrorName(error.kind).c_str(),
                                             error.message().c_str());
}

void returnResult(GDBusMethodInvocation* invocation, const Result<void>& result) {
  if (result) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    returnError(invocation, result.error());
  }
}

GVariant* listValue(const std::vector<ListEntry>& entries) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ss)"));
  for (const ListEntry& entry : entries) {
    // A title that is not valid UTF-8 cannot travel as a D-Bus string; the list gives UTF-8.
    const Text title(g_utf8_make_valid(entry.title.c_str(), -1));
    const Text command(g_utf8_make_valid(entry.command.c_str(), -1));
    g_variant_builder_add(&builder, "(ss)", title.get(), command.get());
  }
  return g_variant_new("(a(ss))", &builder);
}

std::string stringAt(GVariant* parameters, gsize index) {
  const VariantHandle child(g_variant_get_child_value(parameters, index));
  gsize length = 0;
  const gchar* text = g_variant_get_string(child.get(), &length);
  return std::string(text, length);
}

}  // namespace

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

BusService::BusService(GDBusConnection* connection, RecentList& list,
                       std::function<void()> afterWrite)
    : connection_(connection), list_(list), afterWrite_(std::move(afterWrite)) {
  GError* error = nullptr;
  node_.reset(g_dbus_node_info_new_for_xml(interfaceXml, &error));
  if (!node_) {
    const ErrorHandle failed(error);
    throw Failure(Error{ErrorKind::componentFailed, "", failed->message});
  }
  static const GDBusInterfaceVTable vtable{&BusService::onCall, nullptr, nullptr, {}};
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

void BusService::onCall(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                        const gchar* /*path*/, const gchar* /*interface*/, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  // GDBus has checked the method's name and the parameters' types against the interface.
  try {
    static_cast<BusService*>(self)->answer(method, parameters, invocation);
  } catch (const std::exception& failure) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, busErrorName(ErrorKind::componentFailed).c_str(), failure.what());
  }
}

void BusService::answer(const std::string& method, GVariant* parameters,
                        GDBusMethodInvocation* invocation) {
  if (method == "List") {
    Result<std::vector<ListEntry>> entries = list_.entries();
    if (!entries) return returnError(invocation, entries.error());
    return g_dbus_method_invocation_return_value(invocation, listValue(*entries));
  }
  Result<void> done;
  if (method == "Record") {
    done = list_.record(stringAt(parameters, 0), stringAt(parameters, 1));
  } else if (method == "RecordFile") {
    Result<Document> document = documentNamed(stringAt(parameters, 0));
    done = document ? recordFile(list_, *document) : document.error();
  } else if (method == "Forget") {
    done = list_.forget(stringAt(parameters, 0));
  } else if (method == "Clear") {
    Result<std::uint32_t> cleared = list_.clear();
    if (!cleared) done = cleared.error();
  }
  returnResult(invocation, done);
  if (afterWrite_) afterWrite_();
}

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
