// A table row per register wrapper (register id, image size, methods) and the checks run
// over every row: a round trip through the simulated adapter's register store (with the
// fixture that opens that adapter on each ICMD road), and the hand-over of the caller's
// structure to the GPU switch driver's device object.
#ifndef BRENMOOR_TESTS_REG_ACCESS_WRAPPER_TABLE_H
#define BRENMOOR_TESTS_REG_ACCESS_WRAPPER_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "reg_access/reg_access.h"
#include "sim/sim_adapter.h"
#include "tests/reg_access/gpu_driver_fixture.h"
#include "tests/wyrcr/icmd_fixture.h"

namespace wrapper_table {

using gpu_driver_test::FakeRegisterDevice;

// The methods a wrapper accepts; a one-method wrapper refuses the other.
enum Methods { kBoth,
               kGetOnly,
               kSetOnly };

// The largest register image the ICMD mailbox carries, and the GPU switch driver's.
constexpr uint32_t kIcmdLimit = 812;
constexpr uint32_t kGpuDriverLimit = 200;

// A structure with a value in every field going to the device and coming back: through a
// SET and a GET, or (one method only) through the store's image on the other side.
struct RoundTrip {
  int set_rc, get_rc;
  std::vector<uint8_t> sent, got;
};

struct WrapperRow {
  const char *name;
  uint16_t reg_id;
  uint32_t image_bytes;
  Methods methods;
  std::function<int(mfile *, int)> call;       // a zero-filled structure
  std::function<int(mfile *, int)> call_null;  // no structure
  std::function<RoundTrip(mfile *, sim::RegisterStore &)> round_trip;
  std::function<void(mfile *, FakeRegisterDevice &, int)> expect_handed_over;
};

// An image with a different value in nearly every byte.
inline std::vector<uint8_t> Pattern(size_t bytes) {
  std::vector<uint8_t> image(bytes);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 29 + 7);
  return image;
}

template <typename T, void (*Pack)(const T *, uint8_t *), uint32_t (*Size)()>
std::vector<uint8_t> Image(const T &reg) {
  std::vector<uint8_t> image(Size(), 0);
  Pack(&reg, image.data());
  return image;
}

// `prepare` sets what the wrapper reads from the structure itself (a size member) on both
// the structure sent and the one the GET fills.
template <typename T, int (*Wrapper)(mfile *, int, T *), void (*Pack)(const T *, uint8_t *),
          void (*Unpack)(T *, const uint8_t *), uint32_t (*Size)()>
WrapperRow Row(const char *name, uint16_t reg_id, uint32_t image_bytes, Methods methods = kBoth,
               void (*prepare)(T &) = nullptr) {
  WrapperRow row{name, reg_id, image_bytes, methods, nullptr, nullptr, nullptr, nullptr};
  row.call = [](mfile *h, int method) {
    T reg{};
    return Wrapper(h, method, &reg);
  };
  row.call_null = [](mfile *h, int method) { return Wrapper(h, method, nullptr); };
  row.round_trip = [reg_id, methods, prepare](mfile *h, sim::RegisterStore &store) {
    T sent{};
    Unpack(&sent, Pattern(Size()).data());
    if (prepare) prepare(sent);
    RoundTrip trip{ME_OK, ME_OK, Image<T, Pack, Size>(sent), {}};
    if (methods == kGetOnly) {
      store.Seed(reg_id, trip.sent);
    } else {
      trip.set_rc = Wrapper(h, REG_ACCESS_METHOD_SET, &sent);
    }
    T got{};
    if (prepare) prepare(got);  // a request-sized GET asks for the same size
    if (methods == kSetOnly) {
      Unpack(&got, store.Image(reg_id).data());
    } else {
      trip.get_rc = Wrapper(h, REG_ACCESS_METHOD_GET, &got);
    }
    trip.got = Image<T, Pack, Size>(got);
    return trip;
  };
  row.expect_handed_over = [](mfile *h, FakeRegisterDevice &device, int method) {
    gpu_driver_test::ExpectStructureHandedOver<T, Wrapper>(h, device, Size(), method);
  };
  return row;
}

// WRAPPER_ROW(reg, layout, id, bytes[, methods[, prepare]]): the row of reg_access_<reg>.
#define WRAPPER_ROW(reg, layout, id, bytes, ...)                                                 \
  ::wrapper_table::Row<layout, reg_access_##reg, layout##_pack, layout##_unpack, layout##_size>( \
      #reg, id, bytes, ##__VA_ARGS__)

