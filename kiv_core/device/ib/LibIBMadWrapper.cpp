/*
 * Drives libibmad through function pointers bound at run time. The constructor loads the library
 * and fills the pointers; the owner then opens the port, resolves the destination and loads the
 * keys, in that order, since each step uses what the one before left in m_poPort or m_oPortId.
 * SMPs take the M_Key from the port, whereas vendor MADs carry the vendor-specific key themselves.
 * Two of the MAD methods fill their own descriptor for mad_rpc, and the translators at the end
 * turn a MAD status into the program's codes.
 */
#include "kiv_core/device/ib/LibIBMadWrapper.h"

#include <endian.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "kiv_core/device/ib/MKey.h"
#include "kiv_core/device/ib/VSKey.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "kiv_core/kiv_core_utils/load_shared_library/FactoryDynamicLinking.h"
#include "packets/m_err_codes.h"

namespace {

constexpr char kSource[] = "kiv_core/device/ib/LibIBMadWrapper";
// Tried in this order; the first name that loads is used.
constexpr const char *kLibraryNames[] = {"libibmad.so.5", "libibmad.so.12"};

// What a MAD with status to a directed-route destination, or to a class outside both
// vendor ranges, reports without being sent.
constexpr int kStatusNotLidRouted = 10;
constexpr int kStatusBadVendorClass = 0x107;

// Payload placement in the MAD of the vendor ranges and of the class-0x0A register MAD.
constexpr int kRange1DataOffset = 24, kRange1DataSize = 232;
constexpr int kRange2DataOffset = 40, kRange2DataSize = 216;
constexpr unsigned kClassA = 0x0A;
// Each offset and size pair fills a whole 256-byte MAD: 24 + 232, 40 + 216 and 32 + 224.
constexpr int kClassADataOffset = 32, kClassADataSize = 224;
constexpr uint32_t kGeneralServicesQp = 1;

// Register statuses by MAD status; every other status gives 0x10C.
constexpr int kRegStatusByMadStatus[29] = {
    0, 0x103, 0x10C, 0x10C, 0x107, 0x10C, 0x10C, 0x10C, 0x10C, 0x10C,
    0x10C, 0x10C, 0x108, 0x10C, 0x10C, 0x10C, 0x10C, 0x10C, 0x10C, 0x10C,
    0x106, 0x10C, 0x10C, 0x10C, 0x10C, 0x10C, 0x10C, 0x10C, 0x109};

kiv_core::Logger &Log(const std::string &location) {
  return kiv_core::Logger::GetInstance(location);
}

// Looks `name` up in the loaded library as a required symbol, typed as `slot`.
template <typename Function>
void Bind(DynamicLinking &loader, const char *name, Function &slot) {
  // Function is deduced from the slot, whose type comes by decltype from libibmad's own header, so
  // no signature is written out by hand.
  slot = loader.GetFunction<Function>(name, false);
}

}  // namespace

LibIBMadWrapper::LibIBMadWrapper() {
  memset(&m_oPortId, 0, sizeof m_oPortId);
  try {
    LoadLibIBMad();
    InitializeFunctionsAddress();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the loader is dropped
    // here before the exception goes on.
    m_poDynamicLinking.reset();
    throw;
  }
}

// The port must be closed before this runs, because mad_rpc_close_port lives in the library that
// is unloaded here. Nothing may escape a destructor without ending the process, hence the
// catch-all and the second try around the logging itself.
LibIBMadWrapper::~LibIBMadWrapper() {
  if (!m_poDynamicLinking) return;
  try {
    m_poDynamicLinking->FreeDynamicLibrary();
  } catch (const std::exception &error) {
    try {
      Log(KIV_LOCATION(kSource)).Error(error.what());
    } catch (...) {
    }
  } catch (...) {
  }
}

void LibIBMadWrapper::LoadLibIBMad() {
  m_poDynamicLinking = FactoryDynamicLinking::GetInstance();
  for (const char *name : kLibraryNames) {
    try {
      // Zero means loaded. A non-zero result and an exception both lead to the next name, and only
      // when the list is used up does the throw below reach the constructor.
      if (m_poDynamicLinking->LoadDynamicLibrary(name) == 0) return;
    } catch (...) {
      // The loader has logged why; the next name is tried.
    }
  }
  throw std::runtime_error("Failed to Load LibIBMad shared object!");
}

