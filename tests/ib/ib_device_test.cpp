// The in-band device object: names and construction through the factory, the probe that
// chooses the configuration-space MAD and the log line that names it, register-access routing
// and its entry points.
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "kiv_core/device/DeviceFactory.h"
#include "kiv_core/device/ib/IBDevice.h"
#include "kiv_core/device/ib/IBDeviceWrapperC.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "platform/platform_test.h"
#include "sim/device.h"
#include "sim/mad_firmware.h"
#include "sim/zva_firmware.h"
#include "tests/ib/ibmad_double_controls.h"
#include "tests/ib/mad_fixture.h"
#include "tests/kiv_core/kiv_test_env.h"
#include "tests/support/temp_tree.h"
#include "tests/support/inband_tree.h"

namespace {

constexpr uint32_t kClassARegisterAttribute = 0xFF52;

class InbandDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::PrepareInbandTree(tree_);
  }
  void TearDown() override {
    device_.reset();
    kiv_core::Logger::DeleteInstance();
    plat_test::ResetAll();
  }

  IBDevice &Open(const std::string &name = "lid-5") {
    device_.reset(dynamic_cast<IBDevice *>(DeviceFactory::CreateInstance(name)));
    if (!device_) throw std::runtime_error("not an in-band device: " + name);
    double_.ClearJournal();
    return *device_;
  }

  // The MADs that follow are answered by the simulated adapter's MAD firmware.
  sim::MadFirmware &Firmware(const sim::MadFirmwareOptions &options = {}) {
    sim_device_ = std::make_unique<sim::Device>();
    firmware_ = std::make_unique<sim::MadFirmware>(*sim_device_, options);
    double_.Respond(&ib_test::RespondFromFirmware, firmware_.get());
    return *firmware_;
  }

  std::vector<std::string> Mads() {
    std::vector<std::string> names;
    for (const ibmad_double_call &call : ib_test::SentMads(double_)) names.emplace_back(call.function);
    return names;
  }

  test_support::TempTree tree_;
  ib_test::IbmadDouble double_;
  std::unique_ptr<sim::Device> sim_device_;
  std::unique_ptr<sim::MadFirmware> firmware_;
  std::unique_ptr<IBDevice> device_;
};

