// Plain storage registers of the simulated adapter: a register put in the store keeps the
// image the last SET carried and answers a GET with it (zeros until then, or an image the
// test seeds). The device's own rules still apply around it: injected register statuses
// win and leave the image alone, a payload shorter than the register answers "length too
// small", and the journal records every access.
//
//   sim::RegisterStore &store = adapter.registers();
//   store.Add(0x9062, 32);                      // MCC, zeros
//   store.Seed(0x9061, image);                  // MCQI, a prepared reply
//   ... run the code under test ...
//   EXPECT_EQ(store.Image(0x9062), expected);
#ifndef BRENMOOR_SIM_REGISTER_STORE_H
#define BRENMOOR_SIM_REGISTER_STORE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace sim {

class Device;

class RegisterStore {
 public:
  // The images live as long as the device holds the handlers, even if this object goes
  // first.
  explicit RegisterStore(Device &device);

  // Serves reg_id from the store with a zero image of `size` bytes (replacing whatever
  // answered it before).
  void Add(uint16_t reg_id, size_t size);
  // Serves reg_id with `image` as its current content; the register's size is the image's.
  void Seed(uint16_t reg_id, const std::vector<uint8_t> &image);
  // The current image of a stored register; empty for one that is not in the store.
  std::vector<uint8_t> Image(uint16_t reg_id) const;

 private:
  using Images = std::map<uint16_t, std::vector<uint8_t>>;
  Device &device_;
  std::shared_ptr<Images> images_;
};

}  // namespace sim

#endif
