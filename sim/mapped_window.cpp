// Windows of CR space handed out as mappings, each load and store a device access.
#include "sim/mapped_window.h"

#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <algorithm>
#include <cstring>

#include "sim/be_bytes.h"
#include "sim/device.h"

namespace sim {

namespace {

constexpr size_t kPage = 4096;

#if defined(__x86_64__) && defined(__linux__)
constexpr bool kTrapsAvailable = true;
constexpr greg_t kTrapFlag = 0x100;  // single-step bit of RFLAGS
constexpr greg_t kPageFaultWrite = 0x2;
#else
constexpr bool kTrapsAvailable = false;
#endif

// The windows alive in the process and the access being single-stepped. Signals are
// process-wide, so this is the one place the simulator keeps process-wide state.
struct TrapRegistry {
  std::vector<MappedWindows *> owners;
  struct sigaction old_segv {};
  struct sigaction old_trap {};
  bool installed = false;
  bool stepping = false;
  MappedWindows *owner = nullptr;
  uintptr_t word = 0;
  bool write = false;
};

TrapRegistry &Registry() {
  static TrapRegistry registry;
  return registry;
}

void Chain(const struct sigaction &old, int sig, siginfo_t *info, void *context) {
  if (old.sa_flags & SA_SIGINFO) {
    if (old.sa_sigaction) old.sa_sigaction(sig, info, context);
    return;
  }
  if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    old.sa_handler(sig);
    return;
  }
  // Not ours and nobody else's: let the fault happen again with the old action.
  sigaction(sig, &old, nullptr);
}

#if defined(__x86_64__) && defined(__linux__)
// The general register that ModRM's register number `n` (REX.R included) names.
int GeneralRegister(int n) {
  static const int kRegisters[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                                     REG_RSI, REG_RDI, REG_R8, REG_R9, REG_R10, REG_R11,
                                     REG_R12, REG_R13, REG_R14, REG_R15};
  return kRegisters[n];
}

// The common load, a 32-bit "mov reg, [memory]" (opcode 8B, maybe behind a REX prefix without
// REX.W), is carried out here: the destination register gets the word and the instruction
// is passed over, without opening the page and stepping it (an eighth of the cost: a device
// polled in a loop is read tens of thousands of times). False for every other instruction.
bool EmulateLoad(ucontext_t *uc, MappedWindows *owner, uintptr_t address) {
  if ((address & 3) != 0) return false;
  const auto *code = reinterpret_cast<const uint8_t *>(uc->uc_mcontext.gregs[REG_RIP]);
  size_t length = 0;
  uint8_t rex = 0;
  if ((code[0] & 0xF0) == 0x40) rex = code[length++];
  if ((rex & 0x08) != 0 || code[length] != 0x8B) return false;
  const uint8_t modrm = code[length + 1];
  length += 2;
  const int mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) return false;
  if (rm == 4) {
    const uint8_t sib = code[length++];
    if (mod == 0 && (sib & 7) == 5) length += 4;
  } else if (mod == 0 && rm == 5) {
    length += 4;  // relative to the instruction pointer
  }
  if (mod == 1) length += 1;
  if (mod == 2) length += 4;
  const int reg = ((modrm >> 3) & 7) | ((rex & 0x04) ? 8 : 0);
  // A 32-bit destination clears the register's upper half, as the instruction would.
  uc->uc_mcontext.gregs[GeneralRegister(reg)] = static_cast<greg_t>(owner->LoadedWord(address));
  uc->uc_mcontext.gregs[REG_RIP] += static_cast<greg_t>(length);
  return true;
}

void OnSegv(int sig, siginfo_t *info, void *context) {
  TrapRegistry &r = Registry();
  auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  MappedWindows *owner = nullptr;
  for (MappedWindows *o : r.owners)
    if (o->Contains(address)) owner = o;
  if (!owner || r.stepping) {
    Chain(r.old_segv, sig, info, context);
    return;
  }
  auto *uc = static_cast<ucontext_t *>(context);
  const bool write = (uc->uc_mcontext.gregs[REG_ERR] & kPageFaultWrite) != 0;
  if (!write && EmulateLoad(uc, owner, address)) return;
  const uintptr_t word = address & ~uintptr_t{3};
  mprotect(reinterpret_cast<void *>(address & ~uintptr_t{kPage - 1}), kPage,
           PROT_READ | PROT_WRITE);
  if (write)
    owner->PrepareStore(word);
  else
    owner->Load(word);
  r.stepping = true;
  r.owner = owner;
  r.word = word;
  r.write = write;
  uc->uc_mcontext.gregs[REG_EFL] |= kTrapFlag;
}

