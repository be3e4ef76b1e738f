/*
 * Records held keys and buttons, key bindings and lock changes in atomics; numbers out of range
 * are ignored. Held keys are bits in 32-bit words: key 37 is bit 5 of word 1.
 */
#include "platform/linux/held_record.h"

#include <sys/mman.h>

namespace db {

namespace {

HeldRecord privateRecord{};
HeldRecord* record = &privateRecord;

}  // namespace

void HeldRecord::keyDown(unsigned k) {
  if (k < 256) keys[k / 32].fetch_or(1u << (k % 32));
}
void HeldRecord::keyUp(unsigned k) {
  if (k < 256) keys[k / 32].fetch_and(~(1u << (k % 32)));
}
void HeldRecord::buttonDown(unsigned b) {
  if (b < 32) buttons.fetch_or(1u << b);
}
void HeldRecord::buttonUp(unsigned b) {
  if (b < 32) buttons.fetch_and(~(1u << b));
}
void HeldRecord::bind(unsigned k, unsigned long keysym) {
  if (k < 256) bound[k].store(keysym);
}
void HeldRecord::unbind(unsigned k) {
  if (k < 256) bound[k].store(0);
}

void HeldRecord::locksChanged(uint32_t changed, uint32_t saved) {
  // Saved goes first, so whoever sees a nonzero change also finds the state saved for it.
  lockSaved.store(saved);
  lockChanged.store(changed);
}
void HeldRecord::locksRestored() { lockChanged.store(0); }

std::vector<unsigned> HeldRecord::keysDown() const {
  std::vector<unsigned> out;
  for (unsigned k = 0; k < 256; ++k)
    if (keys[k / 32].load() & (1u << (k % 32))) out.push_back(k);
  return out;
}

std::vector<unsigned> HeldRecord::buttonsDown() const {
  std::vector<unsigned> out;
  for (unsigned b = 0; b < 32; ++b)
    if (buttons.load() & (1u << b)) out.push_back(b);
  return out;
}

std::map<unsigned, unsigned long> HeldRecord::bindings() const {
  std::map<unsigned, unsigned long> out;
  for (unsigned k = 0; k < 256; ++k)
    if (uint64_t ks = bound[k].load()) out[k] = static_cast<unsigned long>(ks);
  return out;
}

HeldRecord& heldRecord() { return *record; }

// Call this before forking, as only later children inherit the mapping, and before recording
// anything, as the new record starts empty. On failure the private record stays in use.
bool shareHeldRecord() {
  static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
                "the record is shared between processes");
  void* p = mmap(nullptr, sizeof(HeldRecord), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  record = new (p) HeldRecord{};
  return true;
}

}  // namespace db
