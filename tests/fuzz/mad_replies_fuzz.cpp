// MAD replies come from the node at the other end of the fabric: whatever payloads and
// statuses it answers with (or none), the in-band device object's construction probe,
// configuration-space words, register accesses by SMP, class-0x0A MAD and vendor GMP, the
// software reset, raw SMPs and the VS-MAD semaphore lock (also as the ICMD interface takes
// and releases it) end, write only inside the caller's buffers and hand back a code.
// libibmad is the project's test double, found by the executable's run path; its responder
// answers every MAD from the input.
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "kiv_core/device/ib/IBDevice.h"
#include "sim/libibmad_double/ibmad_double.h"
#include "tests/fuzz/fuzz_reply_stream.h"
#include "tests/fuzz/fuzz_tree.h"
#include "tests/support/inband_tree.h"
#include "tests/fuzz/fuzz_word_handle.h"
#include "wyrcr/wyrcr_ib_res_mgt.h"
#include "wyrcr/wyrcr_ib_semaphore.h"
#include "wyrcr/wyrcr_icmd_cif.h"
#include "wyrcr/cmdif/icmd/wyrcr_icmd_cif_internal.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

fuzz_reply::Stream g_replies;

// Each MAD: a byte for the answer kind, a byte for the MAD status, then the reply payload.
int Respond(void *, const ibmad_double_mad *mad, int *mad_status) {
  if (g_replies.Ended()) return IBMAD_DOUBLE_NO_ANSWER;
  const int kind = g_replies.Byte() % 4;
  *mad_status = g_replies.Byte() << 1;
  g_replies.Take(mad->payload, mad->payload_len);
  return kind;
}

// The double's controls; the library stays loaded for the whole run.
struct Double {
  Double() {
    fuzz_tree::Write(test_support::kKivConfPath, test_support::kKeysOffConf);
    fuzz_tree::Write(std::string(test_support::kKivLogDir) + "/.keep", "");
    plat_test::RecordSleeps(true);
    void *library = dlopen("libibmad.so.5", RTLD_NOW);
    if (!library) abort();
    reset = reinterpret_cast<void (*)()>(dlsym(library, "ibmad_double_reset"));
    set_responder = reinterpret_cast<void (*)(ibmad_double_responder, void *)>(
        dlsym(library, "ibmad_double_set_responder"));
    if (!reset || !set_responder) abort();
  }
  // A fresh double (its journal would fill up) whose MADs the input answers.
  void Fresh() {
    reset();
    set_responder(&Respond, nullptr);
  }
  void (*reset)();
  void (*set_responder)(ibmad_double_responder, void *);
};

void VsMadSemaphore(mfile *h, uint8_t choice) {
  h->icmd.opened = 1;
  h->icmd.vs_mad_semaphore = 1;
  h->icmd.semaphore_addr = choice & 1 ? ICMD_VS_MAD_SEM_ADDR_SWITCH : ICMD_VS_MAD_SEM_ADDR_NIC;
  h->icmd.max_cmd_size = ICMD_CR_MAX_CMD_SIZE;
  (void)icmd_take_semaphore(h);
  (void)icmd_clear_semaphore(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Double double_;
  if (size < 3) return 0;
  double_.Fresh();
  // Byte 0 picks the operation and the route, byte 1 a length in dwords, byte 2 the
  // address, register or attribute choice; the rest are the node's answers in the order asked.
  const uint8_t op = data[0] % 7;
  const bool set = data[0] & 0x80;
  const uint32_t length = 4u * data[1];
  // Words near the top of the address space travel as address records.
  const uint32_t address = (data[2] & 0x80 ? 0xFFFF00u : 0xF0000u) + 4u * (data[2] & 0x7F);
  g_replies.Reset(data + 3, size - 3);

  std::string name = data[0] & 0x40 ? "ibdr-0.1.2,mlx5_0,1" : "lid-5";
  std::unique_ptr<IBDevice> device;
  try {
    device = std::make_unique<IBDevice>(name, COMMUNICATION_TYPE_INBAND);
  } catch (const std::exception &) {
    return 0;
  }
  fuzz_words::WordHandle &words = fuzz_words::WordHandle::Instance();
  mfile *h = words.Fresh(nullptr, 0);
  h->access_type = ACCESS_TYPE_INBAND;
  h->dev_flags = MDEVS_INBAND;
  h->device = static_cast<kiv_core::Device *>(device.get());

  switch (op) {
    case 0: {
      fuzz_buffers::Guarded words_in(length, 0x3c);
      (void)device->Read(address, length, reinterpret_cast<unsigned *>(words_in.data()));
      words_in.Check();
      break;
    }
    case 1: {
      fuzz_buffers::Guarded words_out(length, 0x3c);
      (void)device->Write(address, length, reinterpret_cast<unsigned *>(words_out.data()));
      words_out.Check();
      break;
    }
    case 2: {
      // Through the register path: its size limit and transport choice read the node too.
      fuzz_buffers::Guarded image(length, 0x3c);
      int status = -1;
      const uint16_t reg_id = data[2] & 1 ? 0x9062 : 0x4002;
      (void)maccess_reg(h, reg_id, set ? REG_ACCESS_METHOD_SET : REG_ACCESS_METHOD_GET, image.data(), length, length,
                        length, &status);
      image.Check();
      break;
    }
    case 3: {
      fuzz_buffers::Guarded image(length, 0x3c);
      int status = -1;
      if (set) {
        (void)device->AccessRegisterSend(reinterpret_cast<unsigned *>(image.data()), length, 0x4002, status);
      } else {
        (void)device->AccessRegisterGet(reinterpret_cast<unsigned *>(image.data()), length, 0x4002, status);
      }
      image.Check();
      break;
    }
    case 4:
      h->access_type = ACCESS_TYPE_INBAND;
      (void)msw_reset(h);
      break;
    case 5: {
      uint32_t key = 0;
      int flag = -1;
      uint8_t reply_byte = 0;
      (void)mib_semaphore_lock_is_supported(h);
      (void)mib_semaphore_lock_vs_mad(h, data[2] % 4, ICMD_VS_MAD_SEM_ADDR_NIC, 0x1234, &key, &flag, &reply_byte,
                                      set ? SEMAPHORE_LOCK_METHOD_SET : SEMAPHORE_LOCK_METHOD_GET);
      if (flag != 0 && flag != 1) __builtin_trap();
      fuzz_buffers::Guarded smp(IB_SMP_DATA_SIZE, 0x3c);
      (void)send_smp(h, smp.data(), 0xFF00u | data[2], 0, set ? IB_SMP_METHOD_SET : IB_SMP_METHOD_GET);
      smp.Check();
      break;
    }
    default:
      VsMadSemaphore(h, data[2]);
      break;
  }
  h->device = nullptr;
  return 0;
}
