// Tests of the device factory: name classification, creators and the failures they throw.
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/Device.h"
#include "kiv_core/device/DeviceFactory.h"
#include "kiv_core/device/DeviceWrapperC.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "platform/platform_test.h"
#include "tests/kiv_core/kiv_test_env.h"
#include "tests/support/temp_tree.h"

namespace {

// What a fake device (or its constructor) throws.
enum class Fault { kNone,
                   kKiv,
                   kRuntime,
                   kInvalidArgument,
                   kOutOfRange,
                   kBadAlloc,
                   kPlain,
                   // An int does not derive from std::exception, so only a catch-all handler can
                   // stop it.
                   kInt };

// The table is indexed by the enumerator's value, so it must keep the order and length of Fault. A
// new fault needs an entry here and a case in Raise.
const char *FaultName(Fault fault) {
  static const char *names[] = {"none", "KivGeneralException", "runtime_error",
                                "invalid_argument", "out_of_range", "bad_alloc",
                                "std::exception", "int"};
  return names[static_cast<int>(fault)];
}

// Returns quietly for kNone, so the fake device can call it unconditionally.
void Raise(Fault fault) {
  switch (fault) {
    case Fault::kNone: return;
    case Fault::kKiv: throw kiv_core::KivGeneralException("fake failure\n", 0);
    case Fault::kRuntime: throw std::runtime_error("runtime");
    case Fault::kInvalidArgument: throw std::invalid_argument("invalid");
    case Fault::kOutOfRange: throw std::out_of_range("range");
    case Fault::kBadAlloc: throw std::bad_alloc();
    case Fault::kPlain: throw std::exception();
    case Fault::kInt: throw 42;
  }
}

// A device class registered by the tests, recording what reaches it.
class FakeDevice : public kiv_core::Device {
 public:
  // The faults and records are static because init_device builds the object itself: a test has to
  // choose a constructor fault before any object exists. SetUp resets the two faults but not the
  // last_ values, so a test that relies on an empty last_call must clear it first.
  static inline Fault construct_fault = Fault::kNone;
  static inline Fault operation_fault = Fault::kNone;
  // Number of objects that were fully constructed and not yet destroyed; TearDown expects it to be
  // back at zero.
  static inline int live = 0;
  static inline unsigned last_register_id = 0;
  static inline unsigned last_length = 0;
  static inline unsigned last_address = 0;
  static inline std::string last_call;

  FakeDevice(std::string &name, eCommunicationType type) : Device(name, type) {
    // Must come before the increment. When a constructor throws, the class's own destructor does
    // not run, so a count raised earlier would never be lowered again.
    Raise(construct_fault);
    ++live;
  }
  ~FakeDevice() override { --live; }

  int Read(unsigned address, unsigned length, unsigned *data) override {
    return Record("Read", address, length, 0, data);
  }
  int Write(unsigned address, unsigned length, unsigned *data) override {
    return Record("Write", address, length, 0, data);
  }
  int AccessRegisterSend(unsigned *data, unsigned length, unsigned id, int &status) override {
    // Set before Record can throw, and different from the 4 that the get call reports, so a test
    // can tell which of the two methods filled the status.
    status = 3;
    return Record("Send", 0, length, id, data);
  }
  int AccessRegisterGet(unsigned *data, unsigned length, unsigned id, int &status) override {
    status = 4;
    return Record("Get", 0, length, id, data);
  }

  // Has the signature of a DeviceCreator. The object is allocated with new and belongs to the
  // caller.
  static kiv_core::Device *Create(std::string &name, eCommunicationType type) {
    return new FakeDevice(name, type);
  }

