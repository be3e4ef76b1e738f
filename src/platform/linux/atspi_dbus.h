// The accessibility bus seen through libdbus: connections to applications,
// batches of method calls sent at once and awaited together (so that N
// independent reads cost about one round trip), per-application time-outs
// and the "stalled" state of an application that stopped answering.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace db::atspi {

// The object path of an application's root and the interfaces called on objects.
inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
inline constexpr const char* kComponent = "org.a11y.atspi.Component";
inline constexpr const char* kAction = "org.a11y.atspi.Action";
inline constexpr const char* kText = "org.a11y.atspi.Text";
inline constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
inline constexpr const char* kValue = "org.a11y.atspi.Value";
inline constexpr const char* kCollection = "org.a11y.atspi.Collection";

// An object on the accessibility bus: the bus name of its application and
// its object path.
struct ObjRef {
  std::string bus;
  std::string path;
  bool operator==(const ObjRef&) const = default;
  bool empty() const { return bus.empty() || path == "/org/a11y/atspi/null"; }
};

// How a call ended.
enum class CallStatus { Ok, TimedOut, NoObject, NoMethod, Gone, Failed };

// One application on the bus: where calls to it go and how long they may take.
struct AppLink {
  std::string bus;  // its unique bus name
  int32_t pid = 0;
  DBusConnection* direct = nullptr;    // private peer connection, when the app offers one
  double timeout = 1.5;                // seconds; set by the messaging time-out
  bool directTried = false;            // the peer address was asked for and answered
  bool peerLater = false;              // the peer address is asked only between requests
  DBusPendingCall* peerAsk = nullptr;  // that ask, not answered yet
  bool stalled = false;                // a call ran out of time and the app has not answered since
  DBusPendingCall* ping = nullptr;     // outstanding liveness probe while stalled
};

// Releases a message.
struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
// A reply, released with its owner.
using Reply = std::unique_ptr<DBusMessage, MessageUnref>;

// One method call of a batch and, after `run`, its reply. The call message
// is released once sent.
struct Call {
  DBusMessage* msg = nullptr;
  DBusPendingCall* pending = nullptr;
  Reply reply;
  CallStatus status = CallStatus::Failed;
};

// The connection to the accessibility bus and the links to its applications.
class Bus {
 public:
  Bus() = default;
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Connects to the accessibility bus (the AT_SPI_BUS root property or the
  // session bus's org.a11y.Bus); false when there is none.
  bool connect(const std::string& rootPropertyAddress);
  // True when connected and the registry answers a ping within timeout.
  bool registryAnswers(double timeout);
  // The applications the registry lists, as bus names.
  std::vector<std::string> registryApps();
  // The process id owning a bus name (cached; a unique name never changes owner).
  std::optional<int32_t> pidOf(const std::string& busName);
  // The link of an application, made on first use; its calls go through
  // the bus until its peer connection is opened.
  AppLink& link(const std::string& busName);
  // Asks the application for its private peer connection and opens it;
  // asked again on a later use when the answer ran out of time.
  void openPeer(AppLink& app);
  // Sends the ask of every application whose peer address is asked between
  // requests, without waiting for the answers.
  void askPeersLater();
  // Opens the peer connection of an application whose answer to that ask
  // has come; until then its calls go through the bus.
  void takePeer(AppLink& app);
  // Forgets an application whose bus name went away.
  void drop(const std::string& busName);
  // Sets org.a11y.Status.IsEnabled on the session bus (toolkits turn on accessibility).
  void enableToolkitAccessibility();
  DBusConnection* raw() const { return conn_; }

  // Runs calls to one application at once: sends them all, then waits for
  // every reply until the application's time-out. A stalled application is
  // not asked at all (every call answers TimedOut) until it answers a ping.
  void run(AppLink& app, std::vector<Call>& calls);
  // One call, run alone.
  Call call1(AppLink& app, DBusMessage* msg);
  // One call to a bus service that is not an application (registry, daemon).
  Reply callService(DBusMessage* msg, double timeout);

 private:
  bool stillStalled(AppLink& app);
  void drain(DBusConnection* c);
  DBusConnection* conn_ = nullptr;
  DBusConnection* session_ = nullptr;
  std::map<std::string, std::unique_ptr<AppLink>> links_;
  std::map<std::string, int32_t> pids_;
};

// A new method call message (owned by the caller until put in a Call).
DBusMessage* method(const ObjRef& o, const char* iface, const char* name);
// Appends arguments to a message.
void appendInt(DBusMessage* m, int32_t v);
void appendUint(DBusMessage* m, uint32_t v);
void appendString(DBusMessage* m, const std::string& v);
void appendBool(DBusMessage* m, bool v);
// A Properties.Get / GetAll / Set message.
DBusMessage* propGet(const ObjRef& o, const char* iface, const char* prop);
DBusMessage* propGetAll(const ObjRef& o, const char* iface);
DBusMessage* propSetDouble(const ObjRef& o, const char* iface, const char* prop, double v);

// Readers of reply arguments. Each reads the first argument of a reply;
// nullopt when the reply is missing or of another shape.
std::optional<std::string> readString(const Reply& r);
std::optional<int64_t> readInt(const Reply& r);  // i, u, or a variant of them
std::optional<bool> readBool(const Reply& r);
std::optional<double> readDouble(const Reply& r);  // d (or a variant of d)
std::optional<ObjRef> readRef(const Reply& r);
std::optional<std::vector<ObjRef>> readRefs(const Reply& r);
std::optional<std::vector<uint32_t>> readUints(const Reply& r);
std::optional<std::vector<std::string>> readStrings(const Reply& r);
std::optional<std::map<std::string, std::string>> readStringMap(const Reply& r);
// (x, y, w, h) of Component.GetExtents.
std::optional<std::vector<int32_t>> readExtents(const Reply& r);
// True for the extents toolkits give objects that are not on screen (INT_MIN, INT_MIN).
bool hiddenExtents(const std::vector<int32_t>& e);
// Action.GetActions: (name, description, key binding) per action.
struct ActionInfo {
  std::string name, description, keys;
};
std::optional<std::vector<ActionInfo>> readActions(const Reply& r);
// GetRelationSet: relation type -> targets.
std::optional<std::vector<std::pair<uint32_t, std::vector<ObjRef>>>> readRelations(const Reply& r);
// Properties.GetAll of org.a11y.atspi.Accessible.
struct AccessibleProps {
  std::string name, description;
  ObjRef parent;
  int32_t childCount = 0;
  std::optional<std::map<std::string, std::string>> attributes;
};
std::optional<AccessibleProps> readAccessibleProps(const Reply& r);

}  // namespace db::atspi
