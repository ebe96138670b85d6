// The character device of a simulated NDC adapter: a pseudo-terminal whose slave side is
// the node the host opens (raw, kept open here so the adapter's side never sees a hang-up
// between the host's opens) and a symbolic link to it under a name of the caller's choice
// (one holding "ndc-" is taken for the adapter). The adapter reads and writes the master.
#ifndef BRENMOOR_SIM_NDC_PTY_H
#define BRENMOOR_SIM_NDC_PTY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class NdcPty {
 public:
  // With `blocking_reads` a read of the node waits for a byte (VMIN 1); otherwise it
  // returns at once with what is there, possibly nothing (VMIN 0). Throws
  // std::runtime_error when the pair or the link cannot be made.
  NdcPty(const std::string &link, bool blocking_reads);
  ~NdcPty();
  NdcPty(const NdcPty &) = delete;
  NdcPty &operator=(const NdcPty &) = delete;

  const std::string &link() const { return link_; }
  const std::string &slave_name() const { return slave_name_; }
  int master() const { return master_; }

  // What the host has written, waiting up to `wait_ms` for the first byte; empty when
  // nothing came.
  std::vector<uint8_t> Receive(int wait_ms);
  // Hands bytes to the host; false when they could not all be written.
  bool Send(const std::vector<uint8_t> &bytes);
  bool Send(const uint8_t *bytes, size_t count);

 private:
  std::string link_;
  std::string slave_name_;
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace sim

#endif
