/*
 * Notes key reads in the thread's current audit, matching the request by address, not content.
 */
#include "core/keys.h"

namespace db {

namespace {

thread_local KeyAudit* gAudit = nullptr;

}  // namespace

void setKeyAudit(KeyAudit* audit) { gAudit = audit; }

void noteKeyRead(const json& obj, const std::string& key) {
  if (gAudit && gAudit->request == &obj) gAudit->read.insert(key);
}

}  // namespace db
