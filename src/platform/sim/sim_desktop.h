// The simulated desktop: a deterministic, in-memory backend with a virtual
// clock. Loaded from a JSON scene (see docs/simulated-desktop.md) or built and
// changed directly from C++ in tests. It records what the logic asked of it:
// posted events, accessibility writes and actions, and attribute reads.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace db::sim {

using json = nlohmann::json;

class SimDesktop;

// What an action or attribute write hook answers: a result code.
using ActionHook = std::function<int(SimDesktop&)>;
using SetHook = std::function<int(SimDesktop&, const Value&)>;

// One accessibility element of a simulated application.
struct Node {
  std::string id;
  int32_t pid = 0;
  std::string parent;                     // parent node id; empty: the application
  std::vector<std::string> children;      // child node ids, in order
  std::vector<std::string> lazyChildren;  // filled into children when the menu opens
  json attrs = json::object();            // attribute name -> encoded value
  std::vector<std::string> actions;       // action names the element lists
  std::map<std::string, int> refuse;      // action -> refusal code
  std::map<std::string, json> onAction;   // action -> list of effects
  std::map<std::string, json> setRules;   // attribute -> {"code"}, {"reformat"}, {"ignore"}
  std::map<std::string, ActionHook> actionHooks;
  std::map<std::string, SetHook> setHooks;
  std::optional<uint32_t> windowNumber;  // private window-number lookup
  int windowCode = 0;                    // its result code
  double raiseAfterMs = 0;               // AXRaise brings the window-list entry forward after this
};

// One simulated running application.
struct App {
  RunningApp info;
  bool responds = true;                   // false: every accessibility call runs into the time-out
  double hangUntil = -1;                  // virtual seconds; calls before it run into the time-out
  float timeout = 6.0f;                   // messaging time-out (seconds) until the logic sets one
  std::vector<std::string> windows;       // window node ids ("AXWindows")
  std::vector<std::string> contextMenus;  // open context menus (children with role AXMenu)
  std::string menuBar;                    // menu bar node id
  std::string focusedWindow, mainWindow, focusedElement;
  json attrs = json::object();  // extra or overriding attributes of the application element
  // Activation: comes to the front frontAfterMs after the activation request
  // that is number frontOnActivation (1 = the first); never when frontNever.
  double frontAfterMs = 0;
  int frontOnActivation = 1;
  bool frontNever = false;
  int activations = 0;
};

// One posted event with its virtual time and route.
struct PostedEvent {
  double ms = 0;               // virtual milliseconds since the start
  std::optional<int32_t> pid;  // absent: the system-wide stream
  Event event;
};

// Screen captures held back until released (or until the desktop goes).
class CaptureStall {
 public:
  ~CaptureStall() { release(); }
  // Blocks the calling worker until the stall is released.
  void wait();
  // Lets every waiting capture go; later stalled captures wait again.
  void release();

 private:
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
  };
  std::mutex mu_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// The simulated desktop: every platform service at once.
