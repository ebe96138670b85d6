// Tests of the plain-function wrapper of the zun device object.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/zun_device/ZunDevice.h"
#include "kiv_core/device/zun_device/wrapper/ZunDeviceWrapperC.h"
#include "tests/kiv_core/device_info_fixture.h"
#include "tests/kiv_core/kiv_test_env.h"

namespace {

class WrapperTest : public kiv_test::DeviceInfoTest {
 protected:
  // The 0x3109 entry is a full NIC apart from two deliberate oddities: an empty list of PCI ids
  // and a text for cmd_ptr_address. The 0x3108 entry has just a name and a type, so questions
  // about its other keys meet missing ones.
  void SetUp() override {
    Configure("/opt", "/kiv");
    Entry("/opt/kiv/json", "0x3109", R"({
      "general_info": {"device_name": "Current", "device_type": "NIC", "image_layout_format": "fs4",
                       "pci_device_id_list": [], "series": "tessera", "series_index": 3},
      "tracers_info": {"fifo_size": 77, "supports_dynamic_db": true, "mkey_path": "/m"},
      "wyrcr_icmd_info": {"cmd_ptr_address": "text"}})");
    Entry("/opt/kiv/json", "0x3108", R"({"general_info": {"device_name": "Other", "device_type": "Switch"}})");
  }
};

TEST_F(WrapperTest, QueriesWithoutACurrentDeviceGiveFailureValues) {
  kiv_test::PrintLogEnv env("0");
  char buffer[16] = "unchanged";
  std::string out = kiv_test::CaptureOut([&] {
    EXPECT_FALSE(is_nic());
    EXPECT_EQ(get_fifo_size(), 0);
    // A function that returns nothing can show failure just by leaving the buffer alone, so the
    // buffer starts with a known text.
    get_device_name(buffer);
    get_field_as_string(buffer, "device_name", "general_info");
    EXPECT_EQ(get_field_as_int("fifo_size", "tracers_info"), 0);
  });
  EXPECT_STREQ(buffer, "unchanged");
  // Two Error lines per query: the singleton's and the function's own.
  size_t lines = 0;
  for (size_t at = out.find("Zun Device not allocated"); at != std::string::npos;
       at = out.find("Zun Device not allocated", at + 1))
    ++lines;
  // Five queries were made above, at two lines each. Adding a query there changes this number.
  EXPECT_EQ(lines, 10u) << out;
  // Each line names the entry point that was called, also for a text function that shares
  // its work with its bounded sibling.
  for (const char *function : {"get_fifo_size", "get_device_name", "get_field_as_string"}) {
    EXPECT_NE(out.find(std::string("ZunDeviceWrapperC_") + function + "():"), std::string::npos)
        << function << "\n"
        << out;
  }
  // The bounded form reports the failure in its result as well, and logs its own name and not that
  // of its unbounded sibling.
  out = kiv_test::CaptureOut([&] { EXPECT_EQ(get_device_name_n(buffer, sizeof buffer), -1); });
  EXPECT_NE(out.find("ZunDeviceWrapperC_get_device_name_n():"), std::string::npos) << out;
}

TEST_F(WrapperTest, CurrentDeviceLifecycle) {
  EXPECT_EQ(create_instance(0x3109), 0);
  EXPECT_EQ(create_instance(0x3108), 0);  // the first stays current
  EXPECT_EQ(get_device_hw_id(), 0x3109);
  EXPECT_TRUE(is_nic());
  EXPECT_TRUE(is_fs4());
  // The file has no key for the generation, yet the answer is yes for this device of series
  // "tessera" with index 3.
  EXPECT_TRUE(is_5th_gen_nic());
  EXPECT_FALSE(is_4th_gen_nic());
  EXPECT_FALSE(is_tz3());
  // The list of PCI ids in the file is empty, which gives 0.
  EXPECT_EQ(get_pci_device_id(), 0);
  EXPECT_EQ(get_fifo_size(), 77);
  EXPECT_EQ(get_field_as_int("fifo_size", "tracers_info"), get_fifo_size());
  // The field name comes first and the group second. Swapping them finds nothing and gives 0, the
  // same value as a stored zero, so the result alone cannot tell the two apart.
  EXPECT_EQ(get_field_as_int("tracers_info", "fifo_size"), 0);  // swapped names
  EXPECT_EQ(get_field_as_int(nullptr, "tracers_info"), 0);
  EXPECT_FALSE(get_field_as_bool("supports_dynamic_db", nullptr));
  EXPECT_TRUE(get_field_as_bool("supports_dynamic_db", "tracers_info"));
  EXPECT_EQ(get_cmd_ptr_address(), 0);  // a text where a number belongs: no escape
  delete_instance();
  // Deleting with no current device is allowed and changes nothing.
  delete_instance();
  EXPECT_FALSE(is_nic());
  EXPECT_EQ(create_instance(0x3108), 0);
  EXPECT_EQ(get_device_hw_id(), 0x3108);
  EXPECT_TRUE(is_switch());
  EXPECT_FALSE(is_5th_gen_nic());
  delete_instance();
  EXPECT_EQ(create_instance(0x1234), -1);  // no file
  // After a failed creation there is no current device, and its id reads as 0.
  EXPECT_EQ(get_device_hw_id(), 0);
}