 private:
  // Raises the chosen fault before storing anything, so a call that throws leaves the last_ values
  // as they were. On success it returns the length, which lets the tests see the device's own
  // result come back through the entry points. The data pointer is not touched.
  int Record(const char *call, unsigned address, unsigned length, unsigned id, unsigned *) {
    Raise(operation_fault);
    last_call = call;
    last_address = address;
    last_length = length;
    last_register_id = id;
    return static_cast<int>(length);
  }
};

// The fixture walks this list by index when it saves and restores creators, so saved_[i] belongs
// to kAllTypes[i].
const std::vector<eCommunicationType> kAllTypes = {
    COMMUNICATION_TYPE_SWITCH_OS, COMMUNICATION_TYPE_JTAG, COMMUNICATION_TYPE_INBAND,
    COMMUNICATION_TYPE_WYRUSB, COMMUNICATION_TYPE_WYRUSB_USBFS, COMMUNICATION_TYPE_GPU_DRIVER,
    COMMUNICATION_TYPE_NDC};

// Registers the fake class for every type (or for `types`) and puts the previous creators
// back afterwards; device objects need /var/log under the test root.
class DeviceFactoryTest : public ::testing::Test {
 protected:
  // RegisterCreator returns the creator it replaces, and these are kept for TearDown. The log
  // directory's parent must exist first, as constructing a device fails without it.
  void SetUp() override {
    tree_.Dir("/var/log");
    for (eCommunicationType type : kAllTypes)
      saved_.push_back(DeviceFactory::RegisterCreator(type, &FakeDevice::Create));
    FakeDevice::construct_fault = Fault::kNone;
    FakeDevice::operation_fault = Fault::kNone;
  }
  void TearDown() override {
    // The registry outlives a test, so the creators found by SetUp go back even if the test itself
    // replaced one of them.
    for (size_t i = 0; i < kAllTypes.size(); ++i)
      DeviceFactory::RegisterCreator(kAllTypes[i], saved_[i]);
    // Catches a device that a test created and did not destroy, and a failed construction that was
    // counted as alive.
    EXPECT_EQ(FakeDevice::live, 0);
    kiv_core::Logger::DeleteInstance();
    plat_test::ResetAll();
  }
  test_support::TempTree tree_;
  std::vector<DeviceCreator> saved_;
};

TEST_F(DeviceFactoryTest, NameMarkersChooseTheType) {
  struct Case {
    const char *name;
    int type;  // 0: no marker matches
  };
  // Markers are found anywhere in the name, as "iblid-7" and "tarpon-1_cable_2" show. Where two
  // match, the larger type number is chosen: "ndc-lid-5" fits 0x40 and 0x1000000 and gets
  // 0x1000000.
  const Case cases[] = {
      {"pexosw-3", 0x2},
      {"korjtag_1", 0x3},
      {"lid-5", 0x40},
      {"ibdr-0,1", 0x40},
      {"iblid-7", 0x40},
      {"wyrusb-1", 0x200},
      {"/dev/bus/usb/001/004", 0x201},
      {"wyrusb-/dev/bus/usb/001/004", 0x201},  // the higher type wins
      {"tarpon-1_cable_2", 0x800000},
      {"ndc-lid-5", 0x1000000},
      {"/dev/ndc-0 lid-5", 0x1000000},
      {"pexosw3", 0},  // marker without its dash
      {"LID-5", 0},    // case-sensitive
      {"/dev/zun/wyr7301_pciconf0", 0},
      {"e2:00.0", 0},
      {"", 0},
  };
  // Fills the marker table explicitly, because GetCommunicationType is called directly below
  // before any init_device.
  DeviceFactory::InitDeviceNameSubStringMap();
  for (const Case &c : cases) {
    std::string name = c.name;
    eCommunicationType type = COMMUNICATION_TYPE_NONE;
    EXPECT_EQ(DeviceFactory::GetCommunicationType(name, type), c.type != 0) << c.name;
    EXPECT_EQ(static_cast<int>(type), c.type) << c.name;

    // A non-null dummy value shows whether init_device wrote to the pointer. An unmatched name has
    // to set it to null, which a pointer that started as null could not prove.
    void *device = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(init_device(c.name, &device), c.type) << c.name;
    if (c.type == 0) {
      EXPECT_EQ(device, nullptr) << c.name;
    } else {
      ASSERT_NE(device, nullptr);
      EXPECT_EQ(static_cast<kiv_core::Device *>(device)->GetDeviceName(), c.name);
      EXPECT_EQ(static_cast<kiv_core::Device *>(device)->GetCommunicationType(), c.type);
    }
    // Runs for unmatched names too, since destroying a null device is accepted and returns 0.
    EXPECT_EQ(destroy_device(device), 0);
  }
}

TEST_F(DeviceFactoryTest, TypeWithoutAClassGivesNoObject) {
  // A null creator leaves the name marker in place but removes the class behind it. The name is
  // still recognised, yet init_device returns 0 and sets the pointer to null, just as for an
  // unknown name.
  DeviceCreator previous = DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_INBAND, nullptr);
  EXPECT_EQ(previous, &FakeDevice::Create);
  void *device = reinterpret_cast<void *>(0x1);
  EXPECT_EQ(init_device("lid-5", &device), 0);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(DeviceFactory::CreateInstance("lid-5"), nullptr);
}

