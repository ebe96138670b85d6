// A simulated InfiniBand fabric for end-to-end runs over the real libibmad and libibumad:
// the fabric simulator on a net file of one managed switch (LID 1) and one channel adapter
// (LID 2) under a socket name of its own, OpenSM run once at the adapter so that LID routes
// exist, and the project's responder attached at the switch as its vendor-specific
// firmware. Clients run at the adapter, in the scratch directory (the simulator's preload
// keeps its ./sys-<pid> tree there), under a time limit, in a private mount namespace with
// a tmpfs /var/log and a prepared /etc/kiv.
//
// The fabric simulator (with its preload) carries only the first 228 bytes of a MAD that it
// relays between two of its clients, a MAD it does not answer itself: the bytes behind are
// not the sender's, in either direction. SMP data (bytes 64-127) always arrives whole; of a
// 220-byte vendor register block (data from byte 36) the last 28 bytes do not, so a
// register image read in blocks holds the model's bytes only below 192 in each block.
#ifndef BRENMOOR_TESTS_IB_E2E_SIMULATED_FABRIC_H
#define BRENMOOR_TESTS_IB_E2E_SIMULATED_FABRIC_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/device_state.h"
#include "tests/support/background_process.h"
#include "tests/support/inband_tree.h"
#include "tests/support/process.h"

namespace ib_e2e {

constexpr char kSwitchNode[] = "Switch1";
constexpr char kAdapterNode[] = "Hca1";

class SimulatedFabric {
 public:
  // Brings the fabric up with the responder's model options (those of the simulated-adapter
  // server); throws std::runtime_error with the reason when a part does not come up.
  explicit SimulatedFabric(const std::vector<std::string> &model = {});
  ~SimulatedFabric();
  SimulatedFabric(const SimulatedFabric &) = delete;
  SimulatedFabric &operator=(const SimulatedFabric &) = delete;

  const std::string &dir() const { return dir_; }
  // OpenSM's cache directory: guid2lid and the key files.
  std::string SubnetManagerDir() const { return dir_ + "/opensm"; }
  // The GUID text of OpenSM's guid2lid line for `lid`; empty when there is none.
  std::string GuidOfLid(int lid) const;

  // The tools configuration file every client sees as /etc/kiv/kiv.conf; kFirstKivConf is
  // its text when the fabric comes up (no keys looked up).
  static constexpr const char *kFirstKivConf = test_support::kKeysOffConf;
  void WriteKivConf(const std::string &text) const;
  // Writes a file into the scratch directory; its path.
  std::string WriteFile(const std::string &name, const std::string &text) const;

  // Runs `argv` as a client at the adapter, with the preload and the `env` entries
  // ("NAME=value") added.
  test_support::ProcessResult Run(const std::vector<std::string> &argv, int timeout_seconds = 120,
                                  const std::vector<std::string> &env = {}) const;

  // Starts the responder afresh with other model options (a new adapter, an empty
  // journal) on the same fabric: OpenSM's LIDs stay.
  void RestartResponder(const std::vector<std::string> &model);
  // Continues a responder that stopped itself (--stop-at-register).
  void ResumeResponder() const;
  // Waits for the responder to stop itself (--stop-at-register): true once it has, false
  // when it ended or a generous guard passed first.
  bool WaitForResponderStop() const;
  // Kills the responder (SIGKILL) and waits for its end: the node's vendor attributes go
  // unanswered from then on, until RestartResponder.
  void KillResponder();
  // The responder's process id (-1 when none runs).
  pid_t ResponderPid() const;
  // Sends `signal_number` to the responder and waits for its end by that signal alone: its
  // exit status (128 + signal when it was killed), or -1 when none runs. The node's vendor
  // attributes go unanswered from then on, until RestartResponder.
  int EndResponder(int signal_number);

  // The responder's journal: one line per MAD it received (class, method, attribute,
  // modifier, key and answer); a MAD sent again with the same transaction id counts once.
  std::vector<std::string> Journal() const;
  void ClearJournal() const;
  // The journal file's size in bytes, every line counted.
  uintmax_t JournalBytes() const;
  // Runs `look` on the adapter as the responder left it.
  void Inspect(const std::function<void(sim::AdapterParts &)> &look) const;

 private:
  void Start(const std::vector<std::string> &model);
  void StartResponder(const std::vector<std::string> &model);
  // Stops the responder, then the fabric simulator, and removes the scratch directory.
  void Stop() noexcept;
  std::vector<std::string> Environment(const char *node) const;
  std::vector<std::string> Preloaded(const std::vector<std::string> &argv) const;

  std::string dir_;
  std::string socket_name_;
  std::unique_ptr<test_support::BackgroundProcess> fabric_;
  std::unique_ptr<test_support::BackgroundProcess> responder_;
};

// Empty when the fabric can be simulated here; otherwise the reason, for GTEST_SKIP.
std::string FabricUnavailableReason();

}  // namespace ib_e2e

#endif
