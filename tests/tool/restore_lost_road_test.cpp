// An apply whose road goes for good after its changes, in process: the NDC adapter in front
// of the simulated adapter is unplugged while the new groups are listed, so the apply fails
// and its own handle is found lost by the restore's first access. A creation again that
// cannot be sent changed nothing: every old group is "not restored", none "may be restored".
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "sim/device.h"
#include "sim/device_data_set.h"
#include "sim/i2c_bus.h"
#include "sim/i2c_targets.h"
#include "sim/sim_server_options.h"
#include "sim/zva_firmware.h"
#include "tests/ndc/fake_ndc.h"
#include "tests/tool/zva_device_fixture.h"

namespace restore_lost_road_test {

using namespace tool_test;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char *kNode = "/dev/ndc-0";
const char kTwoNewGroups[] =
    R"({"hart_groups": [{"name": "new1", "range": "2-3"}, {"name": "new2", "range": "9"}]})";
const std::vector<GroupSpec> kOldGroups = {{1, "alpha", {0, 1}}, {4, "beta", {8}}};

// The simulated adapter behind an NDC adapter on the virtual line, seeded with the old
// groups, its limits read by the tool.
struct Scene {
  explicit Scene(const std::vector<ndc_test::Step> &script) {
    sim::DeviceOptions options;
    options.hw_id = HW_ID_KESTREL;
    std::string error;
    EXPECT_TRUE(sim::ReadIcmdCrAddresses(sim::DataSetDirBesideExecutable(), HW_ID_KESTREL, &options.icmd.cr, &error))
        << error;
    model = std::make_shared<sim::Device>(options);
    firmware = std::make_unique<sim::ZvaFirmware>(*model);
    for (const GroupSpec &g : kOldGroups)
      EXPECT_EQ(firmware->model().SeedGroup({g.id, sim::GroupNameAsToolWrites(g.name), MaskOf(g.harts)}), 0);
    bus->Attach(0x48, std::make_shared<sim::I2cCrTarget>(model));
    ndc = std::make_unique<ndc_test::FakeNdc>(ndc_test::Line::kVirtual, kNode, bus);
    ndc->Script(script);
    reset_hart_tool_state();
    EXPECT_EQ(Printed([] { EXPECT_EQ(extract_nic_cap_ext_reg(kNode, 0), 0); }), "");
  }

  std::shared_ptr<sim::I2cBus> bus = std::make_shared<sim::I2cBus>();
  std::shared_ptr<sim::Device> model;
  std::unique_ptr<sim::ZvaFirmware> firmware;
  std::unique_ptr<ndc_test::FakeNdc> ndc;
};

class RestoreLostRoadTest : public ZvaDeviceTest {
 protected:
  void SetUp() override {
    ZvaDeviceTest::SetUp();
    tree_.Dir("/var/log/kiv");  // the adapter object logs there
  }

  // The index of the adapter request by which the final listing's first register read has
  // been carried out, from a run of the same apply on a scene that stays up.
  size_t ListingRequest() {
    std::vector<size_t> registers_at;  // the device's register count after each request
    std::shared_ptr<sim::Device> model;
    std::vector<ndc_test::Step> script(kTrialSteps);
    for (ndc_test::Step &step : script)
      step.edit = [&](std::vector<uint8_t> &) { registers_at.push_back(model ? model->journal().Registers().size() : 0); };
    {
      Scene trial(script);
      model = trial.model;
      std::string printed;
      EXPECT_EQ(Apply(kNode, kTwoNewGroups, &printed), 0) << printed;
      // The listing's first read is the first access after the last creation.
      const std::vector<sim::JournalEntry> journal = model->journal().Registers();
      size_t listing_first = journal.size();
      for (size_t k = 0; k < journal.size(); ++k) {
        const sim::JournalEntry &e = journal[k];
        if (e.reg_id == sim::kRegHartGroup && e.method == sim::kMethodSet) listing_first = k + 1;
      }
      EXPECT_LT(listing_first, journal.size());
      EXPECT_LT(registers_at.size(), kTrialSteps);
      EXPECT_EQ(registers_at.size(), trial.ndc->Requests().size()) << "a request without an answer";
      for (size_t k = 0; k < registers_at.size(); ++k)
        if (registers_at[k] > listing_first) return k;
    }
    ADD_FAILURE() << "the listing was never reached";
    return 0;
  }

  static constexpr size_t kTrialSteps = 200000;
};

TEST_F(RestoreLostRoadTest, CreationsThatCannotBeSentAreNotRestored) {
  const size_t listing = ListingRequest();
  ASSERT_GT(listing, 0u);
  // The node hangs up at the next request, while the listing reads its first group.
  std::vector<ndc_test::Step> script(listing + 2);
  script.back().hang_up = true;
  Scene scene(script);
  std::string printed;
  EXPECT_EQ(Apply(kNode, kTwoNewGroups, &printed), -1);
  EXPECT_THAT(printed, HasSubstr("Fatal error when querying new HART groups. Terminating\n"));
  EXPECT_THAT(printed, HasSubstr("Restoring the previous HART groups\n"));
  EXPECT_THAT(printed, HasSubstr("HART group \"alpha\" (old id: 1) is not restored\n"));
  EXPECT_THAT(printed, HasSubstr("HART group \"beta\" (old id: 4) is not restored\n"));
  EXPECT_THAT(printed, Not(HasSubstr("may be restored")));
  EXPECT_THAT(printed, HasSubstr("New HART group \"new1\" with id: 1 stays on the device\n"
                                 "New HART group \"new2\" with id: 2 stays on the device\n"));
  EXPECT_THAT(printed, HasSubstr(std::string("The device was lost: ") + kNode + "\n"));
  // The device holds the new groups, as the report says.
  std::vector<std::string> held;
  for (const auto &[id, g] : scene.firmware->model().Groups()) held.push_back(sim::TextOfToolGroupName(g.name));
  EXPECT_EQ(held, (std::vector<std::string>{"new1", "new2"}));
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
}

}  // namespace restore_lost_road_test