TEST_F(WrapperTest, TextsAreCopiedWholeOrNotAtAll) {
  ASSERT_EQ(create_instance(0x3109), 0);
  char buffer[16];
  // The filler leaves no NUL in the buffer, so the comparison below holds only if the copy brings
  // its own terminator.
  memset(buffer, 'x', sizeof buffer);
  get_device_name(buffer);
  EXPECT_STREQ(buffer, "Current");
  EXPECT_EQ(get_mkey_path_n(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "/m");
  char small[7] = "keep";
  // The text has 7 characters and a NUL, one byte more than the buffer. The call gives -1 and must
  // not write a cut-off "Curren".
  EXPECT_EQ(get_device_name_n(small, sizeof small), -1);  // "Current" needs 8 bytes
  EXPECT_STREQ(small, "keep");
  char exact[8];
  EXPECT_EQ(get_device_name_n(exact, sizeof exact), 0);
  EXPECT_STREQ(exact, "Current");
  EXPECT_EQ(get_field_as_string_n(exact, sizeof exact, "device_name", "general_info"), 0);
  strcpy(buffer, "earlier");
  get_field_as_string(buffer, "no_such_field", "general_info");
  EXPECT_STREQ(buffer, "earlier");
  get_device_short_name(buffer);  // absent key: untouched
  EXPECT_STREQ(buffer, "earlier");
}

// Asks about one id while another is current. The last check proves that the current device,
// 0x3108, was not replaced by the questions about 0x3109 or the id without a file.
TEST_F(WrapperTest, PerIdQuestionsLeaveTheCurrentDeviceAlone) {
  ASSERT_EQ(create_instance(0x3108), 0);
  EXPECT_TRUE(is_nic_device(0x3109));
  EXPECT_FALSE(is_switch_device(0x3109));
  EXPECT_TRUE(is_switch_device(0x3108));
  EXPECT_FALSE(is_cable(0x3109));
  EXPECT_FALSE(is_gear_box(0x4444));  // no file: false, nothing escapes
  EXPECT_FALSE(is_5th_gen_nic_device(0x4444));
  EXPECT_TRUE(is_dynamic_db_support_device(0x3109));
  EXPECT_FALSE(is_dynamic_db_support_device(0x3108));  // key missing
  char name[16];
  EXPECT_EQ(get_device_by_enum_n(0x3109, name, sizeof name), 0);
  EXPECT_STREQ(name, "Current");
  EXPECT_EQ(get_device_by_enum_n(0x4444, name, sizeof name), -1);
  EXPECT_EQ(get_device_hw_id(), 0x3108);
}

TEST_F(WrapperTest, ListWalksSurviveMissingFiles) {
  // Only two of the listed ids have files here.
  unsigned ids[HW_DEVICE_LIST_SIZE];
  // The array has room for the whole list, so -1 comes from the missing files: this walk fails as
  // a whole, whereas the walk over NICs and switches below skips ids without a file.
  EXPECT_EQ(get_all_5th_gen_nics_n(ids, HW_DEVICE_LIST_SIZE), -1);
  EXPECT_EQ(get_num_of_nics_and_switches(), 2);
  EXPECT_EQ(get_all_nic_and_switch_ids_n(ids, 2), 2);
  EXPECT_EQ(ids[0], 0x3108u);  // list order: Tessera8 comes before Tessera9
  EXPECT_EQ(ids[1], 0x3109u);
  // Two ids are found but there is room for one, so the call gives -1 and not a partial count.
  EXPECT_EQ(get_all_nic_and_switch_ids_n(ids, 1), -1);
  EXPECT_EQ(get_device_id_from_str("Current"), 0x3109);
  EXPECT_EQ(kiv_test::CaptureOut([] { print_all_switches(); }), "Other\n");
  EXPECT_EQ(kiv_test::CaptureOut([] { print_all_nics(); }), "Current\n");
}

}  // namespace
