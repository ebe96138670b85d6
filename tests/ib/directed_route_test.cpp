// A directed route ("ibdr-") carries SMPs only: a GMP needs the LID that such a route does
// not give. The in-band device object on one sends no GMP at all (neither the
// configuration-space probe nor a capability question), so the handle's register limit is
// the SMP's 44 bytes: a larger register is refused (269) before anything is sent, and the
// handle names the route's limit as the cause, never a node that does not answer. What the
// route carries (registers of at most 44 bytes, configuration-space words by SMP) works.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/DeviceFactory.h"
#include "kiv_core/device/ib/IBDevice.h"
#include "kiv_core/device/ib/IBDeviceWrapperC.h"
#include "sim/device.h"
#include "sim/mad_firmware.h"
#include "sim/zva_firmware.h"
#include "tests/ib/ibmad_double_controls.h"
#include "tests/ib/inband_ul_fixture.h"
#include "tests/ib/mad_fixture.h"
#include "tests/wyrcr/ul_fixture.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

constexpr uint16_t kSmallRegister = 0x9000;  // 44 bytes: one SMP carries it
constexpr uint32_t kSmallBytes = 44;
constexpr uint32_t kCapabilityBytes = 128;

// The GMPs in the double's journal: MADs of the vendor classes 0x0A and 0x09.
size_t Gmps(ib_test::IbmadDouble &double_) {
  size_t n = 0;
  for (const ibmad_double_call &call : double_.Journal()) {
    const int mgmt_class = call.mgmt_class & 0xFF;
    n += mgmt_class == 0x0A || mgmt_class == 0x09;
  }
  return n;
}

class DirectedRoute : public ib_test::InbandUlTest {
 protected:
  void SetUp() override {
    InbandUlTest::SetUp();
    mad_device_ = std::make_unique<sim::Device>();
    firmware_ = std::make_unique<sim::MadFirmware>(*mad_device_, sim::MadFirmwareOptions{});
    zva_ = std::make_unique<sim::ZvaFirmware>(*mad_device_);
    mad_device_->SetRegisterHandler(kSmallRegister, kSmallBytes, [](uint8_t method, std::vector<uint8_t> &payload) {
      if (method == sim::kMethodGet) payload.assign(kSmallBytes, 0x5C);
      return uint8_t{sim::kRegOk};
    });
    Answering();
  }

  // The node answers every MAD from the simulated adapter's firmware.
  void Answering() { double_.Respond(&ib_test::RespondFromFirmware, firmware_.get()); }
  // The node answers nothing.
  void Silent() {
    double_.Respond([](void *, const ibmad_double_mad *, int *) { return static_cast<int>(IBMAD_DOUBLE_NO_ANSWER); },
                    nullptr);
  }

  std::unique_ptr<sim::Device> mad_device_;
  std::unique_ptr<sim::MadFirmware> firmware_;
  std::unique_ptr<sim::ZvaFirmware> zva_;
};

// The same node by LID and by directed route: only the LID route asks the node (the probe
// and the capability questions are GMPs); the directed route answers "not offered" without
// a MAD, so its configuration-space words go by SMP and a register above 44 bytes has no
// MAD kind.
TEST_F(DirectedRoute, DeviceObjectSendsNoGmp) {
  const struct {
    const char *name;
    bool directed;
    uint32_t chunk;
    bool offered;  // class 0x0A and vendor register access
  } routes[] = {{"lid-5", false, IBDevice::kGmpChunk, true}, {"ibdr-0.1", true, IBDevice::kSmpChunk, false}};
  for (const auto &route : routes) {
    SCOPED_TRACE(route.name);
    double_.ClearJournal();
    std::unique_ptr<kiv_core::Device> object(DeviceFactory::CreateInstance(route.name));
    auto *device = dynamic_cast<IBDevice *>(object.get());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->IsDirectedRoute(), route.directed);
    EXPECT_EQ(is_ib_directed_route(device), route.directed ? 1 : 0);
    EXPECT_EQ(device->GetMaxChunkSize(), route.chunk);
    for (eAccessMethod method : {REG_ACCESS_METHOD_GET, REG_ACCESS_METHOD_SET}) {
      EXPECT_EQ(device->IsClassASupported(method), route.offered);
      int supported = -1;
      EXPECT_EQ(query_reg_access_capability(method, 0, device, &supported), 0);
      EXPECT_EQ(supported, route.offered && method == REG_ACCESS_METHOD_GET ? 1 : 0);
    }
    std::vector<uint32_t> image(kCapabilityBytes / 4, 0);
    reinterpret_cast<uint8_t *>(image.data())[1] = sim::kZvaCapGroup;
    int status = -1;
    EXPECT_EQ(device->AccessRegisterGet(image.data(), kCapabilityBytes, sim::kRegNicCapExt, status),
              route.offered ? 0 : IBDevice::kNoMadKind);
    // A register one SMP carries goes on either route, as does a configuration-space word.
    uint32_t small[kSmallBytes / 4] = {};
    EXPECT_EQ(device->AccessRegisterGet(small, kSmallBytes, kSmallRegister, status), 0);
    EXPECT_EQ(small[10], 0x5C5C5C5Cu);
    mad_device_->Poke(ul_test::kCr, 0x1000, 0xA0B0C0D0);
    uint32_t word = 0;
    EXPECT_EQ(device->Read(0x1000, 4, &word), 4);
    EXPECT_EQ(word, 0xA0B0C0D0u);
    if (route.directed) EXPECT_EQ(Gmps(double_), 0u);
    else EXPECT_GT(Gmps(double_), 0u);
  }
}