// The factory's 0x40 row builds the device; the name decides what libibmad is handed.
TEST_F(InbandDevice, NameFormsReachPortOpenAndResolution) {
  struct Case {
    const char *name;
    const char *port_id;
    const char *ca;
    int port;
    int type;
  };
  const Case cases[] = {
      {"lid-5", "5", "", 0, 0},
      {"lid-5,vrn5_0,2", "5", "vrn5_0", 0, 0},
      {"iblid-7", "7", "", 0, 0},
      {"ibdr-0.1.5,vrn5_0,1", "0,1,5", "vrn5_0", 1, 1},
      {"ibdr-0.1", "0,1", "", 0, 1},
      {"ibdr-0,vrn5_0, -3", "0", "vrn5_0", -3, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    double_.ClearJournal();
    std::unique_ptr<kiv_core::Device> device(DeviceFactory::CreateInstance(c.name));
    ASSERT_NE(dynamic_cast<IBDevice *>(device.get()), nullptr);
    EXPECT_EQ(device->GetCommunicationType(), COMMUNICATION_TYPE_INBAND);
    const std::vector<ibmad_double_call> calls = double_.Journal();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_STREQ(calls[0].function, "mad_rpc_open_port");
    EXPECT_STREQ(calls[0].text, c.ca);
    EXPECT_EQ(calls[0].value, static_cast<uint64_t>(static_cast<int64_t>(c.port)));
    EXPECT_STREQ(calls[3].function, "ib_resolve_portid_str_via");
    EXPECT_STREQ(calls[3].text, c.port_id);
    EXPECT_EQ(calls[3].value, static_cast<uint64_t>(c.type));
    device.reset();
    EXPECT_EQ(double_.OpenPorts(), 0);
  }
}

// Every refused construction leaves no port open, also when it fails after the open.
TEST_F(InbandDevice, RefusedConstructionLeavesNoPortOpen) {
  enum Fault { kNone,
               kOpen,
               kResolve,
               kNoConfiguration };
  struct Case {
    const char *name;
    Fault fault;
  };
  const Case cases[] = {
      {"ibdr-0,vrn5_0,x", kNone},
      {"ibdr-0,vrn5_0,99999999999", kNone},
      {"lid-5", kOpen},
      {"lid-5", kResolve},
      {"lid-5", kNoConfiguration},
      {"no-marker", kNone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " fault " + std::to_string(c.fault));
    double_.ClearJournal();
    if (c.fault == kOpen) double_.FailOpen();
    if (c.fault == kResolve) double_.FailResolve();
    if (c.fault == kNoConfiguration) ::unlink(tree_.Real("/etc/kiv/kiv.conf").c_str());
    std::string name = c.name;
    EXPECT_ANY_THROW(IBDevice device(name, COMMUNICATION_TYPE_INBAND));
    EXPECT_EQ(double_.OpenPorts(), 0);
    if (c.fault == kNone) {
      EXPECT_EQ(double_.Journal().size(), 0u);
    }
    if (c.fault == kNoConfiguration) {
      tree_.File(test_support::kKivConfPath, test_support::kKeysOffConf);
    }
    double_.Reset();
  }
}

// The probe reads 4 bytes at 0xF0014 by vendor MAD; only an answered read keeps GMP.
TEST_F(InbandDevice, ProbeChoosesTheConfigurationSpaceMad) {
  {
    IBDevice &device = Open();
    EXPECT_EQ(device.GetMaxChunkSize(), 224u);
    EXPECT_EQ(get_ib_max_chunk_size(&device), 224);
    unsigned word = 0;
    EXPECT_EQ(device.Read(0xF0014, 4, &word), 4);
    EXPECT_EQ(Mads(), std::vector<std::string>{"ib_vendor_call_via"});
  }
  double_.NoAnswer();
  IBDevice &device = Open();
  EXPECT_EQ(device.GetMaxChunkSize(), 56u);
  EXPECT_EQ(get_ib_max_chunk_size(&device), 56);
  unsigned word = 0;
  EXPECT_EQ(device.Read(0xF0014, 4, &word), 4);
  EXPECT_EQ(Mads(), std::vector<std::string>{"smp_query_status_via"});
}

// The object says in its log which MAD carries the configuration-space words, in the words
// users and their scripts know: a directed route takes SMPs without a probe, a LID GMPs when
// the probe is answered and SMPs when it is not.
TEST_F(InbandDevice, ConfigurationSpaceMadIsLoggedInItsOwnWords) {
  const struct {
    const char *name;
    bool probe_unanswered;
    const char *line;
  } cases[] = {{"ibdr-0.1", false, "For this LID using SMP MAD"},
               {"lid-5", false, "For this LID using GMP MAD"},
               {"lid-5", true, "For this LID using SMP MAD"}};
  kiv_test::PrintLogEnv env("0");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name + std::string(c.probe_unanswered ? ", probe unanswered" : ""));
    if (c.probe_unanswered) double_.NoAnswer();
    const std::string out = kiv_test::CaptureOut([&] { Open(c.name); });
    // "[Info] <date> [<source>_<function>():<line>] | <words>", then the words' own line end.
    const size_t words = out.find(std::string(" | ") + c.line + "\n\n");
    ASSERT_NE(words, std::string::npos) << out;
    const size_t before = out.rfind('\n', words);
    const size_t start = before == std::string::npos ? 0 : before + 1;
    const std::string line = out.substr(start, words - start);
    EXPECT_EQ(line.rfind("[Info] ", 0), 0u) << line;
    EXPECT_NE(line.find(" [kiv_core/device/ib/IBDevice_"), std::string::npos) << line;
  }
}