TEST_F(DeviceFactoryTest, DeviceConstructionCreatesTheLogDirectory) {
  kiv_core::Device *device = DeviceFactory::CreateInstance("korjtag_0");
  ASSERT_NE(device, nullptr);
  // The fake constructor does nothing with directories, so this one was made by the Device base
  // class.
  EXPECT_TRUE(tree_.Exists("/var/log/kiv"));
  // CreateInstance hands over ownership, unlike init_device, whose objects go back through
  // destroy_device.
  delete device;
}

TEST_F(DeviceFactoryTest, EveryDeviceLifetimeRenewsTheLogger) {
  // The logger reads KIV_PRINT_LOG when it is created: a value set while a logger exists
  // takes effect only after the device's destruction deleted that logger.
  kiv_test::PrintLogEnv env(std::nullopt);
  void *device = nullptr;
  ASSERT_EQ(init_device("lid-1", &device), 0x40);
  // Changes the variable while the logger made during device construction still exists. That
  // logger stays silent for "a"; destroying the device deletes it, and the logger created for "b"
  // reads the new value and prints.
  setenv("KIV_PRINT_LOG", "0", 1);
  EXPECT_EQ(kiv_test::CaptureOut([] { kiv_core::Logger::GetInstance("").Info("a"); }), "");
  EXPECT_EQ(destroy_device(device), 0);
  EXPECT_NE(kiv_test::CaptureOut([] { kiv_core::Logger::GetInstance("").Info("b"); }), "");
  // A second device re-initialises the new logger and deletes it again.
  ASSERT_EQ(init_device("lid-2", &device), 0x40);
  EXPECT_EQ(kiv_core::Logger::GetInstance("").GetMinimumLevel(), 0);
  EXPECT_EQ(destroy_device(device), 0);
}

TEST_F(DeviceFactoryTest, MissingLogDirectoryParentFailsTheConstruction) {
  // While this second tree exists it takes the place of the fixture's root, which does have
  // /var/log.
  test_support::TempTree bare;  // a root without /var/log
  void *device = reinterpret_cast<void *>(0x1);
  EXPECT_EQ(init_device("lid-5", &device), 0);
  // A failed construction leaves the caller's pointer unchanged, whereas a name without a type or
  // class sets it to null. A caller therefore has to test the return value and not the pointer.
  EXPECT_EQ(device, reinterpret_cast<void *>(0x1));
  // The factory itself lets the exception out; turning it into a return value of 0 is the work of
  // init_device.
  EXPECT_THROW(DeviceFactory::CreateInstance("lid-5"), std::runtime_error);
}

