// Wrappers of the switch shared-buffer, router-interface, router-counter and port-counter
// registers. The structures of these layouts are shared with the library's callers, so
// their sizes and the members the library reads are pinned here.
#include <stddef.h>

#include "reg_access/reg_access.h"
#include "reg_access/reg_access_common.h"

// Pins the host layouts at compile time, then binds each register id to its layout and exposes one
// C function per register. Each function hands its binding to reg_access::access, which checks the
// method and exchanges the whole image. Two of the counter registers use an unpack operation of
// their own, while the others take the generated pair through the macro. The bindings are
// constant, so calls share no changing state here.
static_assert(sizeof(pyral_sbpr) == 24, "pyral_sbpr changed size");
static_assert(sizeof(pyral_sbcm) == 28, "pyral_sbcm changed size");
static_assert(sizeof(pyral_sbpm) == 24, "pyral_sbpm changed size");
static_assert(sizeof(pyral_sbmm) == 28, "pyral_sbmm changed size");
static_assert(sizeof(pyral_ritr) == 60, "pyral_ritr changed size");
static_assert(sizeof(pyral_ricnt) == 252, "pyral_ricnt changed size");
static_assert(sizeof(pyral_ppcnt_reg) == 208, "pyral_ppcnt_reg changed size");
// The size checks alone would miss two members trading places within an unchanged total, so the
// offsets are pinned as well.
static_assert(offsetof(pyral_ppcnt_reg, grp) == 0, "pyral_ppcnt_reg grp moved");
static_assert(offsetof(pyral_ppcnt_reg, counter_set) == 8, "pyral_ppcnt_reg counter_set moved");
static_assert(offsetof(pyral_ricnt, counter_handle.counter_set_type) == 8, "pyral_ricnt counter_set_type moved");
// The selector at offset 8 comes before the counters at 12, which leaves 240 of the 252 bytes from
// there to the end of the structure.
static_assert(offsetof(pyral_ricnt, counter_set) == 12, "pyral_ricnt counter_set moved");

namespace {

constexpr uint16_t kRegRitr = 0x8002;
constexpr uint16_t kRegRicnt = 0x800B;
constexpr uint16_t kRegPpcnt = 0x5008;
constexpr uint16_t kRegSbpr = 0xB001;
constexpr uint16_t kRegSbcm = 0xB002;
constexpr uint16_t kRegSbpm = 0xB003;
constexpr uint16_t kRegSbmm = 0xB004;

using reg_access::kGetAndSet;

// The macro builds the names of the size, pack and unpack functions from the layout name, so a
// layout used here must have all three under exactly those names.
const reg_access::RegisterBinding kRitr = REG_ACCESS_BINDING(kRegRitr, kGetAndSet, pyral_ritr);
const reg_access::RegisterBinding kSbpr = REG_ACCESS_BINDING(kRegSbpr, kGetAndSet, pyral_sbpr);
const reg_access::RegisterBinding kSbcm = REG_ACCESS_BINDING(kRegSbcm, kGetAndSet, pyral_sbcm);
const reg_access::RegisterBinding kSbpm = REG_ACCESS_BINDING(kRegSbpm, kGetAndSet, pyral_sbpm);
const reg_access::RegisterBinding kSbmm = REG_ACCESS_BINDING(kRegSbmm, kGetAndSet, pyral_sbmm);

// Packed by the generated operation, unpacked with the member the selector names.
const reg_access::RegisterBinding kRicnt{kRegRicnt,
                                         kGetAndSet,
                                         pyral_ricnt_size,
                                         sizeof(pyral_ricnt),
                                         &reg_access::pack_as<pyral_ricnt, pyral_ricnt_pack>,
                                         &reg_access::unpack_as<pyral_ricnt, pyral_ricnt_unpack_with_union>};
// Written out because the macro would choose pyral_ppcnt_reg_unpack. The values are positional and
// must follow the member order of RegisterBinding. On a GPU driver handle neither pack nor unpack
// runs, so the union-aware unpack takes effect only on the image path.
const reg_access::RegisterBinding kPpcnt{kRegPpcnt,
                                         kGetAndSet,
                                         pyral_ppcnt_reg_size,
                                         sizeof(pyral_ppcnt_reg),
                                         &reg_access::pack_as<pyral_ppcnt_reg, pyral_ppcnt_reg_pack>,
                                         &reg_access::unpack_as<pyral_ppcnt_reg, pyral_ppcnt_reg_unpack_with_union>};

}  // namespace

extern "C" {

// The method is checked before the pointer: a bad method with a null structure returns
// ME_REG_ACCESS_BAD_METHOD, not ME_BAD_PARAMS.
int reg_access_ritr(mfile *mf, int method, pyral_ritr *reg) { return reg_access::access(mf, method, kRitr, reg); }

int reg_access_ricnt(mfile *mf, int method, pyral_ricnt *reg) { return reg_access::access(mf, method, kRicnt, reg); }

int reg_access_ppcnt(mfile *mf, int method, pyral_ppcnt_reg *reg) {
  return reg_access::access(mf, method, kPpcnt, reg);
}

// The register status stays inside reg_access::access, so the caller learns the outcome from the
// return code alone.
int reg_access_sbpr(mfile *mf, int method, pyral_sbpr *reg) { return reg_access::access(mf, method, kSbpr, reg); }

int reg_access_sbcm(mfile *mf, int method, pyral_sbcm *reg) { return reg_access::access(mf, method, kSbcm, reg); }

int reg_access_sbpm(mfile *mf, int method, pyral_sbpm *reg) { return reg_access::access(mf, method, kSbpm, reg); }

int reg_access_sbmm(mfile *mf, int method, pyral_sbmm *reg) { return reg_access::access(mf, method, kSbmm, reg); }

}  // extern "C"