// On a directed-route handle the limit is 44 bytes for both methods, learnt without a MAD:
// a larger register is refused (269) with nothing sent, and the handle keeps the limit as
// the cause, answered or not by the node. A register of at most 44 bytes goes by SMP, and
// only an SMP that went unanswered marks the node as one that does not answer.
TEST_F(DirectedRoute, HandleLimitIsTheSmpsAndItsRefusalIsNamed) {
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent node" : "answering node");
    if (silent) Silent();
    else Answering();
    mfile *h = OpenUl("ibdr-0.1");
    ASSERT_NE(h, nullptr);
    ul_test::UlCloser closer{h};
    double_.ClearJournal();
    EXPECT_EQ(mget_max_reg_size(h, REG_ACCESS_METHOD_GET), kSmallBytes);
    EXPECT_EQ(mget_max_reg_size(h, REG_ACCESS_METHOD_SET), kSmallBytes);
    EXPECT_EQ(mfile_directed_route_refusal(h), 0u);
    const struct {
      uint16_t reg_id;
      int method;
      uint32_t size;
    } refused[] = {{sim::kRegNicCapExt, REG_ACCESS_METHOD_GET, 128},
                   {sim::kRegHartGroup, REG_ACCESS_METHOD_SET, 256},
                   {sim::kRegHartPartition, REG_ACCESS_METHOD_GET, 768}};
    for (const auto &r : refused) {
      std::vector<uint8_t> image(r.size, 0);
      int status = -1;
      EXPECT_EQ(maccess_reg(h, r.reg_id, r.method, image.data(), r.size, r.size, r.size, &status),
                ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT)
          << std::hex << r.reg_id;
    }
    EXPECT_TRUE(ib_test::SentMads(double_).empty());
    EXPECT_EQ(mfile_unanswered(h), 0);
    EXPECT_EQ(mfile_directed_route_refusal(h), kSmallBytes);

    std::vector<uint8_t> small(kSmallBytes, 0);
    int status = -1;
    EXPECT_EQ(maccess_reg(h, kSmallRegister, REG_ACCESS_METHOD_GET, small.data(), kSmallBytes, kSmallBytes,
                          kSmallBytes, &status),
              silent ? ME_MAD_SEND_FAILED : ME_OK);
    EXPECT_EQ(small[0], silent ? 0 : 0x5C);
    EXPECT_EQ(mfile_unanswered(h), silent ? 1 : 0);
    EXPECT_FALSE(ib_test::SentMads(double_).empty());
    EXPECT_EQ(Gmps(double_), 0u);
  }
}

// A LID route whose register is refused as too large (a SET above class 0x0A's 204 bytes)
// is no directed route: nothing names a route's limit there.
TEST_F(DirectedRoute, LidRouteRefusalIsNotTheRoutes) {
  mfile *h = OpenUl("lid-5");
  ASSERT_NE(h, nullptr);
  ul_test::UlCloser closer{h};
  std::vector<uint8_t> image(256, 0);
  int status = -1;
  EXPECT_EQ(maccess_reg(h, sim::kRegHartGroup, REG_ACCESS_METHOD_SET, image.data(), 256, 256, 256, &status),
            ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
  EXPECT_EQ(mfile_directed_route_refusal(h), 0u);
  EXPECT_EQ(mfile_directed_route_refusal(nullptr), 0u);
}

}  // namespace