TEST_F(DeviceFactoryTest, EntryPointsForwardToTheDevice) {
  void *device = nullptr;
  ASSERT_EQ(init_device("pexosw-1", &device), 2);
  unsigned char image[16] = {};
  int status = 0;
  // The entry point keeps the low 16 bits of the register id: 0x1C011 & 0xFFFF is 0xC011. The
  // returned 16 is the length that the fake device passed back.
  EXPECT_EQ(reg_access_send(image, 16, 0x1C011u, &status, device), 16);
  EXPECT_EQ(FakeDevice::last_call, "Send");
  EXPECT_EQ(FakeDevice::last_register_id, 0xC011u);  // upper 16 bits cleared
  EXPECT_EQ(status, 3);
  EXPECT_EQ(reg_access_get(image, 12, 0xFFFF0012u, &status, device), 12);
  EXPECT_EQ(FakeDevice::last_call, "Get");
  EXPECT_EQ(FakeDevice::last_register_id, 0x12u);
  EXPECT_EQ(status, 4);
  unsigned word = 0;
  // Unlike a register id, the address is handed on uncut: 0xF0014 arrives with its upper bits.
  EXPECT_EQ(config_space_access_read(0xF0014, 4, &word, device), 4);
  EXPECT_EQ(FakeDevice::last_call, "Read");
  EXPECT_EQ(FakeDevice::last_address, 0xF0014u);
  EXPECT_EQ(config_space_access_write(0x10, 8, &word, device), 8);
  EXPECT_EQ(FakeDevice::last_call, "Write");
  EXPECT_EQ(destroy_device(device), 0);
}

TEST_F(DeviceFactoryTest, NullArgumentsAreRefused) {
  unsigned char image[4] = {};
  unsigned word = 0;
  int status = 0;
  EXPECT_EQ(destroy_device(nullptr), 0);
  EXPECT_EQ(reg_access_send(image, 4, 1, &status, nullptr), -1);
  EXPECT_EQ(reg_access_get(image, 4, 1, &status, nullptr), -1);
  EXPECT_EQ(config_space_access_read(0, 4, &word, nullptr), -1);
  EXPECT_EQ(config_space_access_write(0, 4, &word, nullptr), -1);
  EXPECT_EQ(init_device(nullptr, nullptr), 0);
  EXPECT_EQ(init_device("lid-5", nullptr), 0);
  // The call with a valid name and no place for the result must not leave a device behind that
  // nobody could destroy.
  EXPECT_EQ(FakeDevice::live, 0);
  void *device = nullptr;
  ASSERT_EQ(init_device("lid-5", &device), 0x40);
  // The device takes the status as a reference, so a null pointer has to be refused before the
  // call is forwarded.
  EXPECT_EQ(reg_access_send(image, 4, 1, nullptr, device), -1);
  EXPECT_EQ(reg_access_get(image, 4, 1, nullptr, device), -1);
  destroy_device(device);
}

TEST_F(DeviceFactoryTest, EveryExceptionTypeEndsAtTheEntryPoint) {
  const Fault faults[] = {Fault::kKiv, Fault::kRuntime, Fault::kInvalidArgument,
                          Fault::kOutOfRange, Fault::kBadAlloc, Fault::kPlain,
                          Fault::kInt};
  for (Fault fault : faults) {
    SCOPED_TRACE(FaultName(fault));
    FakeDevice::construct_fault = fault;
    void *device = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(init_device("tarpon-1", &device), 0);
    EXPECT_EQ(device, reinterpret_cast<void *>(0x1));  // left as it was
    // Cleared so that the same name can now be opened, which gives a device whose operations will
    // fail instead.
    FakeDevice::construct_fault = Fault::kNone;

    ASSERT_EQ(init_device("tarpon-1", &device), 0x800000);
    FakeDevice::operation_fault = fault;
    unsigned char image[8] = {};
    unsigned word = 0;
    int status = 0;
    // Emptied so that the check after the four calls proves that none of them got past the raised
    // fault.
    FakeDevice::last_call.clear();
    EXPECT_EQ(reg_access_send(image, 8, 0x9014, &status, device), -1);
    EXPECT_EQ(reg_access_get(image, 8, 0x9014, &status, device), -1);
    EXPECT_EQ(config_space_access_read(0, 4, &word, device), -1);
    EXPECT_EQ(config_space_access_write(0, 4, &word, device), -1);
    EXPECT_EQ(FakeDevice::last_call, "");
    FakeDevice::operation_fault = Fault::kNone;
    EXPECT_EQ(destroy_device(device), 0);
  }
}

}  // namespace