void LibIBMadWrapper::InitializeFunctionsAddress() {
  DynamicLinking &loader = *m_poDynamicLinking;
  Bind(loader, "mad_rpc_open_port", m_pfMadRpcOpenPort);
  Bind(loader, "mad_rpc_close_port", m_pfMadRpcClosePort);
  Bind(loader, "mad_rpc_set_retries", m_pfMadRpcSetRetries);
  Bind(loader, "mad_rpc_set_timeout", m_pfMadRpcSetTimeout);
  Bind(loader, "mad_rpc", m_pfMadRpc);
  Bind(loader, "smp_query_via", m_pfSmpQueryVia);
  Bind(loader, "ib_resolve_portid_str_via", m_pfIbResolvePortidStrVia);
  Bind(loader, "ib_vendor_call_via", m_pfIbVendorCallVia);
  Bind(loader, "smp_query_status_via", m_pfSmpQueryStatusVia);
  Bind(loader, "smp_set_via", m_pfSmpSetVia);
  Bind(loader, "smp_set_status_via", m_pfSmpSetStatusVia);
  Bind(loader, "mad_rpc_rmpp", m_pfMadRpcRmpp);
  Bind(loader, "smp_mkey_set", m_pfSmpMkeySet);
}

// The other calls hand m_poPort to libibmad without testing it, so this has to succeed before any
// of them.
void LibIBMadWrapper::RPCOpenPort(char *ca_name, int port, int *management_classes, int count) {
  m_poPort = m_pfMadRpcOpenPort(ca_name, port, management_classes, count);
  if (!m_poPort) {
    Log(KIV_LOCATION(kSource)).Error("mad_rpc_open_port function failed, source port is null.");
    throw std::bad_alloc();
  }
}

void LibIBMadWrapper::RPCClosePort() {
  if (!m_poPort) return;
  m_pfMadRpcClosePort(m_poPort);
  m_poPort = nullptr;
}

void LibIBMadWrapper::RPCSetRetries(int count) {
  Log(KIV_LOCATION(kSource)).Info("Retries number: " + std::to_string(count));
  m_pfMadRpcSetRetries(m_poPort, count);
}

void LibIBMadWrapper::RPCSetTimeout(int milliseconds) {
  Log(KIV_LOCATION(kSource)).Info("TimeOut: " + std::to_string(milliseconds));
  m_pfMadRpcSetTimeout(m_poPort, milliseconds);
}

void LibIBMadWrapper::SetMadTimeout(unsigned milliseconds) {
  RPCSetTimeout(static_cast<int>(milliseconds));
}

void LibIBMadWrapper::IBResolvePortIDStr(const char *port_id, int destination_type) {
  // Fills m_oPortId, which the MADs that follow use as their destination. The type number is cast
  // straight to MAD_DEST, so it must match that enum's values.
  if (m_pfIbResolvePortidStrVia(&m_oPortId, const_cast<char *>(port_id),
                                static_cast<enum MAD_DEST>(destination_type), nullptr,
                                m_poPort) != 0) {
    throw std::runtime_error("ib_resolve_portid failed.");
  }
}

// Needs a resolved destination: before that the LID is still the 0 set by the constructor. If the
// second lookup throws, the new M_Key is already stored while the vendor-specific key keeps its
// old value.
void LibIBMadWrapper::InitializeKeys() {
  const uint32_t lid = static_cast<uint32_t>(m_oPortId.lid);
  MKey mkey;
  m_ulMKey = mkey.GetMKey(lid);
  VSKey vskey;
  m_ulVSKey = vskey.GetVSKey(lid);
}

// The key is a setting of the port, which libibmad copies into the SMPs it sends afterwards; that
// is why the methods below install it before they send.
void LibIBMadWrapper::SetMkey() { m_pfSmpMkeySet(m_poPort, m_ulMKey); }

// The port keeps a key once it is installed, so this query goes out without one only before the
// first SetMkey.
uint8_t *LibIBMadWrapper::SmpQuery(kiv_core::MadBuffer &buffer, unsigned attribute,
                                   unsigned modifier, unsigned timeout) {
  return m_pfSmpQueryVia(buffer.GetBuffer(), &m_oPortId, attribute, modifier, timeout, m_poPort);
}

