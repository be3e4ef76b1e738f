// Web content of browsers: asking a browser to expose the accessibility tree
// of its pages, and waiting until the shown documents have their content.
#include "platform/linux/atspi_accessibility.h"

#include <atspi/atspi-constants.h>

#include <thread>

namespace db::atspi {

namespace {

// How long a browser may take to build the tree of its shown pages.
constexpr double kWebContentWait = 5.0;
// Pause between looks at the documents while they are being built.
constexpr auto kWebContentPoll = std::chrono::milliseconds(50);
// Documents looked at, at most (tabs and frames).
constexpr size_t kDocumentsLooked = 16;
// Objects of the browser's own tree searched for documents, at most.
constexpr size_t kObjectsSearched = 1500;
// How deep below its window a browser's menu bar lies at most (Firefox: 2);
// that of a big window of another toolkit (GTK 3: 2 or 3).
constexpr int kMenuBarDepth = 3;
constexpr int kOtherMenuBarDepth = 5;
// Child lists longer than this are not looked through for a menu bar.
constexpr int32_t kMenuBarSiblings = 64;

}  // namespace

bool AtspiAccessibility::isBrowser(AppLink& app) {
  const Toolkit* t = toolkitOf(app);
  return t && toolkitBuildsWebContentLazily(t->name);
}

std::vector<ObjRef> AtspiAccessibility::shownDocuments(AppLink& app) {
  // Breadth first through what is showing, down to the documents and not
  // into them. Reading the browser's own tree is what makes it build the
  // pages' trees: Chromium's Collection search does not reach them.
  std::vector<ObjRef> docs;
  std::vector<ObjRef> queue{{app.bus, kRootPath}};
  for (size_t i = 0; i < queue.size() && i < kObjectsSearched && docs.size() < kDocumentsLooked; ++i) {
    uint32_t role = i == 0 ? uint32_t(ATSPI_ROLE_APPLICATION) : bundle(app, queue[i]).role;
    auto [st, kids] = childRefs(app, queue[i]);
    if (st != CallStatus::Ok) continue;
    prefetch(app, std::make_shared<std::vector<ObjRef>>(kids), 0, role);
    for (auto& k : kids) {
      const Bundle& b = bundle(app, k);
      if (b.status != CallStatus::Ok || !hasState(b.states, ATSPI_STATE_SHOWING)) continue;
      if (b.role == ATSPI_ROLE_DOCUMENT_WEB)
        docs.push_back(k);
      else
        queue.push_back(k);
    }
  }
  return docs;
}

bool AtspiAccessibility::documentsReady(AppLink& app, const std::vector<ObjRef>& docs, std::vector<int32_t>& counts) {
  // A document that is still loading is busy; one being built has no
  // children yet, or more than a moment ago (a page's script adding rows).
  if (docs.empty()) return false;
  bool ready = counts.size() == docs.size();
  counts.resize(docs.size(), -1);
  for (size_t i = 0; i < docs.size(); ++i) {
    bundles_.erase(docs[i].bus + docs[i].path);
    const Bundle& b = bundle(app, docs[i]);
    if (b.status != CallStatus::Ok) continue;
    if (hasState(b.states, ATSPI_STATE_BUSY) || b.props.childCount == 0 || b.props.childCount != counts[i])
      ready = false;
    counts[i] = b.props.childCount;
  }
  return ready;
}

std::vector<ObjRef> AtspiAccessibility::browserMenuBar(AppLink& app, const ObjRef& window) {
  std::vector<ObjRef> level{window};
  int deepest = isBrowser(app) ? kMenuBarDepth : kOtherMenuBarDepth;
  for (int depth = 0; depth < deepest && !level.empty(); ++depth) {
    std::vector<ObjRef> next;
    for (auto& r : level) {
      const Bundle& b = bundle(app, r);
      if (b.status != CallStatus::Ok || b.role == ATSPI_ROLE_DOCUMENT_WEB || b.props.childCount > kMenuBarSiblings ||
          !showing(b))
        continue;
      auto [st, kids] = childRefs(app, r);
      if (st != CallStatus::Ok) continue;
      prefetch(app, std::make_shared<std::vector<ObjRef>>(kids), 0, b.role);
      for (auto& k : kids) {
        if (bundle(app, k).role == ATSPI_ROLE_MENU_BAR) return {k};
        next.push_back(k);
      }
    }
    level = std::move(next);
  }
  return {};
}

bool AtspiAccessibility::unbuiltDocument(AppLink& app, const Bundle& b) {
  // A fresh Chromium shows its page's document like this for seconds while
  // it builds a big page; an empty page still has the size of its view.
  if (b.role != ATSPI_ROLE_DOCUMENT_WEB || b.props.childCount != 0 || !b.props.name.empty()) return false;
  bool sized = b.extents && (*b.extents)[2] > 0 && (*b.extents)[3] > 0;
  return !sized && isBrowser(app);
}

int AtspiAccessibility::exposeWebContent(AppLink& app) {
  if (!isBrowser(app)) return kAXErrorAttributeUnsupported;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWebContentWait);
  std::vector<ObjRef> docs;
  std::vector<int32_t> counts;
  while (!app.stalled && std::chrono::steady_clock::now() < deadline) {
    if (docs.empty()) {
      forget();
      docs = shownDocuments(app);
    }
    if (documentsReady(app, docs, counts)) break;
    std::this_thread::sleep_for(kWebContentPoll);
  }
  forget();
  return kAXSuccess;
}

}  // namespace db::atspi
