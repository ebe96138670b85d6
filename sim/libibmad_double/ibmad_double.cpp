// The libibmad test double: the thirteen functions with the prototypes of libibmad's own
// header, a journal of every call and MAD answers from a script. It decodes nothing of the
// product's; it records what it was handed.
#include "sim/libibmad_double/ibmad_double.h"

#include <infiniband/mad.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

// Each exported libibmad function writes a journal entry before it does its work, and those that
// carry a MAD then draw an answer from one process-wide State. smp, rpc_call and
// ib_vendor_call_via share that path: record() opens the entry, the arguments and outgoing payload
// are copied in, and answer() takes a scripted answer, asks the responder or echoes the payload.
// The payload has to be journalled before answer() runs, because the reply overwrites the same
// buffer. The ibmad_double_* controls fill and read that State and leave no journal entry. Port
// handles point into its fixed array, and nothing locks it.
struct ibmad_port {
  int state;  // 0 unused, 1 open, 2 closed
  int timeout;
  int retries;
  uint64_t mkey;
};

namespace {

// Closed slots are not handed out again, so this bounds the opens between two resets: the
// seventeenth returns null even if the earlier ports were closed.
constexpr int kPorts = 16;
constexpr size_t kJournalLimit = 4096;
// The value of ETIMEDOUT on Linux, reported when a MAD gets no answer.
constexpr int kTimedOut = 110;
constexpr int kSmiClass = 0x01;
constexpr int kDirectedSmiClass = 0x81;
constexpr int kSmpDataSize = 64;
// In both ranges header and data fill a 256-byte MAD: 24 + 232 and 40 + 216.
constexpr int kRange1DataOffset = 24, kRange1DataSize = 232;
constexpr int kRange2DataOffset = 40, kRange2DataSize = 216;

struct Answer {
  int kind;
  int mad_status;
  std::vector<uint8_t> reply;
};

// The ports have no initialiser of their own. They start as unused because the one instance is a
// static, whose storage is zeroed before construction.
struct State {
  ibmad_port ports[kPorts];
  std::vector<ibmad_double_call> journal;
  std::deque<Answer> script;
  bool fail_open = false;
  bool fail_resolve = false;
  bool rmpp_sets_status = false;
  uint32_t resolved_qkey = 0;
  ibmad_double_responder responder = nullptr;
  void *responder_context = nullptr;
};

State &state() {
  static State s;
  return s;
}

// The reference points into a vector and is good until the next record(), which may move the
// entries. Callers therefore finish filling the entry before anything else can be journalled. A
// full journal aborts the process, so a runaway loop ends with a message.
ibmad_double_call &record(const char *function) {
  State &s = state();
  if (s.journal.size() >= kJournalLimit) {
    fprintf(stderr, "ibmad double: journal full\n");
    abort();
  }
  s.journal.emplace_back();
  ibmad_double_call &call = s.journal.back();
  memset(&call, 0, sizeof call);
  snprintf(call.function, sizeof call.function, "%s", function);
  return call;
}

void record_text(ibmad_double_call &call, const char *text) {
  snprintf(call.text, sizeof call.text, "%s", text ? text : "");
}

// A time-out of 0 means the port's own setting; with no port either, 0 is journalled.
int timeout_in_force(unsigned timeout, const ibmad_port *port) {
  if (timeout) return static_cast<int>(timeout);
  return port ? port->timeout : 0;
}

void record_destination(ibmad_double_call &call, const ib_portid_t *portid) {
  if (!portid) return;
  call.lid = portid->lid;
  call.qp = portid->qp;
  call.qkey = portid->qkey;
}

// Keeps at most the 256 bytes the entry has room for, and payload_len tells how many were kept.
// With 300 bytes, 256 are stored, while the entry's datasz, where a caller sets it, still holds
// the full size. The first eight bytes are stored a second time as key_bytes.
void record_payload(ibmad_double_call &call, const void *data, int size) {
  if (!data || size <= 0) return;
  size_t length = static_cast<size_t>(size);
  if (length > sizeof call.payload) length = sizeof call.payload;
  memcpy(call.payload, data, length);
  call.payload_len = length;
  memcpy(call.key_bytes, data, length < 8 ? length : 8);
}

// Answers one MAD over `size` payload bytes at `data`: the data pointer when answered, null
// otherwise; `mad_status` gets the MAD status when one came back, `error` the error number
// of a failure (EIO for a MAD status, 110 for no answer), 0 on success. The script comes
// first, then the responder.
void *answer(const ibmad_double_call &call, void *data, int size, int *mad_status, int *error) {
  State &s = state();
  // With neither script nor responder this default stands: the payload goes back unchanged with
  // status 0.
  Answer next{IBMAD_DOUBLE_ANSWER, 0, {}};
  if (!s.script.empty()) {
    next = s.script.front();
    s.script.pop_front();
  } else if (s.responder) {
    // The mask drops the version flag above the class byte, so 0x10A reaches the responder as
    // 0x0A, while the journal keeps the word as the caller passed it.
    ibmad_double_mad mad{call.mgmt_class & 0xFF, call.method, call.attr_id, call.attr_mod,
                         static_cast<uint8_t *>(data),
                         data && size > 0 ? static_cast<size_t>(size) : 0};
    next.kind = s.responder(s.responder_context, &mad, &next.mad_status);
  }
  // A reply shorter than the payload leaves the tail of the request in place: 8 reply bytes over a
  // 64-byte SMP leave bytes 8 to 63 as sent. A longer one is cut to the payload size. Responder
  // answers skip this step, since the responder writes into the payload itself.
  if (data && size > 0 && !next.reply.empty()) {
    size_t length = next.reply.size() < static_cast<size_t>(size) ? next.reply.size()
                                                                  : static_cast<size_t>(size);
    memcpy(data, next.reply.data(), length);
  }
  *error = 0;
  switch (next.kind) {
    case IBMAD_DOUBLE_MAD_STATUS:
      *mad_status = next.mad_status;
      *error = EIO;
      return nullptr;
    case IBMAD_DOUBLE_NO_ANSWER:
      *error = kTimedOut;
      return nullptr;
    case IBMAD_DOUBLE_ANSWER_WITH_STATUS:
      *mad_status = next.mad_status;
      return data;
    // A plain answer, and a kind outside the enum, report status 0 whatever mad_status was
    // scripted.
    default:
      *mad_status = 0;
      return data;
  }
}

uint8_t *smp(const char *function, int method, void *data, ib_portid_t *portid, unsigned attrid,
             unsigned mod, unsigned timeout, int *rstatus, const ibmad_port *port) {
  ibmad_double_call &call = record(function);
  // The route decides the class: a positive LID gives 0x01, while LID 0 or a null destination
  // counts as directed route, 0x81.
  call.mgmt_class = portid && portid->lid > 0 ? kSmiClass : kDirectedSmiClass;
  call.method = method;
  call.attr_id = attrid;
  call.attr_mod = mod;
  call.timeout = static_cast<int>(timeout);
  call.timeout_in_force = timeout_in_force(timeout, port);
  // The SMP functions take no key argument, so the entry shows the key last stored on the port by
  // smp_mkey_set.
  call.mkey = port ? port->mkey : 0;
  call.dataoffs = IB_SMP_DATA_OFFS;
  call.datasz = kSmpDataSize;
  record_destination(call, portid);
  record_payload(call, data, kSmpDataSize);
  int status = 0;
  int error = 0;
  void *result = answer(call, data, kSmpDataSize, &status, &error);
  if (!result) errno = error;
  // With no answer the status is still 0, so a caller has to look at the null result and errno to
  // tell a time-out from success.
  if (rstatus) *rstatus = status;
  return static_cast<uint8_t *>(result);
}

// Shared by mad_rpc and mad_rpc_rmpp. The reply is first written over payload and then copied to
// rcvdata, so the request buffer does not survive the call. The status and error go back through
// pointers because the two callers report them differently.
void *rpc_call(const char *function, const ib_rpc_t *rpc, ib_portid_t *dport, void *payload,
               void *rcvdata, int has_rmpp_header, const ibmad_port *port, int *status,
               int *error) {
  ibmad_double_call &call = record(function);
  call.mgmt_class = rpc->mgtclass;
  call.method = rpc->method;
  call.attr_id = rpc->attr.id;
  call.attr_mod = rpc->attr.mod;
  call.timeout = rpc->timeout;
  call.timeout_in_force = timeout_in_force(static_cast<unsigned>(rpc->timeout), port);
  call.mkey = rpc->mkey;
  call.dataoffs = rpc->dataoffs;
  call.datasz = rpc->datasz;
  call.oui = rpc->oui;
  call.has_rmpp_header = has_rmpp_header;
  record_destination(call, dport);
  record_payload(call, payload, rpc->datasz);
  void *result = answer(call, payload, rpc->datasz, status, error);
  // memmove allows the two buffers to overlap. The copy is skipped when they are the same, as they
  // are for mad_rpc_rmpp, which passes its data pointer twice.
  if (result && rcvdata && rcvdata != payload && rpc->datasz > 0) {
    memmove(rcvdata, payload, static_cast<size_t>(rpc->datasz));
  }
  return result ? (rcvdata ? rcvdata : payload) : nullptr;
}

// Version-1 descriptors carry the error number back; for the others it is errno.
void report_error(ib_rpc_t *rpc, int error) {
  if (rpc->mgtclass & IB_MAD_RPC_VERSION1) {
    // The cast relies on the caller having passed the longer version-1 descriptor whenever it sets
    // the flag. Success stores 0 here, clearing an older error, whereas errno is left alone on
    // success.
    reinterpret_cast<ib_rpc_v1_t *>(rpc)->error = error;
  } else if (error) {
    errno = error;
  }
}

}  // namespace