// The method a row is checked with where it takes one: SET for a SET-only wrapper.
inline int OwnMethod(const WrapperRow &row) {
  return row.methods == kSetOnly ? REG_ACCESS_METHOD_SET : REG_ACCESS_METHOD_GET;
}

// One row on a handle over the simulated adapter: bad methods and a null structure are
// refused before anything reaches the device; then the round trip brings back what went
// out, the store holds it, and the device saw one access per method taken, each of the
// whole image. An image above the ICMD limit is refused before anything is sent.
inline void ExpectThroughTheRegisterStore(const WrapperRow &row, mfile *h, sim::SimAdapter &adapter) {
  SCOPED_TRACE(row.name);
  sim::RegisterStore &store = adapter.registers();
  sim::Journal &journal = adapter.device().journal();
  store.Add(row.reg_id, row.image_bytes);
  journal.Clear();
  for (int method : {0, 3, -1}) EXPECT_EQ(row.call(h, method), ME_REG_ACCESS_BAD_METHOD);
  if (row.methods != kBoth) {
    const int other = row.methods == kGetOnly ? REG_ACCESS_METHOD_SET : REG_ACCESS_METHOD_GET;
    EXPECT_EQ(row.call(h, other), ME_REG_ACCESS_BAD_METHOD);
  }
  EXPECT_EQ(row.call_null(h, OwnMethod(row)), ME_BAD_PARAMS);
  EXPECT_TRUE(journal.Commands().empty());

  const RoundTrip trip = row.round_trip(h, store);
  if (row.image_bytes > kIcmdLimit) {
    EXPECT_EQ(trip.set_rc, row.methods == kGetOnly ? ME_OK : ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
    EXPECT_EQ(trip.get_rc, row.methods == kSetOnly ? ME_OK : ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
    EXPECT_TRUE(journal.Commands().empty());
    return;
  }
  EXPECT_EQ(trip.set_rc, ME_OK);
  EXPECT_EQ(trip.get_rc, ME_OK);
  EXPECT_NE(trip.sent, std::vector<uint8_t>(row.image_bytes, 0));
  EXPECT_EQ(store.Image(row.reg_id), trip.sent);
  EXPECT_EQ(trip.got, trip.sent);
  std::vector<int> methods;
  for (const sim::JournalEntry &entry : journal.Registers()) {
    EXPECT_EQ(entry.reg_id, row.reg_id);
    EXPECT_EQ(entry.length, row.image_bytes);
    methods.push_back(entry.method);
  }
  const std::vector<int> expected =
      row.methods == kBoth      ? std::vector<int>{REG_ACCESS_METHOD_SET, REG_ACCESS_METHOD_GET}
      : row.methods == kGetOnly ? std::vector<int>{REG_ACCESS_METHOD_GET}
                                : std::vector<int>{REG_ACCESS_METHOD_SET};
  EXPECT_EQ(methods, expected);
}

// A handle over the simulated adapter on the road of the test's parameter.
class RoadTest : public icmd_test::IcmdRoadTest {
 protected:
  void SetUp() override {
    IcmdRoadTest::SetUp();
    ASSERT_NE(Open(GetParam()), nullptr);
  }
  sim::RegisterStore &store() { return adapter_->registers(); }

  // Every row through the register store; afterwards no semaphore is held and the adapter
  // saw no protocol violation.
  void ExpectRowsThroughTheRegisterStore(const std::vector<WrapperRow> &rows) {
    for (const WrapperRow &row : rows) ExpectThroughTheRegisterStore(row, handle_, *adapter_);
    ExpectSemaphoresFree();
    ExpectNoViolations();
  }
};

// One row on a GPU switch-driver handle: the caller's structure is handed to the device
// object as it stands, or, above the driver's limit, both methods are refused unsent.
inline void ExpectHandedToTheDriver(const WrapperRow &row, mfile *h, FakeRegisterDevice &device) {
  SCOPED_TRACE(row.name);
  if (row.image_bytes <= kGpuDriverLimit) {
    row.expect_handed_over(h, device, OwnMethod(row));
    return;
  }
  gpu_driver_test::ExpectTooLargeForTheDriver(device, [&](int method) { return row.call(h, method); });
}

}  // namespace wrapper_table

#endif