uint8_t *LibIBMadWrapper::SmpQueryStatusVia(kiv_core::MadBuffer &buffer, unsigned attribute,
                                            unsigned modifier, unsigned timeout, int *status) {
  SetMkey();
  return m_pfSmpQueryStatusVia(buffer.GetBuffer(), &m_oPortId, attribute, modifier, timeout,
                               status, m_poPort);
}

uint8_t *LibIBMadWrapper::SmpSetStatusVia(kiv_core::MadBuffer &buffer, unsigned attribute,
                                          unsigned modifier, unsigned timeout, int *status) {
  SetMkey();
  return m_pfSmpSetStatusVia(buffer.GetBuffer(), &m_oPortId, attribute, modifier, timeout,
                             status, m_poPort);
}

uint8_t *LibIBMadWrapper::SmpSetVia(kiv_core::MadBuffer &buffer, unsigned attribute,
                                    unsigned modifier, unsigned timeout) {
  SetMkey();
  return m_pfSmpSetVia(buffer.GetBuffer(), &m_oPortId, attribute, modifier, timeout, m_poPort);
}

// SetKey copies raw memory, so the swap has to happen first: key 0x0102030405060708 then leaves as
// bytes 01, 02 and so on to 08. Whatever the caller had in payload bytes 0 to 7 is overwritten.
void LibIBMadWrapper::InstallVSKey(kiv_core::MadBuffer &buffer) {
  // The key travels big-endian whatever the host's byte order.
  buffer.SetKey(htobe64(m_ulVSKey));
}

uint8_t *LibIBMadWrapper::IBVendorCall(kiv_core::MadBuffer &buffer, ib_vendor_call_t *call) {
  InstallVSKey(buffer);
  return m_pfIbVendorCallVia(buffer.GetBuffer(), &m_oPortId, call, m_poPort);
}

// Tells the two kinds of destination apart by the LID alone. On true the caller must return null
// at once; the status then comes from here, not from a MAD.
bool LibIBMadWrapper::RefuseDirectedRoute(int *status) {
  if (m_oPortId.lid > 0) return false;
  Log(KIV_LOCATION(kSource)).Warning("Only lid routed is supported for this MAD");
  if (status) *status = kStatusNotLidRouted;
  return true;
}

void LibIBMadWrapper::PrepareOwnMad(ib_rpc_v1_t &rpc, unsigned management_class,
                                    unsigned method, unsigned attribute, unsigned modifier,
                                    unsigned timeout) {
  memset(&rpc, 0, sizeof rpc);
  // The version-1 flag makes libibmad report its error number in the descriptor.
  rpc.mgtclass = static_cast<int>(management_class + IB_MAD_RPC_VERSION1);
  rpc.method = static_cast<int>(method);
  rpc.attr.id = attribute;
  rpc.attr.mod = modifier;
  rpc.timeout = static_cast<int>(timeout);
  // General services MADs go to queue pair 1 with its well-known Q_Key.
  m_oPortId.qp = kGeneralServicesQp;
  // A Q_Key already present is kept. Both settings stay in the shared destination after this MAD.
  if (m_oPortId.qkey == 0) m_oPortId.qkey = IB_DEFAULT_QP1_QKEY;
}

uint8_t *LibIBMadWrapper::IBVendorCallStatusVia(kiv_core::MadBuffer &buffer,
                                                ib_vendor_call_t *call, int *status) {
  if (RefuseDirectedRoute(status)) return nullptr;
  const int management_class = static_cast<int>(call->mgmt_class);
  const bool range1 = mad_is_vendor_range1(management_class);
  const bool range2 = mad_is_vendor_range2(management_class);
  // Checked before the key is installed, so a refused call leaves the buffer untouched.
  if (!range1 && !range2) {
    if (status) *status = kStatusBadVendorClass;
    return nullptr;
  }
  InstallVSKey(buffer);
  // mad_rpc is declared for the plain ib_rpc_t; the flag that PrepareOwnMad adds to the class
  // tells it that the version-1 layout with its extra error field lies behind the pointer.
  ib_rpc_v1_t rpc;
  PrepareOwnMad(rpc, call->mgmt_class, call->method, call->attrid, call->mod, call->timeout);
  // Class 0x0A, for example, falls in range 1 (0x09 to 0x0F): its payload starts at byte 24, and
  // after the 8 key bytes 224 of the 232 remain for data. Only range 2 MADs carry an OUI.
  if (range1) {
    rpc.dataoffs = kRange1DataOffset;
    rpc.datasz = kRange1DataSize;
  } else {
    rpc.dataoffs = kRange2DataOffset;
    rpc.datasz = kRange2DataSize;
    rpc.oui = call->oui;
  }
  // Without an RMPP header, mad_rpc sends the same MAD as mad_rpc_rmpp; unlike the latter
  // (in the libibmad releases at hand) it reports the MAD status of an answer that carries
  // one, which is how a device refuses a register on this road.
  void *result = m_pfMadRpc(m_poPort, reinterpret_cast<ib_rpc_t *>(&rpc), &m_oPortId,
                            buffer.GetBuffer(), buffer.GetBuffer());
  // Copied back so that callers can read errno as they would after a call without the version-1
  // flag.
  errno = rpc.error;
  if (status) *status = static_cast<int>(rpc.rstatus);
  return static_cast<uint8_t *>(result);
}

