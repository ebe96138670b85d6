// Every register wrapper unpacks the image a device answers with into its structure:
// whatever the image holds, the wrapper reads nothing past it, writes only inside its
// structure, the structure is the image unpacked, and packing the structure again gives
// back every bit of the image that the unpacking read (unpacked again, it is the same). One target over the table of wrappers: the first input byte
// picks the wrapper and the method, the rest is the image.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "reg_access/reg_access.h"
#include "reg_access/reg_access_common.h"
#include "tests/fuzz/fuzz_word_handle.h"

namespace {

// A device that answers every register access, GET or SET, with the input as the image.
class ImageDevice : public kiv_core::Device {
 public:
  explicit ImageDevice(std::string &name) : Device(name, COMMUNICATION_TYPE_SWITCH_OS) {}
  void Serve(const uint8_t *data, size_t size) {
    image_.assign(data, data + size);
    served_.clear();
  }
  // The bytes handed back by the last access.
  const std::vector<uint8_t> &served() const { return served_; }

  int Read(unsigned, unsigned, unsigned *) override { return -1; }
  int Write(unsigned, unsigned, unsigned *) override { return -1; }
  int AccessRegisterSend(unsigned *data, unsigned length, unsigned, int &status) override {
    return Answer(data, length, status);
  }
  int AccessRegisterGet(unsigned *data, unsigned length, unsigned, int &status) override {
    return Answer(data, length, status);
  }

