// The pseudo-terminal node of a simulated NDC adapter and its symbolic link.
#include "sim/ndc_pty.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace sim {

// Creates a pseudo-terminal pair, makes the slave raw and publishes it under a link that lasts as
// long as the object. Receive and Send then use only the master, while the destructor removes the
// link before closing both ends.
NdcPty::NdcPty(const std::string &link, bool blocking_reads) : link_(link) {
  char name[PATH_MAX];
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
    throw std::runtime_error(std::string("openpty: ") + strerror(errno));
  slave_name_ = name;
  struct termios raw {};
  tcgetattr(slave_, &raw);
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = blocking_reads ? 1 : 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &raw);
  // symlink fails if the name exists, so a leftover link has to go first.
  unlink(link_.c_str());
  if (symlink(slave_name_.c_str(), link_.c_str()) != 0) {
    // The closes may change errno, and the destructor does not run when a constructor throws.
    int saved = errno;
    close(master_);
    close(slave_);
    throw std::runtime_error("symlink " + link_ + ": " + strerror(saved));
  }
}

NdcPty::~NdcPty() {
  unlink(link_.c_str());
  close(slave_);
  close(master_);
}

std::vector<uint8_t> NdcPty::Receive(int wait_ms) {
  std::vector<uint8_t> bytes;
  struct pollfd fd = {master_, POLLIN, 0};
  // A timeout and an interrupted poll both give an empty result, so the caller's loop can recheck
  // its stop flag.
  if (poll(&fd, 1, wait_ms) <= 0 || !(fd.revents & POLLIN)) return bytes;
  uint8_t buffer[512];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n > 0) bytes.assign(buffer, buffer + n);
  return bytes;
}

bool NdcPty::Send(const std::vector<uint8_t> &bytes) { return Send(bytes.data(), bytes.size()); }

bool NdcPty::Send(const uint8_t *bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(master_, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // write may accept only part of the bytes; the loop continues after them.
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace sim