extern "C" {

struct ibmad_port *mad_rpc_open_port(char *dev_name, int dev_port, int *mgmt_classes,
                                     int num_classes) {
  ibmad_double_call &call = record("mad_rpc_open_port");
  record_text(call, dev_name);
  call.value = static_cast<uint64_t>(dev_port);
  if (mgmt_classes && num_classes > 0) {
    record_payload(call, mgmt_classes, num_classes * static_cast<int>(sizeof(int)));
  }
  State &s = state();
  // Checked after journalling, so a refused open still shows up with its device name and classes.
  if (s.fail_open) return nullptr;
  for (ibmad_port &port : s.ports) {
    if (port.state == 0) {
      memset(&port, 0, sizeof port);
      port.state = 1;
      return &port;
    }
  }
  return nullptr;
}

void mad_rpc_close_port(struct ibmad_port *srcport) {
  record("mad_rpc_close_port");
  // Closing twice aborts the process, since the slot stays in state 2. A handle kept across a
  // reset aborts too, because its slot is back to 0.
  if (!srcport || srcport->state != 1) {
    fprintf(stderr, "ibmad double: closing a %s port\n", srcport ? "closed" : "null");
    abort();
  }
  srcport->state = 2;
}

void mad_rpc_set_retries(struct ibmad_port *port, int retries) {
  record("mad_rpc_set_retries").value = static_cast<uint64_t>(retries);
  if (port) port->retries = retries;
}

void mad_rpc_set_timeout(struct ibmad_port *port, int timeout) {
  record("mad_rpc_set_timeout").value = static_cast<uint64_t>(timeout);
  if (port) port->timeout = timeout;
}

void *mad_rpc(const struct ibmad_port *srcport, ib_rpc_t *rpc, ib_portid_t *dport, void *payload,
              void *rcvdata) {
  int status = 0;
  int error = 0;
  void *result = rpc_call("mad_rpc", rpc, dport, payload, rcvdata, 0, srcport, &status, &error);
  rpc->rstatus = static_cast<uint32_t>(status);
  report_error(rpc, error);
  return result;
}

void *mad_rpc_rmpp(const struct ibmad_port *srcport, ib_rpc_t *rpc, ib_portid_t *dport,
                   ib_rmpp_hdr_t *rmpp, void *data) {
  int status = 0;
  int error = 0;
  void *result =
      rpc_call("mad_rpc_rmpp", rpc, dport, data, data, rmpp != nullptr, srcport, &status, &error);
  // Without the option the descriptor's rstatus keeps what the caller put there, and a MAD status
  // shows up just as a null result with EIO.
  if (state().rmpp_sets_status) rpc->rstatus = static_cast<uint32_t>(status);
  report_error(rpc, error);
  return result;
}

uint8_t *smp_query_via(void *buf, ib_portid_t *id, unsigned attrid, unsigned mod, unsigned timeout,
                       const struct ibmad_port *srcport) {
  // Passes no place for the MAD status, so a caller of this variant learns of one through errno
  // alone.
  return smp("smp_query_via", IB_MAD_METHOD_GET, buf, id, attrid, mod, timeout, nullptr, srcport);
}

uint8_t *smp_set_via(void *buf, ib_portid_t *id, unsigned attrid, unsigned mod, unsigned timeout,
                     const struct ibmad_port *srcport) {
  return smp("smp_set_via", IB_MAD_METHOD_SET, buf, id, attrid, mod, timeout, nullptr, srcport);
}

uint8_t *smp_query_status_via(void *rcvbuf, ib_portid_t *portid, unsigned attrid, unsigned mod,
                              unsigned timeout, int *rstatus, const struct ibmad_port *srcport) {
  return smp("smp_query_status_via", IB_MAD_METHOD_GET, rcvbuf, portid, attrid, mod, timeout,
             rstatus, srcport);
}

uint8_t *smp_set_status_via(void *data, ib_portid_t *portid, unsigned attrid, unsigned mod,
                            unsigned timeout, int *rstatus, const struct ibmad_port *srcport) {
  return smp("smp_set_status_via", IB_MAD_METHOD_SET, data, portid, attrid, mod, timeout, rstatus,
             srcport);
}

#ifndef IBMAD_DOUBLE_WITHOUT_SMP_MKEY_SET
// The key stays on the port and appears in the entries of later SMPs sent through it. A build that
// defines the macro lacks the symbol, so a lookup by name fails there.
void smp_mkey_set(struct ibmad_port *srcport, uint64_t mkey) {
  record("smp_mkey_set").value = mkey;
  if (srcport) srcport->mkey = mkey;
}
#endif

uint8_t *ib_vendor_call_via(void *data, ib_portid_t *portid, ib_vendor_call_t *call,
                            struct ibmad_port *srcport) {
  ibmad_double_call &entry = record("ib_vendor_call_via");
  // The class range fixes how much of the caller's buffer is journalled and may be overwritten.
  // Class 0x0A is in range 1 and gets 232 bytes at offset 24, so data must be at least that long.
  const bool range1 = mad_is_vendor_range1(static_cast<int>(call->mgmt_class));
  const int size = range1 ? kRange1DataSize : kRange2DataSize;
  entry.mgmt_class = static_cast<int>(call->mgmt_class);
  entry.method = static_cast<int>(call->method);
  entry.attr_id = call->attrid;
  entry.attr_mod = call->mod;
  entry.timeout = static_cast<int>(call->timeout);
  entry.timeout_in_force = timeout_in_force(call->timeout, srcport);
  entry.dataoffs = range1 ? kRange1DataOffset : kRange2DataOffset;
  entry.datasz = size;
  entry.oui = call->oui;
  record_destination(entry, portid);
  record_payload(entry, data, size);
  int status = 0;
  int error = 0;
  void *result = answer(entry, data, size, &status, &error);
  if (!result) errno = error;
  return static_cast<uint8_t *>(result);
}

int ib_resolve_portid_str_via(ib_portid_t *portid, char *addr_str, enum MAD_DEST dest,
                              ib_portid_t *sm_id, const struct ibmad_port *srcport) {
  (void)sm_id;
  (void)srcport;
  ibmad_double_call &call = record("ib_resolve_portid_str_via");
  record_text(call, addr_str);
  call.value = static_cast<uint64_t>(dest);
  State &s = state();
  if (s.fail_resolve || !portid || !addr_str) return -1;
  memset(portid, 0, sizeof *portid);
  if (dest == IB_DEST_LID) {
    portid->lid = static_cast<int>(strtol(addr_str, nullptr, 0));
  } else if (dest == IB_DEST_DRPATH) {
    // Hops separated by commas; the first is the local port.
    const char *hop = addr_str;
    int count = 0;
    // The path "0,1,4" fills p[0] to p[2] and leaves count at 3; cnt becomes 2 because the leading
    // local port is not a hop. The bound keeps the writes inside p.
    while (*hop && count < IB_SUBNET_PATH_HOPS_MAX) {
      char *end = nullptr;
      portid->drpath.p[count++] = static_cast<uint8_t>(strtoul(hop, &end, 0));
      if (end == hop) return -1;
      hop = *end == ',' ? end + 1 : end;
      // A number has to be followed by a comma or the end of the text, so "0;1" is refused. By
      // then portid has been cleared and partly filled.
      if (*end && *end != ',') return -1;
    }
    portid->drpath.cnt = count - 1;
    // 0xffff is the permissive LID, which marks a path that is directed from end to end.
    portid->drpath.drslid = portid->drpath.drdlid = 0xffff;
  } else {
    return -1;
  }
  portid->qkey = s.resolved_qkey;
  call.lid = portid->lid;
  return 0;
}

// Handles from earlier opens must not be used afterwards: their slots count as unused, and the
// next open hands out the first one again.
void ibmad_double_reset(void) {
  State &s = state();
  memset(s.ports, 0, sizeof s.ports);
  s.journal.clear();
  s.script.clear();
  s.fail_open = false;
  s.fail_resolve = false;
  s.rmpp_sets_status = false;
  s.resolved_qkey = 0;
  s.responder = nullptr;
  s.responder_context = nullptr;
}

void ibmad_double_set_responder(ibmad_double_responder responder, void *context) {
  state().responder = responder;
  state().responder_context = context;
}

// The reply bytes are copied, so the caller may release its buffer at once. Answers are used up in
// the order they were queued, one for each MAD.
void ibmad_double_script(int kind, int mad_status, const uint8_t *reply, size_t reply_len) {
  Answer next{kind, mad_status, {}};
  if (reply && reply_len) next.reply.assign(reply, reply + reply_len);
  state().script.push_back(next);
}

void ibmad_double_fail_open(int on) { state().fail_open = on != 0; }

void ibmad_double_fail_resolve(int on) { state().fail_resolve = on != 0; }

void ibmad_double_set_resolved_qkey(uint32_t qkey) { state().resolved_qkey = qkey; }

void ibmad_double_rmpp_sets_status(int on) { state().rmpp_sets_status = on != 0; }

size_t ibmad_double_journal_size(void) { return state().journal.size(); }

int ibmad_double_journal_entry(size_t index, struct ibmad_double_call *out) {
  const State &s = state();
  if (!out || index >= s.journal.size()) return -1;
  *out = s.journal[index];
  return 0;
}

int ibmad_double_open_ports(void) {
  int open = 0;
  for (const ibmad_port &port : state().ports) open += port.state == 1;
  return open;
}

}  // extern "C"
