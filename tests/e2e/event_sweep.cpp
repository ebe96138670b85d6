// The driver of the server-event sweeps.
#include "tests/e2e/event_sweep.h"

#include <filesystem>
#include <regex>
#include <thread>

namespace e2e {

void SweepRuns(size_t count, const std::function<void(size_t)> &one_run) {
  // Each run is a server and a brenmoor: eight at once keep two cores busy without making
  // any run wait long for a core.
  constexpr size_t kAtOnce = 8;
  for (size_t first = 0; first < count; first += kAtOnce) {
    std::vector<std::thread> threads;
    for (size_t k = first; k < count && k < first + kAtOnce; ++k) threads.emplace_back([&one_run, k] { one_run(k); });
    for (auto &t : threads) t.join();
  }
}

std::string SweepRunDir(const std::string &parent, const std::string &prefix, const EventPlace &place) {
  const std::string dir = parent + "/" + prefix + std::regex_replace(place.Name(), std::regex("[ :]"), "_");
  std::filesystem::create_directory(dir);
  return dir;
}

}  // namespace e2e