 private:
  int Answer(unsigned *data, unsigned length, int &status) {
    served_.assign(length, 0);
    const size_t given = std::min<size_t>(length, image_.size());
    if (given) memcpy(served_.data(), image_.data(), given);
    if (length) memcpy(data, served_.data(), length);
    status = 0;
    return 0;
  }
  std::vector<uint8_t> image_;
  std::vector<uint8_t> served_;
};

struct Wrapper {
  // Calls the wrapper on a structure of `struct_size` bytes.
  int (*call)(mfile *handle, int method, void *structure);
  size_t struct_size;
  uint32_t (*image_size)();
  void (*pack)(const void *structure, uint8_t *image);
  void (*unpack)(void *structure, const uint8_t *image);
  bool repacks;  // false where packing keeps only one member of a union
};

template <typename T, int (*Fn)(mfile *, int, T *)>
int call_as(mfile *handle, int method, void *structure) {
  return Fn(handle, method, static_cast<T *>(structure));
}
#define WRAPPER(function, layout)                                                                           \
  Wrapper {                                                                                                 \
    &call_as<layout, function>, sizeof(layout), layout##_size, &reg_access::pack_as<layout, layout##_pack>, \
        &reg_access::unpack_as<layout, layout##_unpack>, true                                               \
  }

// A register whose union member is chosen by a selector unpacks into the member it names;
// packing has no counterpart (it packs the union's last member).
#define WRAPPER_UNPACKED_BY(function, layout, unpack)                                                       \
  Wrapper {                                                                                                 \
    &call_as<layout, function>, sizeof(layout), layout##_size, &reg_access::pack_as<layout, layout##_pack>, \
        &reg_access::unpack_as<layout, unpack>, false                                                       \
  }

const Wrapper kWrappers[] = {
    WRAPPER(reg_access_nic_cap_ext, reg_access_hca_nic_cap_ext_reg_ext),
    WRAPPER(reg_access_nic_zva_hart_group, reg_access_hca_nic_zva_hart_group_reg_ext),
    WRAPPER(reg_access_nic_zva_perf, reg_access_hca_nic_zva_perf_reg_ext),
    WRAPPER(reg_access_nic_zva_perf_ctrl, reg_access_hca_nic_zva_perf_ctrl_reg_ext),
    WRAPPER(reg_access_nic_zva_hart_partition, reg_access_hca_nic_zva_hart_partition_reg_ext),
    WRAPPER(reg_access_mcia, reg_access_hca_mcia_ext),
    WRAPPER(reg_access_mddt, reg_access_switch_mddt_reg_ext),
    WRAPPER(reg_access_mddq, reg_access_switch_mddq_ext),
    WRAPPER(reg_access_pmaos, reg_access_switch_pmaos_reg_ext),
    WRAPPER(reg_access_icam, reg_access_switch_icam_reg_ext),
    WRAPPER(reg_access_icsr, reg_access_switch_icsr_ext),
    WRAPPER(reg_access_mtcq, reg_access_switch_mtcq_reg_ext),
    WRAPPER(reg_access_mdsr, reg_access_switch_mdsr_reg_ext),
    WRAPPER(reg_access_mkdc, reg_access_switch_mkdc_reg_ext),
    WRAPPER(reg_access_mrsr, reg_access_switch_mrsr_ext),
    WRAPPER(reg_access_mcam, reg_access_hca_mcam_reg_ext),
    WRAPPER(reg_access_mcc, reg_access_hca_mcc_reg_ext),
    WRAPPER(reg_access_mcda, reg_access_hca_mcda_reg_ext),
    WRAPPER(reg_access_mqis, reg_access_hca_mqis_reg_ext),
    WRAPPER(reg_access_mcqs_inner, reg_access_hca_mcqs_reg_ext),
    WRAPPER(reg_access_mcqs, reg_access_hca_mcqs_reg_ext),
    WRAPPER(reg_access_mcqi_inner, reg_access_hca_mcqi_reg_ext),
    WRAPPER(reg_access_mcqi, reg_access_hca_mcqi_reg_ext),
    WRAPPER(reg_access_pcnr, reg_access_hca_pcnr_reg_ext),
    WRAPPER(reg_access_paos, reg_access_hca_paos_reg_ext),
    WRAPPER(reg_access_ptys, reg_access_hca_ptys_reg_ext),
    WRAPPER(reg_access_pmlp, reg_access_hca_pmlp_reg_ext),
    WRAPPER(reg_access_mtmp, reg_access_hca_mtmp_ext),
    WRAPPER(reg_access_mtcap, reg_access_hca_mtcap_ext),
    WRAPPER(reg_access_mpcir, reg_access_hca_mpcir_ext),
    WRAPPER(reg_access_mmdio, reg_access_hca_mmdio_ext),
    WRAPPER(reg_access_mnvgc, reg_access_hca_mnvgc_reg_ext),
    WRAPPER(reg_access_mnvqc, reg_access_hca_mnvqc_reg_ext),
    WRAPPER(reg_access_mnvdi, reg_access_hca_mnvdi_reg_ext),
    WRAPPER(reg_access_mnvia, reg_access_hca_mnvia_reg_ext),
    WRAPPER(reg_access_mtrc_cap, reg_access_hca_mtrc_cap_reg_ext),
    WRAPPER(reg_access_mtrc_stdb, reg_access_hca_mtrc_stdb_reg_ext),
    WRAPPER(reg_access_mfbe, reg_access_hca_mfbe_reg_ext),
    WRAPPER(reg_access_mfpa, reg_access_hca_mfpa_reg_ext),
    WRAPPER(reg_access_mfpa_new, reg_access_hca_mfpa_reg_ext),
    WRAPPER(reg_access_mfsv, reg_access_hca_mfsv_reg_ext),
    WRAPPER(reg_access_mfrl, reg_access_hca_mfrl_reg_ext),
    WRAPPER(reg_access_mfmc, reg_access_hca_mfmc_reg_ext),
    WRAPPER(reg_access_mgir, reg_access_hca_mgir_ext),
    WRAPPER(reg_access_mfba, reg_access_hca_mfba_reg_ext),
    WRAPPER(reg_access_res_dump, reg_access_hca_resource_dump_ext),
    WRAPPER(reg_access_mnvda, tools_open_mnvda),
    WRAPPER(reg_access_mirc, tools_open_mirc_reg),
    WRAPPER(reg_access_mvts, tools_open_mvts),
    WRAPPER(reg_access_mcdd, tools_open_mcdd_reg),
    WRAPPER(reg_access_secure_host, tools_open_mlock),
    WRAPPER(reg_access_mfai, plvfw_register_mfai),
    WRAPPER(reg_access_mjtag, tools_mjtag),
    WRAPPER(reg_access_mgpir, tools_mgpir),
    WRAPPER(reg_access_mdfcr, tools_mdfcr),
    WRAPPER(reg_access_mdrcr, tools_mdrcr),
    WRAPPER(reg_access_ritr, pyral_ritr),
    WRAPPER(reg_access_sbpr, pyral_sbpr),
    WRAPPER(reg_access_sbcm, pyral_sbcm),
    WRAPPER(reg_access_sbpm, pyral_sbpm),
    WRAPPER(reg_access_sbmm, pyral_sbmm),
    WRAPPER_UNPACKED_BY(reg_access_ricnt, pyral_ricnt, pyral_ricnt_unpack_with_union),
    WRAPPER_UNPACKED_BY(reg_access_ppcnt, pyral_ppcnt_reg, pyral_ppcnt_reg_unpack_with_union),
};
constexpr size_t kWrapperCount = sizeof kWrappers / sizeof kWrappers[0];

ImageDevice &Device() {
  static ImageDevice *device = [] {
    fuzz_words::WordHandle::Instance();  // the private tree the device logs into
    std::string name = "pexosw-0";
    return new ImageDevice(name);
  }();
  return *device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const size_t index = (data[0] & 0x7F) % kWrapperCount;
  const int method = data[0] & 0x80 ? REG_ACCESS_METHOD_SET : REG_ACCESS_METHOD_GET;
  const Wrapper &w = kWrappers[index];
  ImageDevice &device = Device();
  device.Serve(data + 1, size - 1);
  mfile *h = fuzz_words::WordHandle::Instance().Fresh(nullptr, 0);
  h->device = static_cast<kiv_core::Device *>(&device);
  h->dev_flags = MDEVS_SWITCH_OS;
  h->max_reg_size[REG_ACCESS_METHOD_GET] = h->max_reg_size[REG_ACCESS_METHOD_SET] = 0x10000;

  fuzz_buffers::Guarded structure(w.struct_size, 0);
  const int rc = w.call(h, method, structure.data());
  structure.Check();
  h->device = nullptr;
  if (rc != 0 || device.served().empty()) return 0;

  // The structure is the answered image unpacked (the image is what the device answered,
  // zeros after it) ...
  const uint32_t image_size = w.image_size();
  std::vector<uint8_t> image(image_size, 0);
  const std::vector<uint8_t> &served = device.served();
  memcpy(image.data(), served.data(), std::min<size_t>(served.size(), image_size));
  fuzz_buffers::Guarded direct(w.struct_size, 0);
  w.unpack(direct.data(), image.data());
  if (memcmp(direct.data(), structure.data(), w.struct_size) != 0) __builtin_trap();
  // ... and packing it gives back every bit that the unpacking read.
  if (!w.repacks) return 0;
  fuzz_buffers::Guarded packed(image_size, 0);
  w.pack(structure.data(), packed.data());
  packed.Check();
  fuzz_buffers::Guarded again(w.struct_size, 0);
  w.unpack(again.data(), packed.data());
  if (memcmp(again.data(), structure.data(), w.struct_size) != 0) __builtin_trap();
  return 0;
}
