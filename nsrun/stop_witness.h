// The stop witness: a process of nsrun's process group that tells nsrun whether a stop
// signal reached the whole group (a Ctrl-C typed at the terminal, a kill of the group) or
// nsrun alone (a hangup of the terminal whose session nsrun leads, a kill of nsrun's pid).
#ifndef BRENMOOR_NSRUN_STOP_WITNESS_H
#define BRENMOOR_NSRUN_STOP_WITNESS_H

#include <sys/types.h>

#include <optional>
#include <string>

namespace nsrun {

// The witness keeps the stops blocked and never takes them, so a stop sent to the group
// stays pending in it; nsrun asks it over a socket. A signal sent to a group is queued to
// each of its members by the one system call of the sender, the members that joined the
// group last first: by the time nsrun, which was there before the witness, takes its own,
// the witness's is pending.
class StopWitness {
 public:
  StopWitness() = default;
  ~StopWitness();
  StopWitness(const StopWitness &) = delete;
  StopWitness &operator=(const StopWitness &) = delete;

  // Starts the witness in this process's group. The stops must be blocked here, as the
  // witness keeps the signal mask it is forked with. Returns why it failed, or "".
  std::string Start();

  // Whether `signal` is pending in the witness, that is whether it was sent to the group;
  // nothing when the witness cannot tell (it is gone).
  std::optional<bool> Got(int signal);

 private:
  int socket_ = -1;
  pid_t pid_ = -1;
};

}  // namespace nsrun

#endif
