// In-band handles over the libibmad double: the lock SMP's data, in-band names, SMP sends
// with their two method numberings, the ICMD semaphore taken by lock SMP, software resets,
// block chunks by configuration-space MAD kind and the user-level in-band roads.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/DeviceWrapperC.h"
#include "sim/device.h"
#include "sim/mad_firmware.h"
#include "sim/zva_firmware.h"
#include "tests/ib/ibmad_double_controls.h"
#include "tests/ib/inband_ul_fixture.h"
#include "tests/ib/mad_fixture.h"
#include "tests/wyrcr/ul_fixture.h"
#include "tests/support/inband_tree.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_ib_res_mgt.h"
#include "wyrcr/wyrcr_reg_access.h"
#include "wyrcr/cmdif/icmd/wyrcr_icmd_cif_internal.h"

namespace {

using ul_test::kConfig;
using ul_test::UlCloser;

constexpr uint16_t kLockAttribute = 0xFF53;
constexpr uint16_t kSmpCrSpaceAttribute = 0xFF50;
constexpr uint16_t kVendorCrSpaceAttribute = 0x50;

TEST(SemaphoreLockData, EveryFieldHasItsPlace) {
  struct Case {
    const char *what;
    semaphore_lock_cmd record;
    std::vector<std::pair<size_t, uint8_t>> bytes;  // the nonzero bytes
  };
  const Case cases[] = {
      {"lock", {0, 0, 0, 0, SEMAPHORE_LOCK_OP_LOCK, 0}, {{5, 0x01}}},
      {"release",
       {0, 0, 0, 0x1234, SEMAPHORE_LOCK_OP_RELEASE, 0x5A000001},
       {{5, 0x03}, {6, 0x12}, {7, 0x34}, {8, 0x5A}, {11, 0x01}}},
      {"reply",
       {0x07, 0xAB, 1, 0, SEMAPHORE_LOCK_OP_QUERY, 0xDEADBEEF},
       {{0, 0x80}, {1, 0xAB}, {3, 0x07}, {8, 0xDE}, {9, 0xAD}, {10, 0xBE}, {11, 0xEF}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t expected[IB_SMP_DATA_SIZE] = {};
    for (const auto &[at, value] : c.bytes) expected[at] = value;
    uint8_t packed[IB_SMP_DATA_SIZE] = {};
    semaphore_lock_cmd_pack(&c.record, packed);
    EXPECT_EQ(memcmp(packed, expected, sizeof packed), 0);

    semaphore_lock_cmd back;
    memset(&back, 0xFF, sizeof back);
    semaphore_lock_cmd_unpack(&back, expected);
    EXPECT_EQ(back.max_semaphore_address, c.record.max_semaphore_address);
    EXPECT_EQ(back.reply_byte, c.record.reply_byte);
    EXPECT_EQ(back.flag, c.record.flag);
    EXPECT_EQ(back.semaphore_address, c.record.semaphore_address);
    EXPECT_EQ(back.operation, c.record.operation);
    EXPECT_EQ(back.lock_key, c.record.lock_key);
  }
}

TEST(InbandNames, ANumberMustEndAtACommaAPointOrTheEnd) {
  const struct {
    const char *name;
    int valid;
  } cases[] = {
      {"lid-5", 1},
      {"lid-0x10,vrn5_0", 1},
      {"ibdr-0.1", 1},
      {"ibdr-0,vrn5_0,1", 1},
      {"iblid-7", 1},
      {"lid-5x", 0},
      {"lid-08", 0},
      {"ibdr-0;1", 0},
      {"mt4099_pci_cr0", 0},
      {"ib-5", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(is_valid_ib_device_name(c.name), c.valid) << c.name;
}

class InbandHandle : public ib_test::InbandUlTest {
 protected:
  // The MADs that follow are answered by the MAD firmware of a simulated adapter.
  sim::MadFirmware &Firmware(const sim::MadFirmwareOptions &options = {}) {
    mad_device_ = std::make_unique<sim::Device>();
    firmware_ = std::make_unique<sim::MadFirmware>(*mad_device_, options);
    double_.Respond(&ib_test::RespondFromFirmware, firmware_.get());
    return *firmware_;
  }

  mfile *OpenInband(const char *name = "lid-5") {
    mfile *h = OpenUl(name);
    double_.ClearJournal();
    return h;
  }

  std::vector<ibmad_double_call> Mads() { return ib_test::SentMads(double_); }
  size_t MadsOf(uint16_t attribute) {
    size_t n = 0;
    for (const ibmad_double_call &call : Mads()) n += call.attr_id == attribute;
    return n;
  }

  std::unique_ptr<sim::Device> mad_device_;
  std::unique_ptr<sim::MadFirmware> firmware_;
};

// send_smp sends a Set for 2, the lock SMP for 1: the two numberings do not mix.
TEST_F(InbandHandle, SmpSendsFollowTheirOwnMethodNumbering) {
  mfile *h = OpenInband();
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  uint8_t data[IB_SMP_DATA_SIZE] = {};
  const struct {
    const char *what;
    std::function<int()> send;
    const char *function;
    unsigned attribute;
  } cases[] = {
      {"smp 2", [&] { return send_smp(h, data, 0x15, 0, IB_SMP_METHOD_SET); }, "smp_set_status_via", 0x15},
      {"smp 1", [&] { return send_smp(h, data, 0x15, 0, IB_SMP_METHOD_GET); }, "smp_query_status_via", 0x15},
      {"smp set", [&] { return send_smp_set(h, data, 0x16, 0); }, "smp_set_status_via", 0x16},
      {"smp get", [&] { return send_smp_get(h, data, 0x16, 0); }, "smp_query_status_via", 0x16},
      {"lock 1", [&] { return send_semaphore_lock_smp(h, data, SEMAPHORE_LOCK_METHOD_SET); },
       "smp_set_status_via", kLockAttribute},
      {"lock 2", [&] { return send_semaphore_lock_smp(h, data, IB_SMP_METHOD_SET); },
       "smp_query_status_via", kLockAttribute},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    double_.ClearJournal();
    EXPECT_EQ(c.send(), 0);
    const std::vector<ibmad_double_call> mads = Mads();
    ASSERT_EQ(mads.size(), 1u);
    EXPECT_STREQ(mads[0].function, c.function);
    EXPECT_EQ(mads[0].attr_id, c.attribute);
  }
  double_.ClearJournal();
  EXPECT_EQ(send_smp(nullptr, data, 0x15, 0, IB_SMP_METHOD_GET), ME_BAD_PARAMS);
  EXPECT_EQ(send_smp(h, nullptr, 0x15, 0, IB_SMP_METHOD_GET), ME_BAD_PARAMS);
  EXPECT_EQ(send_semaphore_lock_smp(nullptr, data, SEMAPHORE_LOCK_METHOD_SET), ME_BAD_PARAMS);
  EXPECT_TRUE(Mads().empty());
}

// An in-band name whose device object cannot be made gets no handle: ENODEV, nothing left
// open. With the object made, the same name opens.
TEST_F(InbandHandle, OpenWithoutADeviceObjectFails) {
  enum Fault { kPortOpen,
               kResolution,
               kNoConfiguration };
  for (Fault fault : {kPortOpen, kResolution, kNoConfiguration}) {
    SCOPED_TRACE(fault);
    if (fault == kPortOpen) double_.FailOpen();
    if (fault == kResolution) double_.FailResolve();
    if (fault == kNoConfiguration) ::unlink(tree_.Real("/etc/kiv/kiv.conf").c_str());
    errno = 0;
    EXPECT_EQ(mopen("lid-5"), nullptr);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(double_.OpenPorts(), 0);
    tree_.File(test_support::kKivConfPath, test_support::kKeysOffConf);
    double_.Reset();
  }
  mfile *h = mopen("lid-5");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_INBAND));
  EXPECT_NE(h->device, nullptr);
  mclose(h);
  EXPECT_EQ(double_.OpenPorts(), 0);
}

// A node that answers no MAD (stopped, gone, or a LID nobody holds) leaves the register
// size limit unknown: the access fails with the node's MAD time-out, as a device that does
// not answer, never as a register too large for the road (269). Nothing is sent after the
// unanswered capability question, and the limit is learnt once the node answers.
TEST_F(InbandHandle, NodeThatDoesNotAnswerFailsByItsTimeOutNotByTheSizeLimit) {
  mfile *h = OpenInband();
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  auto silent = [](void *, const ibmad_double_mad *, int *) { return static_cast<int>(IBMAD_DOUBLE_NO_ANSWER); };
  const struct {
    const char *what;
    uint16_t reg_id;
    int method;
    uint32_t size;
    int answered;  // once the node answers: GET by vendor MAD, a SET above class 0x0A's 204
  } cases[] = {
      {"capability GET", sim::kRegNicCapExt, REG_ACCESS_METHOD_GET, 128, ME_OK},
      {"group SET", sim::kRegHartGroup, REG_ACCESS_METHOD_SET, 256, ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    double_.Respond(silent, nullptr);
    double_.ClearJournal();
    std::vector<uint8_t> image(c.size, 0);
    image[1] = sim::kZvaCapGroup;
    int status = -1;
    EXPECT_EQ(maccess_reg(h, c.reg_id, c.method, image.data(), c.size, c.size, c.size, &status), ME_MAD_SEND_FAILED);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(MadsOf(0x17), 1u);  // General Info
    EXPECT_EQ(Mads().size(), 1u);
    EXPECT_EQ(mget_max_reg_size(h, c.method), 0u);

    Firmware();
    sim::ZvaFirmware zva(*mad_device_);
    EXPECT_EQ(maccess_reg(h, c.reg_id, c.method, image.data(), c.size, c.size, c.size, &status), c.answered);
    EXPECT_EQ(status, 0);
  }
}

// A register status the device gives reads as the same code on every road where a frame
// carries it (here a SET by class-0x0A MAD, as by ICMD). A GET goes by vendor MAD at last,
// where the device answers with a MAD status: the binding knows five of them, which keep the
// codes a frame gives, and reads every other as "Unknown register error" (0x10c), status 8
// (0x10a in a frame) among them.
TEST_F(InbandHandle, RegisterStatusReadsAsAFramesCodeWhereAMadStatusCarriesIt) {
  Firmware();
  sim::ZvaFirmware zva(*mad_device_);
  mfile *h = OpenInband();
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  const int carried_by_mad_status[] = {1, 4, 5, 6, 7};
  for (int reg_status = 1; reg_status <= 9; ++reg_status) {
    SCOPED_TRACE(reg_status);
    const int by_frame = return_by_reg_status(reg_status);
    const bool carried = std::find(std::begin(carried_by_mad_status), std::end(carried_by_mad_status), reg_status) !=
                         std::end(carried_by_mad_status);
    const struct {
      int method;
      uint16_t reg_id;
      uint32_t size;
      int code;
    } accesses[] = {{REG_ACCESS_METHOD_SET, sim::kRegNicCapExt, 128, by_frame},
                    {REG_ACCESS_METHOD_GET, sim::kRegHartGroup, 256, carried ? by_frame : ME_REG_ACCESS_UNKNOWN_ERR}};
    for (const auto &access : accesses) {
      // Every try of the access meets the refusal.
      mad_device_->faults().RegisterStatus(access.reg_id, static_cast<uint8_t>(access.method),
                                           static_cast<uint8_t>(reg_status), 1, 10);
      std::vector<uint8_t> image(access.size, 0);
      image[1] = sim::kZvaCapGroup;
      int status = -1;
      EXPECT_EQ(maccess_reg(h, access.reg_id, access.method, image.data(), access.size, access.size, access.size,
                            &status),
                access.code)
          << std::hex << access.reg_id;
      mad_device_->faults().Clear();
    }
  }
}

// A handle with a device record but no device object gets one first; without either,
// nothing is sent.
TEST_F(InbandHandle, CordletSendSmpNeedsADeviceObject) {
  uint8_t data[IB_SMP_DATA_SIZE] = {};
  mfile *bare = static_cast<mfile *>(calloc(1, sizeof(mfile)));
  EXPECT_EQ(cordlet_send_smp(bare, data, 0x15, 0, IB_SMP_METHOD_GET), -1);
  EXPECT_TRUE(double_.Journal().empty());
  EXPECT_EQ(cordlet_send_smp(nullptr, data, 0x15, 0, IB_SMP_METHOD_GET), ME_BAD_PARAMS);

  bare->dinfo = static_cast<dev_info *>(calloc(1, sizeof(dev_info)));
  strcpy(bare->dinfo->dev_name, "lid-5");
  EXPECT_EQ(cordlet_send_smp(bare, data, 0x15, 0, IB_SMP_METHOD_SET), 0);
  EXPECT_NE(bare->device, nullptr);
  const std::vector<ibmad_double_call> mads = Mads();
  ASSERT_FALSE(mads.empty());
  EXPECT_STREQ(mads.back().function, "smp_set_status_via");
  EXPECT_EQ(mads.back().attr_id, 0x15u);
  destroy_device(bare->device);
  free(bare->dinfo);
  free(bare);
  EXPECT_EQ(double_.OpenPorts(), 0);
}

TEST_F(InbandHandle, LockIsOfferedOnlyWhenTheQueryAnswersAnAddress) {
  const struct {
    const char *what;
    uint16_t max_address;
    bool answered;
    int offered;
  } cases[] = {{"address 1", 1, true, 1}, {"address 0", 0, true, 0}, {"no answer", 1, false, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    sim::MadFirmwareOptions options;
    options.semaphore_max_address = c.max_address;
    Firmware(options);
    if (!c.answered) mad_device_->faults().Mad(sim::MadKind::kSmp, kLockAttribute, sim::MadFault{});
    mfile *h = OpenInband();
    ASSERT_NE(h, nullptr);
    UlCloser closer{h};
    EXPECT_EQ(mib_semaphore_lock_is_supported(h), c.offered);
    const std::vector<ibmad_double_call> mads = Mads();
    ASSERT_EQ(mads.size(), 1u);
    EXPECT_STREQ(mads[0].function, "smp_query_status_via");
    EXPECT_EQ(mads[0].attr_id, kLockAttribute);
  }
}

// The ICMD semaphore of an in-band handle: a busy answer is another try, the key of the lock
// is kept and handed back by the release.
TEST_F(InbandHandle, IcmdSemaphoreGoesByLockSmp) {
  sim::MadFirmware &firmware = Firmware();
  mfile *h = OpenInband();
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  h->icmd.vs_mad_semaphore = 1;
  h->icmd.semaphore_addr = ICMD_VS_MAD_SEM_ADDR_NIC;

  sim::MadFault busy{true, sim::kMadStatusBusy};
  mad_device_->faults().Mad(sim::MadKind::kSmp, kLockAttribute, busy);
  EXPECT_EQ(icmd_take_semaphore_com(h, 0), ME_OK);
  EXPECT_EQ(MadsOf(kLockAttribute), 2u);
  EXPECT_EQ(h->icmd.semaphore_held, 1);
  EXPECT_NE(firmware.SemaphoreKey(), 0u);
  EXPECT_EQ(h->icmd.vs_mad_lock_key, firmware.SemaphoreKey());

  double_.ClearJournal();
  EXPECT_EQ(icmd_clear_semaphore_com(h), ME_OK);
  EXPECT_EQ(firmware.SemaphoreKey(), 0u);
  EXPECT_EQ(h->icmd.vs_mad_lock_key, 0u);
  EXPECT_EQ(h->icmd.semaphore_held, 0);
  const std::vector<ibmad_double_call> release = Mads();
  ASSERT_EQ(release.size(), 1u);
  EXPECT_STREQ(release[0].function, "smp_set_status_via");
  EXPECT_EQ(release[0].payload[5] & 3, SEMAPHORE_LOCK_OP_RELEASE);

  // A release answered with a key still held fails and keeps the semaphore marked held.
  EXPECT_EQ(icmd_take_semaphore_com(h, 0), ME_OK);
  firmware.HoldSemaphore(0x77);
  EXPECT_EQ(icmd_clear_semaphore_com(h), ME_ICMD_STATUS_CR_FAIL);
  EXPECT_EQ(h->icmd.vs_mad_lock_key, 0x77u);
  EXPECT_EQ(h->icmd.semaphore_held, 1);

  // An unanswered lock is a failed take.
  h->icmd.vs_mad_lock_key = 0;
  h->icmd.semaphore_held = 0;
  mad_device_->faults().Mad(sim::MadKind::kSmp, kLockAttribute, sim::MadFault{});
  EXPECT_EQ(icmd_take_semaphore_com(h, 0), ME_ICMD_STATUS_ICMD_NOT_READY);
  EXPECT_EQ(h->icmd.semaphore_held, 0);
}

TEST_F(InbandHandle, SoftwareResetServesOnlyInbandHandles) {
  sim::MadFirmware &firmware = Firmware();
  mfile *inband = OpenInband();
  ASSERT_NE(inband, nullptr);
  UlCloser inband_closer{inband};
  EXPECT_EQ(msw_reset(inband), 0);
  EXPECT_EQ(msw_reset_ul(inband), 0);
  EXPECT_EQ(firmware.Resets().size(), 2u);

  ConfigAdapter();
  mfile *pci = OpenUl(kConfig);
  ASSERT_NE(pci, nullptr);
  UlCloser pci_closer{pci};
  for (mfile *h : {pci, static_cast<mfile *>(nullptr)}) {
    for (int (*reset)(mfile *) : {msw_reset, msw_reset_ul}) {
      errno = 0;
      EXPECT_EQ(reset(h), -1);
      EXPECT_EQ(errno, EPERM);
    }
  }
  EXPECT_EQ(firmware.Resets().size(), 2u);
}

// Block transfers move as many bytes per MAD as the device's configuration-space MAD kind
// carries: 224 by vendor MAD, 56 by SMP when the probe went unanswered.
TEST_F(InbandHandle, BlockChunksFollowTheMadKind) {
  const struct {
    bool probe_answered;
    uint16_t attribute;
    size_t mads;
  } cases[] = {{true, kVendorCrSpaceAttribute, 2}, {false, kSmpCrSpaceAttribute, 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.attribute);
    Firmware();
    if (!c.probe_answered) {
      mad_device_->faults().Mad(sim::MadKind::kVendor, kVendorCrSpaceAttribute, sim::MadFault{});
    }
    for (uint32_t i = 0; i < 112; ++i) mad_device_->Poke(ul_test::kCr, 0x1000 + 4 * i, 0xA0000000u + i);
    mfile *h = OpenInband();
    ASSERT_NE(h, nullptr);
    UlCloser closer{h};
    uint32_t words[112] = {};
    EXPECT_EQ(mread4_block(h, 0x1000, words, sizeof words), static_cast<int>(sizeof words));
    EXPECT_EQ(words[111], 0xA0000000u + 111);
    EXPECT_EQ(MadsOf(c.attribute), c.mads);
  }
}

// Register access by MAD turns a handle opened by PCI address into an in-band handle on the
// RDMA device at that address, by directed route through that device's port 1. A handle
// opened by path carries no address to look for.
TEST_F(InbandHandle, RegisterAccessByMadReopensTheHandleInBand) {
  ConfigAdapter();
  {
    mfile *h = OpenUl(kConfig);
    ASSERT_NE(h, nullptr);
    UlCloser closer{h};
    uint8_t frame[IB_SMP_DATA_SIZE] = {};
    errno = 0;
    EXPECT_EQ(maccess_reg_mad_ul(h, frame), ME_REG_ACCESS_UNKNOWN_ERR);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(double_.OpenPorts(), 0);
  }
  mfile *h = OpenUl(ul_test::kAddress);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  double_.ClearJournal();
  uint8_t frame[IB_SMP_DATA_SIZE] = {};
  EXPECT_EQ(maccess_reg_mad_ul(h, frame), 0);
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_INBAND));
  EXPECT_STREQ(h->ul_name, "ibdr-0,vrn5_7,1");
  const std::vector<ibmad_double_call> calls = double_.Journal();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_STREQ(calls[0].function, "mad_rpc_open_port");
  EXPECT_STREQ(calls[0].text, "vrn5_7");
  EXPECT_EQ(calls[0].value, 1u);
  EXPECT_STREQ(calls[3].function, "ib_resolve_portid_str_via");
  EXPECT_STREQ(calls[3].text, "0");
  const std::vector<ibmad_double_call> mads = Mads();
  EXPECT_STREQ(mads.back().function, "smp_set_status_via");
  EXPECT_EQ(mads.back().attr_id, 0xFF52u);
  EXPECT_EQ(mads.back().attr_mod, 0u);
}

TEST_F(InbandHandle, GatewaySemaphoreOfAnInbandNameIsNotCleared) {
  EXPECT_EQ(mclear_pci_semaphore_ul("lid-5"), ME_UNSUPPORTED_ACCESS_TYPE);
  EXPECT_EQ(double_.OpenPorts(), 0);
}

}  // namespace
