// The library's reg_access_mddt wrapper and the register-access plug-in's function of the
// same name stay apart: with the wrapper linked into this program (and exported), the
// plug-in context still holds the plug-in's own function, and a gearbox behind a switch
// keeps reaching the gearbox through it.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "reg_access/reg_access.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "tests/wyrcr/plugin_fixture.h"
#include "wyrcr/wyrcr_plugins.h"

namespace {

constexpr const char *kSwitchGearbox = "switch_wyr4129_pciconf0_gbox0";
constexpr uint16_t kRegMcc = 0x9062;
constexpr int kStandinNullHandle = 10;  // the stand-in's answer to a missing handle

class MddtPluginApartTest : public icmd_test::IcmdTest {
 protected:
  void SetUp() override {
    IcmdTest::SetUp();
    Adapter();
    plugin_test::Install(tree_, plugin_test::kRegrelayPath, BRENMOOR_STANDIN_REGRELAY);
    journal_ = tree_.Real("/journal");
    setenv("REGRELAY_STANDIN_JOURNAL", journal_.c_str(), 1);
  }
  std::string GearboxJournal() const {
    std::ifstream in(journal_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  plugin_test::PluginEnvironment plugin_env_;
  std::string journal_;
};

TEST_F(MddtPluginApartTest, TheContextHoldsThePlugInsOwnFunction) {
  ASSERT_NE(dlsym(RTLD_DEFAULT, "reg_access_mddt"), nullptr) << "the wrapper is not exported";
  wyrcr_dl_ctx *context = wyrcr_utils_load_dl_ctx(WYRCR_PLUGIN_REG_ACCESS);
  ASSERT_NE(context, nullptr);
  auto plugin_mddt = reinterpret_cast<reg_access_mddt_fn>(wyrcr_dl_slot(context, WYRCR_PLUGIN_SLOT_REG_ACCESS_MDDT));
  ASSERT_NE(plugin_mddt, nullptr);
  EXPECT_NE(reinterpret_cast<void *>(plugin_mddt), reinterpret_cast<void *>(&reg_access_mddt));
  Dl_info info = {};
  ASSERT_NE(dladdr(reinterpret_cast<void *>(plugin_mddt), &info), 0);
  EXPECT_EQ(std::string(info.dli_fname), tree_.Real(plugin_test::kRegrelayPath));

  // Called through the context it answers as the stand-in does: a command comes back as it
  // went, and a missing handle gets the stand-in's code (the wrapper would give 2).
  uint8_t wrapper[268] = {};
  wrapper[2] = 1;  // kind: command
  wrapper[8] = 0x42;
  mfile *any_handle = reinterpret_cast<mfile *>(wrapper);
  EXPECT_EQ(plugin_mddt(any_handle, 5, wrapper), 0);
  EXPECT_EQ(wrapper[8], 0x42);
  EXPECT_EQ(plugin_mddt(nullptr, REG_ACCESS_METHOD_GET, wrapper), kStandinNullHandle);
  reg_access_switch_mddt_reg_ext mddt{};
  EXPECT_EQ(reg_access_mddt(nullptr, REG_ACCESS_METHOD_GET, &mddt), ME_BAD_PARAMS);
  EXPECT_EQ(wyrcr_utils_free_dl_ctx(context), 0);
}

// On a gearbox behind a switch the wrappers' registers travel to the gearbox through the
// plug-in's function, with the library's wrapper of the same name linked in.
TEST_F(MddtPluginApartTest, GearboxRoadReachesTheGearboxThroughThePlugIn) {
  handle_ = mopen(kSwitchGearbox);
  ASSERT_NE(handle_, nullptr) << strerror(errno);

  reg_access_hca_mcc_reg_ext mcc{};
  mcc.instruction = 1;
  mcc.component_index = 3;
  ASSERT_EQ(reg_access_mcc(handle_, REG_ACCESS_METHOD_SET, &mcc), ME_OK);
  reg_access_hca_mcc_reg_ext back{};
  ASSERT_EQ(reg_access_mcc(handle_, REG_ACCESS_METHOD_GET, &back), ME_OK);
  EXPECT_EQ(back.instruction, 1);
  EXPECT_EQ(back.component_index, 3);
  // Two register accesses of 0x9062 of eight words each (wrapper bytes 0-11: kind 0, the
  // sizes, the id in host order, the method flag).
  const std::string gearbox = GearboxJournal();
  EXPECT_NE(gearbox.find("2 000000080800000062900100"), std::string::npos) << gearbox;
  EXPECT_NE(gearbox.find("1 000000080800000062900000"), std::string::npos) << gearbox;
  EXPECT_TRUE(device().journal().Registers(kRegMcc).empty());
}

}  // namespace