class SimDesktop : public Accessibility,
                   public WindowServer,
                   public EventSystem,
                   public Workspace,
                   public Clock,
                   public ScreenCapture,
                   public TextRecognition {
 public:
  SimDesktop();
  ~SimDesktop() override;
  // Builds the desktop from a scene; throws std::runtime_error on a bad scene.
  static std::unique_ptr<SimDesktop> fromScene(const json& scene);
  static std::unique_ptr<SimDesktop> fromSceneFile(const std::string& path);
  // The platform bundle of this desktop.
  Platform platform();

  // ---- state, open for tests ----
  bool trusted = true;
  bool screenRecording = true;
  bool captureAvailable = true;
  std::vector<Screen> displays;
  bool hasMainScreen = true;
  std::map<int32_t, App> apps;
  std::vector<int32_t> appOrder;  // workspace order
  std::map<std::string, Node> nodes;
  json windowList = json::array();        // entries, front to back
  std::optional<int32_t> frontmost;       // workspace frontmost application
  std::optional<int32_t> focusedApp;      // system-wide focused application (defaults to frontmost)
  json systemWideAttrs = json::object();  // overrides of the system-wide element
  Point pointer;
  std::vector<PostedEvent> events;
  std::vector<std::string> axLog;    // "perform <id> <action>", "set <id> <attr> <value>"
  std::vector<double> axLogMs;       // virtual milliseconds of each axLog line
  std::map<std::string, int> reads;  // attribute reads per element key
  int totalReads = 0;
  std::function<void(const PostedEvent&)> onEvent;  // called for every posted event
  // Called before every attribute read with the element key and attribute name.
  std::function<void(const std::string&, const std::string&)> onRead;
  // Called whenever the bridge waits for its next request.
  std::function<void()> onIdle;

  // ---- building and changing ----
  // Adds a node (from scene syntax) under parent ("" for none); returns its id.
  std::string addNode(int32_t pid, const json& desc, const std::string& parent);
  Node& node(const std::string& id);
  App& app(int32_t pid);
  // Schedules fn at virtual seconds `at`.
  void at(double at, std::function<void()> fn);
  // Moves a window-list entry to the front.
  void raiseWindow(uint32_t number);
  // Moves all entries of pid to the front, keeping their order.
  void raiseApp(int32_t pid);
  // The element handle of a node / application.
  Element elementOf(const std::string& nodeId);
  Element appElementOf(int32_t pid);
  // Virtual milliseconds since the start.
  double elapsedMs() const { return (now_ - kStart) * 1000.0; }
  // Runs the effects list of the scene syntax.
  void runEffects(const json& effects);

  // ---- Accessibility ----
  void idle() override {
    if (onIdle) onIdle();
  }
  bool isProcessTrusted() override;
  void requestTrust() override;
  Element createApplication(int32_t pid) override;
  void setMessagingTimeout(const Element& app, float seconds) override;
  Element createSystemWide() override;
  AXResult copyAttributeValue(const Element& e, const std::string& name) override;
  int setAttributeValue(const Element& e, const std::string& name, const Value& v) override;
  int performAction(const Element& e, const std::string& action) override;
  std::vector<std::string> copyActionNames(const Element& e) override;
  std::pair<int, Element> copyElementAtPosition(const Element& app, float x, float y) override;
  std::optional<int32_t> getPid(const Element& e) override;
  std::pair<int, uint32_t> getWindow(const Element& e) override;

  // ---- WindowServer ----
  json copyWindowInfo(uint32_t options, uint32_t window) override;
  bool preflightScreenCaptureAccess() override;
  void requestScreenCaptureAccess() override;

  // ---- EventSystem ----
  Point pointerLocation() override;
  void post(const Event& e) override;
  void postToPid(int32_t pid, const Event& e) override;

  // ---- Workspace ----
  std::optional<int32_t> frontmostApplication() override;
  std::vector<RunningApp> runningApplications() override;
  std::optional<RunningApp> runningApplication(int32_t pid) override;
  void unhide(int32_t pid) override;
  void activate(int32_t pid, unsigned options) override;
  std::vector<Screen> screens() override;
  std::optional<Rect> mainScreen() override;
  Rect mainDisplayBounds() override;

  // ---- Clock ----
  double now() override;
  void sleep(double seconds) override;
  void runUntil(double until) override;
  bool waitFor(Signal& signal, double seconds) override;

  // ---- ScreenCapture (pixels drawn by sim_screen.cc) ----
  bool available() override;
  ShareableContent shareableContent() override;
  double pointPixelScale(const ContentFilter& filter) override;
  Image captureImage(const ContentFilter& filter, const CaptureConfig& config) override;
  int32_t parentPid() override;

  // ---- TextRecognition (Tesseract, as on the real desktop) ----
  std::vector<TextObservation> recognize(const Image& image) override;
  std::optional<Image> loadImage(const std::string& path) override;

  // ---- staging captures and recognition (scene key "screen") ----
  bool captureStalls = false;  // screenshots wait until captureStall.release()
  CaptureStall captureStall;
  std::optional<std::string> contentError;                 // the shareable-content request fails with this
  std::optional<std::string> captureError;                 // the screenshot fails with this
  std::optional<std::string> recognizeError;               // text recognition fails with this
  std::optional<std::vector<TextObservation>> stagedText;  // recognition answers these instead
  std::optional<int32_t> parentProcess;                    // the bridge's parent pid (default: the real one)
  int screenshots = 0;                                     // screenshots taken
  // Recorded pixels ("screen" "images"): captures show them over what is
  // drawn, each image stretched over its frame in screen points.
  struct ScreenImage {
    Rect frame;
    Image image;
  };
  std::vector<ScreenImage> screenImages;
  // Reads the scene's "screen" object.
  void loadScreen(const json& screen);

  static constexpr double kStart = 1000.0;  // virtual seconds at start

 private:
  // Which application an element belongs to, and whether that one answers;
  // when it does not, the clock runs through its time-out.
  bool answers(int32_t pid);
  // Appends one line to axLog with its virtual time.
  void logAx(const std::string& line);
  void advanceTo(double t);
  void record(std::optional<int32_t> pid, const Event& e);
  Value decode(const json& v) const;
  AXResult readNode(Node& n, const std::string& name);
  AXResult readApp(App& a, const std::string& name);
  int writeNode(Node& n, const std::string& name, const Value& v);
  void openMenuOf(Node& n);
  void closeMenu(Node& n);
  std::optional<std::string> deepestAt(const std::string& id, Point p);

  std::shared_ptr<std::vector<uint8_t>> pixelPool_;  // reused when no capture holds it
  std::mutex poolMu_;
  double now_ = kStart;
  std::multimap<double, std::function<void()>> schedule_;
  int autoId_ = 0;
};

// The list a scene entry holds under `key`, read in place; an empty list when
// the entry has none.
const json& listOf(const json& desc, const char* key);

// Encodes a value in scene syntax (for logs and tests).
json encodeValue(const Value& v);

}  // namespace db::sim