// The registers whose SMP would outlast its time-out: 0x9060 to 0x9064, both ends included.
TEST(LongProcessRegisters, RangeEndsAreIncluded) {
  const struct {
    uint16_t register_id;
    bool long_process;
  } cases[] = {{0x905F, false}, {0x9060, true}, {0x9064, true}, {0x9065, false}};
  for (const auto &c : cases) {
    EXPECT_EQ(IsLongProccessSmpRegister(c.register_id), c.long_process) << std::hex << c.register_id;
  }
}

TEST_F(InbandDevice, RegisterAccessRouting) {
  uint32_t image[64] = {};
  int status = -1;
  {
    // A 44-byte register whose SMP succeeds takes that one SMP.
    Firmware();
    sim_device_->SetRegisterHandler(0x9000, 44, [](uint8_t method, std::vector<uint8_t> &payload) {
      if (method == sim::kMethodGet) payload.assign(44, 0x5C);
      return uint8_t{sim::kRegOk};
    });
    IBDevice &device = Open();
    EXPECT_EQ(device.AccessRegisterGet(image, 44, 0x9000, status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(image[10], 0x5C5C5C5Cu);
    EXPECT_EQ(Mads(), std::vector<std::string>{"smp_set_status_via"});
    device_.reset();
    double_.Reset();  // the cases below script their answers
  }
  {
    // A failing 44-byte SMP on a node without class 0x0A is sent once more, and its
    // result returned; the GMP test answers SET without a MAD.
    IBDevice &device = Open();
    double_.NoAnswer();
    double_.Answer();  // General Info: no capability bit
    double_.NoAnswer();
    EXPECT_EQ(device.AccessRegisterSend(image, 44, 0xC015, status), 8);
    const std::vector<std::string> mads = Mads();
    ASSERT_EQ(mads.size(), 3u);
    EXPECT_EQ(mads[0], mads[2]);
    EXPECT_EQ(mads[1], "ib_vendor_call_via");
  }
  {
    // 0x9062 skips SMP; without class 0x0A and GMP nothing else carries it.
    IBDevice &device = Open();
    EXPECT_EQ(device.AccessRegisterGet(image, 44, 0x9062, status), 0x102);
    EXPECT_EQ(Mads(), (std::vector<std::string>{"ib_vendor_call_via", "ib_vendor_call_via"}));
  }
  {
    // Above 192 bytes the class-0x0A test is skipped and SET has no GMP: no MAD at all.
    IBDevice &device = Open();
    EXPECT_EQ(device.AccessRegisterSend(image, 193, 0xC015, status), 0x102);
    EXPECT_TRUE(Mads().empty());
  }
  {
    // A 100-byte GET whose class-0x0A MAD fails falls to the vendor register blocks, which
    // read the partition asked for.
    Firmware();
    sim::ZvaFirmware zva(*sim_device_);
    sim::HartPartition partition;
    partition.id = 3;
    partition.max_num_hart_group = 2;
    partition.vhca_ids = {1};
    partition.mask[0] = 0x0F;
    ASSERT_EQ(zva.model().SeedPartition(partition), sim::kRegOk);
    sim_device_->faults().Mad(sim::MadKind::kVendor, kClassARegisterAttribute,
                              sim::MadFault{});
    IBDevice &device = Open();
    uint8_t request[sim::kHartPartitionBytes] = {};
    request[3] = 3;  // the partition id
    memcpy(image, request, 100);
    status = -1;
    EXPECT_EQ(device.AccessRegisterGet(image, 100, 0xC015, status), 0);
    EXPECT_EQ(status, 0);
    uint8_t expected[sim::kHartPartitionBytes];
    sim::PackPartition(partition, expected);
    EXPECT_EQ(memcmp(image, expected, 100), 0);
    const std::vector<ibmad_double_call> calls = double_.Journal();
    std::vector<unsigned> vendor_attributes;
    for (const ibmad_double_call &call : calls) {
      if (std::string(call.function) == "mad_rpc" ||
          std::string(call.function) == "ib_vendor_call_via") {
        vendor_attributes.push_back(call.attr_id);
      }
    }
    EXPECT_EQ(vendor_attributes.back(), 0x51u);
    EXPECT_NE(std::find(vendor_attributes.begin(), vendor_attributes.end(),
                        kClassARegisterAttribute),
              vendor_attributes.end());
  }
}

// Once a MAD kind was tried, its own failure comes back, never "no MAD kind applies"; a
// capability question left unanswered is that access's time-out; and each attempt starts
// with the register status cleared.
TEST_F(InbandDevice, AFailedAttemptIsItsOwnAnswer) {
  std::vector<uint8_t> capable(232, 0);
  capable[137] = 0x10;  // General Info: register access (bit 20)
  std::vector<uint8_t> refused_frame(224, 0);
  refused_frame[2] = 0x05;  // the operation TLV's register status
  std::vector<uint8_t> block(232, 0);
  memset(block.data() + 12, 0x3C, 220);
  struct Case {
    const char *what;
    uint32_t size;
    std::function<void()> script;
    int result;
    int status;
    size_t mads;
  };
  const Case cases[] = {
      {"vendor block unanswered", 256,
       [&] {
         double_.Answer(capable);
         double_.NoAnswer();
       },
       8, 0, 2},
      // A register status ends the block loop: the second block is not sent.
      {"vendor block answered with a MAD status", 256,
       [&] {
         double_.Answer(capable);
         double_.AnswerWithStatus(4);
       },
       0, 0x107, 2},
      // No attempt was made: the caller's register status is left as it was.
      {"capability question unanswered", 256, [&] { double_.NoAnswer(); }, 8, -1, 1},
      {"class-0x0A MAD unanswered on a node without vendor GET", 100,
       [&] {
         double_.Answer(capable);
         double_.NoAnswer();
         double_.Answer();
       },
       8, 0, 3},
      {"class-0x0A register status, then a good vendor read", 100,
       [&] {
         double_.Answer(capable);
         double_.Answer(refused_frame);
         double_.Answer(capable);
         double_.Answer(block);
       },
       0, 0, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    IBDevice &device = Open();
    c.script();
    uint32_t image[64] = {};
    int status = -1;
    EXPECT_EQ(device.AccessRegisterGet(image, c.size, 0xC012, status), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(Mads().size(), c.mads);
    if (c.result == 0 && c.status == 0) {
      EXPECT_EQ(image[0], 0x3C3C3C3Cu);
    }
    device_.reset();
    double_.Reset();
  }
}

TEST_F(InbandDevice, EntryPoints) {
  sim::MadFirmwareOptions options;
  options.node_type = sim::kNodeTypeSwitch;
  options.enhanced_port0 = true;
  options.sw_reset = false;
  Firmware(options);
  IBDevice &device = Open();
  double_.ClearJournal();
  EXPECT_EQ(is_gmp_supported(REG_ACCESS_METHOD_SET, &device), 0);
  EXPECT_TRUE(Mads().empty());
  EXPECT_EQ(is_gmp_supported(REG_ACCESS_METHOD_GET, &device), 1);
  EXPECT_EQ(is_class_a_supported(REG_ACCESS_METHOD_SET, &device), 1);
  EXPECT_EQ(Mads().size(), 2u);
  // The managed switch without the reset capability refuses by exception.
  EXPECT_EQ(reset_ib_device(&device), -1);
  EXPECT_TRUE(firmware_->Resets().empty());

  unsigned char data[64] = {};
  double_.NoAnswer();
  EXPECT_EQ(mad_get(data, 0x15, 0, &device), 8);
  double_.AnswerStatus(0x0C);
  EXPECT_EQ(mad_set(data, 0xFF53, 0, &device), 0x404);
}

}  // namespace
