// The command line of the simulated-adapter servers and its usage text.
#include "sim/sim_server_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "sim/server_events.h"
#include "sim/usage_error.h"

namespace sim {

// Turns a server's command line into ServerOptions, and those options into a ready simulated
// adapter. ParseServerOptions walks argv with getopt_long and hands each value to a small parser
// that only answers true or false; the error text is put together in one place from the option's
// name and value. MakeServerDevice then creates the shared device and, in its seed callback,
// applies SeedZva and InjectServerFaults. Parsing resets and uses getopt's global state, so it
// must not run in two threads at once. The usage text repeats defaults and ranges as plain
// literals, so a change to either has to be made there too.
const char kServerUsage[] =
    "Usage: brenmoor_sim_server [--port N] [--device NAME] [--state-file PATH] [--hw-id ID]\n"
    "         [--harts N] [--groups N] [--harts-per-group N] [--partitions N]\n"
    "         [--vhcas-per-partition N]\n"
    "         [--group ID:NAME:HARTS]... [--partition ID:GROUPS:VHCAS:HARTS]...\n"
    "         [--refuse-register ID:STATUS]... [--icmd-busy-forever] [--semaphore-held]\n"
    "         [--drop-after N] [--reply-delay-ms N]\n"
    "         [--event-at-request N | --event-at-set ID:K] [--on-event-signal SIG:PIDFILE]\n"
    "         [--on-event-cut] [--report PATH] [--help]\n"
    "Serves a simulated adapter to remote clients on 127.0.0.1 until SIGTERM, SIGINT or\n"
    "SIGHUP, each of which ends it and its connections with status 0; a signal that is\n"
    "ignored when it starts (as under nohup) stays ignored.\n"
    "With port 0 (the default) a free port is chosen. On standard output the line\n"
    "\"Serving 127.0.0.1:N,NAME\" gives the device name a client opens (e.g. brenmoor -d\n"
    "127.0.0.1:N,sim_dev), and \"Waiting for connection on port N\" comes before each\n"
    "accept.\n"
    "Defaults: --port 0, --device sim_dev, --hw-id the simulated adapter's own, --harts 64,\n"
    "--groups 8, --harts-per-group 16, --partitions 4, --vhcas-per-partition 8, no groups\n"
    "or partitions, no faults, no event.\n"
    "--state-file: the adapter's state is kept in PATH, made afresh (an existing file is\n"
    "emptied first) and left in place when the server ends, for inspection; without it\n"
    "the state lives in memory only.\n"
    "--hw-id: the simulated adapter's own id (ICMD) or an older-generation id (tools\n"
    "command interface).\n"
    "Faults:\n"
    "  --refuse-register ID:STATUS  every access to register ID (e.g. 0xC012) answers the\n"
    "                               register status STATUS and changes nothing\n"
    "  --icmd-busy-forever          an ICMD command never clears its busy bit\n"
    "  --semaphore-held             the ICMD semaphore is held by another party for ever\n"
    "  --drop-after N               the first connection to have N requests answered is cut\n"
    "                               right after that reply (requests are counted per\n"
    "                               connection; the cut happens once for the whole server,\n"
    "                               later connections are served in full)\n"
    "  --reply-delay-ms N           every reply waits N milliseconds (0 to 10000) before it\n"
    "                               is sent\n"
    "Events (one per server, counted over all its connections; the request of the event\n"
    "is carried out, then its actions are taken before it is answered):\n"
    "  --event-at-request N         the event is the server's N-th request (from 1)\n"
    "  --event-at-set ID:K          the event is the request that carries out the K-th SET\n"
    "                               (from 1) of register ID (e.g. 0xC012:3), whatever its\n"
    "                               status\n"
    "  --on-event-signal SIG:PIDFILE  at the event, send SIG (INT, TERM, HUP, KILL, QUIT,\n"
    "                               USR1, USR2, STOP, CONT or 1 to 64) to the process whose\n"
    "                               pid PIDFILE holds (decimal, ended by a line end; the\n"
    "                               server waits up to 60 s for it to be written); after\n"
    "                               KILL the request is answered only once that process\n"
    "                               has ended\n"
    "  --on-event-cut               at the event, cut the connection instead of answering\n"
    "  --report PATH                append \"event request N connection C\" and what was\n"
    "                               done (\"signal S pid P\", \"cut\") to PATH at the event,\n"
    "                               then \"request N connection C\" for every later request\n"
    "An event needs at least one action, and an action needs an event.\n";

namespace {

// Accepts a decimal number only when the whole text is used up and the value lies in min to max,
// both included. On failure *out keeps its old value, so callers can rely on what they initialised
// it to.
bool ParseInt(const std::string &text, long min, long max, long *out) {
  if (text.empty()) return false;
  // strtol reports overflow only through errno and never clears it, so a value left by an earlier
  // call would make a good number look bad.
  errno = 0;
  char *end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // end points at the first character strtol did not use. For "12x" that is 'x', and for "0x10" in
  // base 10 it is also 'x' after the 0, so both are refused; text without digits leaves end at its
  // start.
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

// The cast loses nothing as long as max is at most 0xFFFF, which a new caller has to keep to.
bool ParseU16(const std::string &text, long min, long max, uint16_t *out) {
  long v = 0;
  if (!ParseInt(text, min, max, &v)) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

// Keeps empty pieces, so the number of parts is the number of separators plus one: "1::2" split at
// ':' gives "1", "" and "2", and empty text gives one empty part. Callers depend on this when they
// use the first and last part without checking for an empty vector.
std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Sets one bit per HART in 32-bit words: HART 37 is bit 5 of word 1. There is no range check here;
// the numbers must be below kHartMaskWords * 32, which the callers ensure by passing that limit to
// ParseNumberList.
HartMask MaskOf(const std::vector<int> &harts) {
  HartMask mask{};
  for (int h : harts) mask[h / 32] |= 1u << (h % 32);
  return mask;
}

// "ID:NAME:HARTS"; the name is everything between the first and the last colon.
bool ParseGroup(const std::string &text, HartGroup *out) {
  // Searching from both ends lets the name itself hold colons: "3:a:b:0-3" is group 3, name "a:b",
  // HARTs 0 to 3. With a single colon both searches find the same place, and the text is refused.
  size_t first = text.find(':'), last = text.rfind(':');
  if (first == std::string::npos || first == last) return false;
  const std::string name = text.substr(first + 1, last - first - 1);
  std::vector<int> harts;
  // The id is stored before the name and the HARTs are checked, so a refused text can leave *out
  // partly filled.
  if (!ParseU16(text.substr(0, first), 1, kMaxGroupId, &out->id) || name.empty() ||
      name.size() > 15 || !ParseNumberList(text.substr(last + 1), kHartMaskWords * 32, &harts))
    return false;
  out->name = GroupNameAsToolWrites(name);
  out->mask = MaskOf(harts);
  return true;
}

// "ID:GROUPS:VHCAS:HARTS".
bool ParsePartition(const std::string &text, HartPartition *out) {
  std::vector<std::string> parts = Split(text, ':');
  std::vector<int> vhcas, harts;
  // Exactly four parts are required, and neither list may be empty because ParseNumberList refuses
  // empty text. GROUPS may be 0. The VHCA count is compared with kMaxVhcaEntries after duplicates
  // have been merged, so "1,1,2" counts as two.
  if (parts.size() != 4 || !ParseU16(parts[0], 1, 0xFFFF, &out->id) ||
      !ParseU16(parts[1], 0, 0xFFFF, &out->max_num_hart_group) ||
      !ParseNumberList(parts[2], 0x10000, &vhcas) ||
      !ParseNumberList(parts[3], kHartMaskWords * 32, &harts) || vhcas.size() > kMaxVhcaEntries)
    return false;
  // The limit 0x10000 given to ParseNumberList is exclusive, so each id here is at most 0xFFFF and
  // fits in 16 bits.
  out->vhca_ids.assign(vhcas.begin(), vhcas.end());
  out->mask = MaskOf(harts);
  return true;
}

// A number in decimal or with a 0x prefix, at most `max`.
bool ParseUnsigned(const std::string &text, unsigned long max, unsigned long *out) {
  // strtoul would accept a minus sign and wrap the negated value round to an unsigned one, so a
  // leading sign is refused before the conversion.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char *end = nullptr;
  // Base 0 lets the prefix choose the base: "0x10" is read as 16 and "10" as ten.
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

// The hardware ids the adapter can present, decimal or 0x-hex.
bool ParseHwId(const std::string &text, uint16_t *out) {
  unsigned long v = 0;
  if (!ParseUnsigned(text, 0xFFFF, &v)) return false;
  const auto id = static_cast<uint16_t>(v);
  // Being a 16-bit number is not enough: an id passes only if it is the simulated adapter's own or
  // one that HasToolsInterface accepts. Otherwise *out keeps its earlier value.
  if (id != kSimulatedHwId && !HasToolsInterface(id)) return false;
  *out = id;
  return true;
}

// "ID:STATUS": a register id and a nonzero register status.
bool ParseRefusal(const std::string &text, std::pair<uint16_t, uint8_t> *out) {
  std::vector<std::string> parts = Split(text, ':');
  unsigned long id = 0, status = 0;
  if (parts.size() != 2 || !ParseUnsigned(parts[0], 0xFFFF, &id) || !ParseUnsigned(parts[1], 0x7F, &status) ||
      status == 0)
    return false;
  *out = {static_cast<uint16_t>(id), static_cast<uint8_t>(status)};
  return true;
}

}  // namespace

// Returns true when the options are acceptable, and false with *error set when one is refused. It
// compares values with their defaults and does not know what was typed, so an explicit "--port 0"
// or the default device name passes unnoticed.
bool RefuseRemoteConnectionOptions(const ServerOptions &options, bool keeps_reply_delay, std::string *error) {
  const RemoteServerOptions &remote = options.remote;
  // The first match in the chain wins, so with several refused options the message names just one
  // of them.
  const char *refused = options.port != 0                                         ? "--port"
                        : remote.device_name != RemoteServerOptions{}.device_name ? "--device"
                        : remote.drop_after > 0                                   ? "--drop-after"
                        : remote.events.Triggered()                               ? "--event-at-request/--event-at-set"
                        : !keeps_reply_delay && remote.reply_delay_ms > 0         ? "--reply-delay-ms"
                                                                                  : nullptr;
  if (!refused) return true;
  *error = std::string(refused) + " is an option of the remote server's connections; this server has none";
  return false;
}

// Reads a comma-separated list of numbers and ranges, each number from 0 to limit - 1. The set
// sorts and merges them: "3,1-2,2" gives 1, 2, 3. A refused list leaves *out as it was, while an
// accepted one replaces its contents.
bool ParseNumberList(const std::string &text, int limit, std::vector<int> *out) {
  std::set<int> numbers;
  for (const std::string &piece : Split(text, ',')) {
    std::vector<std::string> ends = Split(piece, '-');
    long first = 0, last = 0;
    // A single number such as "5" has one part, which is both front and back, so it becomes the
    // range 5 to 5. "1-2-3" has too many parts, "-5" has an empty first part and "3-1" runs
    // backwards; each of them refuses the whole list.
    if (ends.size() > 2 || !ParseInt(ends[0], 0, limit - 1, &first) ||
        !ParseInt(ends.back(), 0, limit - 1, &last) || last < first)
      return false;
    for (long n = first; n <= last; ++n) numbers.insert(static_cast<int>(n));
  }
  out->assign(numbers.begin(), numbers.end());
  return !out->empty();
}

// Stores the text with the bytes of each group of four reversed: "abcd" becomes d, c, b, a, and
// the character at j = 5 goes to index 4 * 1 + 3 - 1 = 6. Places not written stay zero and text
// beyond the array is dropped. The index stays in range only if the array's size is a multiple of
// four.
GroupName GroupNameAsToolWrites(const std::string &text) {
  GroupName name{};
  for (size_t j = 0; j < text.size() && j < name.size(); ++j)
    name[4 * (j / 4) + 3 - (j % 4)] = static_cast<uint8_t>(text[j]);
  return name;
}

// The whole array is reversed before looking for the terminating zero, because in stored order the
// padding can come first: "ab" is kept as 0, 0, b, a. Stopping at a zero any earlier would lose
// the name.
std::string TextOfToolGroupName(const GroupName &name) {
  // Reversing each group of four is its own undoing.
  const GroupName text = GroupNameAsToolWrites(std::string(name.begin(), name.end()));
  std::string out;
  for (uint8_t c : text) {
    if (c == 0) break;
    out += static_cast<char>(c);
  }
  return out;
}

// Values go into *options as they are read, so after a false return it may be half filled and must
// not be used. A repeated option overwrites its earlier value, except --group, --partition and
// --refuse-register, which add up. --help does not end the parsing: a bad option after it is still
// refused.
bool ParseServerOptions(int argc, char **argv, ServerOptions *options, std::string *error) {
  // These codes are what getopt_long returns for each option. They start at 1 and stay below '?'
  // (63), which getopt returns for a refused option, so the two cannot be confused in the switch.
  enum { kPort = 1,
         kDevice,
         kStateFile,
         kHarts,
         kGroups,
         kHartsPerGroup,
         kPartitions,
         kVhcas,
         kGroup,
         kPartition,
         kRefuseRegister,
         kIcmdBusyForever,
         kSemaphoreHeld,
         kHelp,
         kHwId,
         kDropAfter,
         kReplyDelay,
         kEventAtRequest,
         kEventAtSet,
         kOnEventSignal,
         kOnEventCut,
         kReport };
  static const struct option long_options[] = {
      {"port", required_argument, nullptr, kPort},
      {"device", required_argument, nullptr, kDevice},
      {"state-file", required_argument, nullptr, kStateFile},
      {"harts", required_argument, nullptr, kHarts},
      {"groups", required_argument, nullptr, kGroups},
      {"harts-per-group", required_argument, nullptr, kHartsPerGroup},
      {"partitions", required_argument, nullptr, kPartitions},
      {"vhcas-per-partition", required_argument, nullptr, kVhcas},
      {"group", required_argument, nullptr, kGroup},
      {"partition", required_argument, nullptr, kPartition},
      {"hw-id", required_argument, nullptr, kHwId},
      {"refuse-register", required_argument, nullptr, kRefuseRegister},
      {"icmd-busy-forever", no_argument, nullptr, kIcmdBusyForever},
      {"semaphore-held", no_argument, nullptr, kSemaphoreHeld},
      {"help", no_argument, nullptr, kHelp},
      {"drop-after", required_argument, nullptr, kDropAfter},
      {"reply-delay-ms", required_argument, nullptr, kReplyDelay},
      {"event-at-request", required_argument, nullptr, kEventAtRequest},
      {"event-at-set", required_argument, nullptr, kEventAtSet},
      {"on-event-signal", required_argument, nullptr, kOnEventSignal},
      {"on-event-cut", no_argument, nullptr, kOnEventCut},
      {"report", required_argument, nullptr, kReport},
      {nullptr, 0, nullptr, 0}};
  ServerEventOptions &events = options->remote.events;
  // 0, not 1: getopt then starts afresh, not inside a "-xy" that an earlier call left
  // half read (in an argv that may be gone).
  optind = 0;
  // Silences getopt's own messages on standard error; the reason reaches the caller through *error
  // instead.
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, "", long_options, nullptr)) != -1) {
    // optarg is null for an option without an argument, and a std::string must not be built from a
    // null pointer.
    const std::string value = optarg ? optarg : "";
    bool ok = true;
    // Declared ahead of the switch because a case label may not jump past an initialised variable
    // in the same scope; --reply-delay-ms uses its own braces for the same reason. Each pass of
    // the loop starts with fresh objects, so nothing carries over from one --group to the next.
    long port = 0;
    HartGroup group;
    HartPartition partition;
    switch (c) {
      case kPort:
        ok = ParseInt(value, 0, 65535, &port);
        options->port = static_cast<int>(port);
        break;
      case kDevice:
        // The open request carries at most 36 characters of the device.
        ok = !value.empty() && value.size() <= 36;
        options->remote.device_name = value;
        break;
      case kStateFile:
        ok = !value.empty();
        options->state_file = value;
        break;
      case kHarts: ok = ParseU16(value, 0, 0xFFFF, &options->limits.harts); break;
      case kGroups: ok = ParseU16(value, 0, 0xFFFF, &options->limits.group_budget); break;
      case kHartsPerGroup: ok = ParseU16(value, 0, 0xFFFF, &options->limits.harts_per_group); break;
      case kPartitions: ok = ParseU16(value, 0, 0xFFFF, &options->limits.partitions); break;
      case kVhcas: ok = ParseU16(value, 0, 0x1FF, &options->limits.vhcas_per_partition); break;
      case kGroup:
        ok = ParseGroup(value, &group);
        options->groups.push_back(group);
        break;
      case kPartition:
        ok = ParsePartition(value, &partition);
        options->partitions.push_back(partition);
        break;
      case kHwId: ok = ParseHwId(value, &options->hw_id); break;
      case kRefuseRegister:
        // The entry is added first and filled in place. A bad value leaves it in the list, but
        // parsing then fails as a whole.
        options->refused_registers.emplace_back();
        ok = ParseRefusal(value, &options->refused_registers.back());
        break;
      case kIcmdBusyForever: options->icmd_busy_forever = true; break;
      case kSemaphoreHeld: options->semaphore_held = true; break;
      case kHelp: options->help = true; break;
      case kDropAfter: ok = ParseInt(value, 1, 1L << 40, &options->remote.drop_after); break;
      case kReplyDelay: {
        long ms = 0;
        ok = ParseInt(value, 0, 10000, &ms);
        options->remote.reply_delay_ms = static_cast<int>(ms);
        break;
      }
      // The minimum is 1 because 0 in at_request means that this trigger is off.
      case kEventAtRequest: ok = ParseInt(value, 1, 1L << 40, &events.at_request); break;
      case kEventAtSet: ok = ParseSetEvent(value, &events.set_register, &events.at_set); break;
      case kOnEventSignal: ok = ParseSignalTarget(value, &events.signal, &events.pid_file); break;
      case kOnEventCut: events.cut = true; break;
      case kReport:
        ok = !value.empty();
        events.report = value;
        break;
      // Reached for an unknown or ambiguous option and for a missing argument. getopt has by then
      // moved optind past the offending word, hence optind - 1; the bounds check keeps that index
      // inside argv.
      default:
        *error = RefusedOptionReason(optind > 0 && optind <= argc ? argv[optind - 1] : "", optopt, long_options);
        return false;
    }
    if (!ok) {
      // Only the code is known here, so the name is looked up in the table. An abbreviation that
      // getopt_long accepted, such as "--dev", is therefore reported under its full name.
      const struct option *named = long_options;
      while (named->name && named->val != c) ++named;
      *error = std::string("bad value for --") + named->name + ": \"" + value + "\"";
      return false;
    }
  }
  // GNU getopt moves words that are not options to the end of argv, so a stray word is normally
  // caught here even if it stood before the options.
  if (optind < argc) {
    *error = std::string("unexpected argument: ") + argv[optind];
    return false;
  }
  *error = CheckServerEvents(events);
  // The events are checked together only after the loop, since their options may come in any order
  // and a trigger may follow its action. On success *error has been set to empty.
  return error->empty();
}

namespace {

// Why the adapter refused a seed, by the register status its rules answered (`what` names
// what a seed of that kind gives besides its id and HARTs).
std::string SeedRefusal(const std::string &seed, uint16_t id, uint8_t status, const char *what) {
  std::string why;
  // The texts name the likely causes in terms of the command line; a status without a case of its
  // own still appears as a number in the message.
  switch (status) {
    case kRegBadParameter:
      why = std::string("bad parameter: an id, a HART or ") + what +
            " that the adapter's limits or another seed do not leave free";
      break;
    case kRegResourceUnavailable:
      why = "resource unavailable: the HART objects (--groups) are used up";
      break;
    default:
      why = "an unexpected status";
      break;
  }
  // std::to_string promotes the 8-bit status to an int, so it prints as a number; appending the
  // uint8_t itself would add a raw character.
  return seed + " " + std::to_string(id) + " refused with status " + std::to_string(status) + " (" +
         why + ")";
}

}  // namespace

// Seeds all partitions before any group, whatever their order on the command line. A nonzero
// status stops at the first refusal and fills *error; seeds accepted before it stay in the model,
// so the caller has to discard the adapter.
bool SeedZva(const ServerOptions &options, ZvaModel &zva, std::string *error) {
  for (const HartPartition &p : options.partitions) {
    if (uint8_t status = zva.SeedPartition(p)) {
      *error = SeedRefusal("partition", p.id, status, "a VHCA");
      return false;
    }
  }
  for (const HartGroup &g : options.groups) {
    if (uint8_t status = zva.SeedGroup(g)) {
      *error = SeedRefusal("group", g.id, status, "a name");
      return false;
    }
  }
  return true;
}

// Sets the faults that last as long as the server, using kForever or kNeverCompletes instead of a
// finite count. The cut and the reply delay are not set here; they travel in options.remote to the
// code that serves connections.
void InjectServerFaults(const ServerOptions &options, Device &device) {
  for (const auto &[reg_id, status] : options.refused_registers)
    device.faults().RegisterStatus(reg_id, 0, status, 1, kForever);
  if (options.icmd_busy_forever) device.icmd().SetCompletionReads(kNeverCompletes);
  if (options.semaphore_held) device.icmd().HoldSemaphores(kForeignSemaphoreTicket, kForever);
}

// SharedDevice::Create sets the limits before it runs the callback, so seeds are judged against
// the limits from the command line. The callback runs before Create returns, which makes capturing
// by reference valid, and the state it leaves is saved as the first shared generation.
std::unique_ptr<SharedDevice> MakeServerDevice(const ServerOptions &options, const DeviceOptions &device) {
  return SharedDevice::Create(
      options.limits, options.state_file,
      [&](AdapterParts &adapter) {
        std::string error;
        // The callback returns nothing, so an exception is its way to report a refused seed.
        // Create passes it on and the region is unmapped during unwinding; a state file has
        // already been emptied by then and lacks the magic number, so Attach refuses it.
        if (!SeedZva(options, adapter.zva, &error)) throw std::runtime_error(error);
        InjectServerFaults(options, adapter.device);
      },
      device);
}

}  // namespace sim
