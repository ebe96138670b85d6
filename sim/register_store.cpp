// Plain storage registers of the simulated adapter.
#include "sim/register_store.h"

#include <algorithm>

#include "sim/device.h"

namespace sim {

RegisterStore::RegisterStore(Device &device) : device_(device), images_(std::make_shared<Images>()) {}

void RegisterStore::Add(uint16_t reg_id, size_t size) { Seed(reg_id, std::vector<uint8_t>(size, 0)); }

void RegisterStore::Seed(uint16_t reg_id, const std::vector<uint8_t> &image) {
  (*images_)[reg_id] = image;
  std::shared_ptr<Images> images = images_;
  device_.SetRegisterHandler(reg_id, image.size(), [images, reg_id](uint8_t method, std::vector<uint8_t> &payload) {
    std::vector<uint8_t> &kept = images->at(reg_id);
    // The device has checked that the payload holds the whole register; bytes beyond it
    // are neither kept nor answered.
    if (method == kMethodSet) {
      std::copy_n(payload.begin(), kept.size(), kept.begin());
      return uint8_t{kRegOk};
    }
    if (method == kMethodGet) {
      std::copy(kept.begin(), kept.end(), payload.begin());
      return uint8_t{kRegOk};
    }
    return uint8_t{kRegMethodNotSupported};
  });
}

std::vector<uint8_t> RegisterStore::Image(uint16_t reg_id) const {
  auto found = images_->find(reg_id);
  return found == images_->end() ? std::vector<uint8_t>{} : found->second;
}

}  // namespace sim