void OnTrap(int sig, siginfo_t *info, void *context) {
  TrapRegistry &r = Registry();
  if (!r.stepping) {
    Chain(r.old_trap, sig, info, context);
    return;
  }
  auto *uc = static_cast<ucontext_t *>(context);
  uc->uc_mcontext.gregs[REG_EFL] &= ~kTrapFlag;
  r.stepping = false;
  if (r.write) r.owner->Store(r.word);
  mprotect(reinterpret_cast<void *>(r.word & ~uintptr_t{kPage - 1}), kPage, PROT_NONE);
}

void Install() {
  TrapRegistry &r = Registry();
  if (r.installed) return;
  struct sigaction sa {};
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sa.sa_sigaction = OnSegv;
  sigaction(SIGSEGV, &sa, &r.old_segv);
  sa.sa_sigaction = OnTrap;
  sigaction(SIGTRAP, &sa, &r.old_trap);
  r.installed = true;
}
#else
void Install() {}
#endif

void Uninstall() {
  TrapRegistry &r = Registry();
  if (!r.installed || !r.owners.empty()) return;
  sigaction(SIGSEGV, &r.old_segv, nullptr);
  sigaction(SIGTRAP, &r.old_trap, nullptr);
  r.installed = false;
}

}  // namespace

MappedWindows::MappedWindows(std::shared_ptr<Device> device, AccessorId who)
    : device_(std::move(device)), who_(who) {}

MappedWindows::~MappedWindows() {
  for (auto &w : windows_) munmap(w.memory, w.length);
  auto &owners = Registry().owners;
  owners.erase(std::remove(owners.begin(), owners.end(), this), owners.end());
  Uninstall();
}

void *MappedWindows::Map(size_t length, off_t offset) {
  if (!kTrapsAvailable) {
    errno = ENOTSUP;
    return MAP_FAILED;
  }
  if (length == 0 || offset < 0 || (offset & 3) != 0 || offset > 0xFFFFFFFFll ||
      length > 0x100000000ull - static_cast<uint64_t>(offset)) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  size_t rounded = (length + kPage - 1) / kPage * kPage;
  void *memory = mmap(nullptr, rounded, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return MAP_FAILED;
  windows_.push_back(Window{static_cast<uint8_t *>(memory), rounded,
                            static_cast<uint32_t>(offset)});
  auto &owners = Registry().owners;
  if (std::find(owners.begin(), owners.end(), this) == owners.end()) owners.push_back(this);
  Install();
  return memory;
}

int MappedWindows::Unmap(void *addr) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->memory != addr) continue;
    munmap(it->memory, it->length);
    windows_.erase(it);
    if (windows_.empty()) {
      auto &owners = Registry().owners;
      owners.erase(std::remove(owners.begin(), owners.end(), this), owners.end());
      Uninstall();
    }
    return 0;
  }
  errno = EINVAL;
  return -1;
}

const MappedWindows::Window *MappedWindows::Find(uintptr_t address) const {
  for (const auto &w : windows_) {
    auto begin = reinterpret_cast<uintptr_t>(w.memory);
    if (address >= begin && address < begin + w.length) return &w;
  }
  return nullptr;
}

bool MappedWindows::Contains(uintptr_t address) const { return Find(address) != nullptr; }

uint32_t MappedWindows::CrAddress(const Window &w, uintptr_t word_address) const {
  return w.base + static_cast<uint32_t>(word_address - reinterpret_cast<uintptr_t>(w.memory));
}

void MappedWindows::Load(uintptr_t word_address) {
  const Window *w = Find(word_address);
  uint32_t v = 0;
  if (!device_->Read(kSpaceCr, CrAddress(*w, word_address), &v, who_)) v = 0xFFFFFFFF;
  StoreBe32(reinterpret_cast<uint8_t *>(word_address), v);
}

uint32_t MappedWindows::LoadedWord(uintptr_t word_address) {
  const Window *w = Find(word_address);
  uint32_t v = 0;
  if (!device_->Read(kSpaceCr, CrAddress(*w, word_address), &v, who_)) v = 0xFFFFFFFF;
  uint8_t bytes[4];
  StoreBe32(bytes, v);
  uint32_t loaded;
  memcpy(&loaded, bytes, sizeof loaded);
  return loaded;
}

void MappedWindows::PrepareStore(uintptr_t word_address) {
  const Window *w = Find(word_address);
  StoreBe32(reinterpret_cast<uint8_t *>(word_address),
            device_->Peek(kSpaceCr, CrAddress(*w, word_address)));
}

void MappedWindows::Store(uintptr_t word_address) {
  const Window *w = Find(word_address);
  if (!w) return;
  device_->Write(kSpaceCr, CrAddress(*w, word_address),
                 LoadBe32(reinterpret_cast<const uint8_t *>(word_address)), who_);
}

}  // namespace sim