uint8_t *LibIBMadWrapper::ClassARegAccess(kiv_core::MadBuffer &buffer, unsigned timeout,
                                          unsigned attribute, unsigned modifier, int *status) {
  if (RefuseDirectedRoute(status)) return nullptr;
  ib_rpc_v1_t rpc;
  PrepareOwnMad(rpc, kClassA, IB_MAD_METHOD_SET, attribute, modifier, timeout);
  rpc.dataoffs = kClassADataOffset;
  rpc.datasz = kClassADataSize;
  // The vendor-specific key goes in the descriptor, in host order, and lands in header bytes 24 to
  // 31, just before the payload. InstallVSKey is therefore not used, and all 224 payload bytes
  // belong to the caller.
  rpc.mkey = m_ulVSKey;
  void *result = m_pfMadRpc(m_poPort, reinterpret_cast<ib_rpc_t *>(&rpc), &m_oPortId,
                            buffer.GetBuffer(), buffer.GetBuffer());
  errno = rpc.error;
  if (status) *status = static_cast<int>(rpc.rstatus);
  return static_cast<uint8_t *>(result);
}

int LibIBMadWrapper::TranslateMadStatus(int status) {
  // Bits 2 to 4 hold the code for an invalid field: status 0x0C gives 3, and 0x1C gives 7.
  const unsigned code = (static_cast<unsigned>(status) >> 2) & 0x7;
  struct Outcome {
    int result;
    const char *text;
  };
  Outcome outcome{ME_MAD_GENERAL_ERR, "Mad Status: MAD_GENERAL_ERR"};
  if (code == 1) {
    outcome = {ME_MAD_BAD_VER, "Mad Status: MAD_BAD_VER"};
  } else if (code == 2) {
    outcome = {ME_MAD_METHOD_NOT_SUPP, "Mad Status: MAD_METHOD_NOT_SUPP"};
  } else if (code == 3) {
    outcome = {ME_MAD_METHOD_ATTR_COMB_NOT_SUPP, "Mad Status: MAD_METHOD_ATTR_COMB_NOT_SUPP"};
  } else if (code == 7) {
    // The busy and redirect bits are looked at only when no known code matched, so status 0x05 is
    // reported as a bad version (code 1), not as busy. Status 0 matches nothing and gives the
    // general error, so call this for failures only.
    outcome = {ME_MAD_BAD_DATA, "Mad Status: MAD_BAD_DATA"};
  } else if (status & 0x1) {
    outcome = {ME_MAD_BUSY, "Mad Status: MAD_BAD_BUSY"};
  } else if (status & 0x2) {
    outcome = {ME_MAD_REDIRECT, "Mad Status: ME_MAD_REDIRECT"};
  }
  Log(KIV_LOCATION(kSource)).Warning(outcome.text);
  return outcome.result;
}

int LibIBMadWrapper::TranslateMadStatusToRegStatus(int status) {
  // A negative status becomes a huge unsigned index and so falls to 0x10C like other values past
  // the table. Within it, 12 gives 0x108 and 28, the last entry, 0x109.
  const unsigned index = static_cast<unsigned>(status);
  if (index >= sizeof kRegStatusByMadStatus / sizeof kRegStatusByMadStatus[0]) return 0x10C;
  return kRegStatusByMadStatus[index];
}
