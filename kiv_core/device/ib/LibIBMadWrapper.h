// The one place where the InfiniBand transport touches libibmad: loads the library at run
// time, binds thirteen of its functions by name and holds what every MAD of one device
// needs (the MAD port, the resolved destination, its M_Key and vendor-specific key). The
// MAD calls return libibmad's data pointer: non-null when the MAD was answered.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_LIBIBMADWRAPPER_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_LIBIBMADWRAPPER_H

#include <infiniband/mad.h>

#include <cstdint>
#include <memory>

#include "kiv_core/device/ib/MadBuffer.h"
#include "kiv_core/kiv_core_utils/load_shared_library/DynamicLinking.h"

class LibIBMadWrapper {
 public:
  // Loads the library and binds its functions; throws on failure, with the loader already
  // deleted.
  LibIBMadWrapper();
  // Frees the library and deletes the loader; the port is closed by its owner.
  virtual ~LibIBMadWrapper();
  LibIBMadWrapper(const LibIBMadWrapper &) = delete;
  LibIBMadWrapper &operator=(const LibIBMadWrapper &) = delete;

  void LoadLibIBMad();
  void InitializeFunctionsAddress();

  // Opens the MAD port; a refused open logs an Error line and throws std::bad_alloc.
  void RPCOpenPort(char *ca_name, int port, int *management_classes, int count);
  // Closes the open port; without one it does nothing, so a port is never closed twice.
  void RPCClosePort();
  void RPCSetRetries(int count);
  void RPCSetTimeout(int milliseconds);
  // The port's time-out for the MADs that follow.
  void SetMadTimeout(unsigned milliseconds);
  // Resolves the destination (type 0 LID, 1 directed route); throws std::runtime_error
  // when libibmad refuses it.
  void IBResolvePortIDStr(const char *port_id, int destination_type);
  // The M_Key, then the vendor-specific key, of the resolved destination's LID.
  void InitializeKeys();
  void SetMkey();

  // SubnGet without installing the M_Key first.
  uint8_t *SmpQuery(kiv_core::MadBuffer &buffer, unsigned attribute, unsigned modifier,
                    unsigned timeout);
  // SMPs that carry the current M_Key and report the MAD status.
  uint8_t *SmpQueryStatusVia(kiv_core::MadBuffer &buffer, unsigned attribute, unsigned modifier,
                             unsigned timeout, int *status);
  uint8_t *SmpSetStatusVia(kiv_core::MadBuffer &buffer, unsigned attribute, unsigned modifier,
                           unsigned timeout, int *status);
  uint8_t *SmpSetVia(kiv_core::MadBuffer &buffer, unsigned attribute, unsigned modifier,
                     unsigned timeout);
  // Vendor calls with the vendor-specific key big-endian in payload bytes 0 to 7.
  uint8_t *IBVendorCall(kiv_core::MadBuffer &buffer, ib_vendor_call_t *call);
  uint8_t *IBVendorCallStatusVia(kiv_core::MadBuffer &buffer, ib_vendor_call_t *call,
                                 int *status);
  // Class-0x0A Set of the 224-byte register-access payload, which receives the answer.
  uint8_t *ClassARegAccess(kiv_core::MadBuffer &buffer, unsigned timeout, unsigned attribute,
                           unsigned modifier, int *status);

  // A MAD status as a status code 0x400 to 0x406, with a Warning line.
  int TranslateMadStatus(int status);
  // A MAD status as a register-status code.
  int TranslateMadStatusToRegStatus(int status);

  uint64_t GetMKey() const { return m_ulMKey; }
  uint64_t GetVSKey() const { return m_ulVSKey; }
  const ib_portid_t &GetPortId() const { return m_oPortId; }

 private:
  // Fills the libibmad descriptor fields shared by the two MADs that the binding builds
  // itself and sets the general services queue pair of the destination.
  void PrepareOwnMad(ib_rpc_v1_t &rpc, unsigned management_class, unsigned method,
                     unsigned attribute, unsigned modifier, unsigned timeout);
  // Refuses (status 10, Warning) a MAD with status to a destination reached by directed
  // route.
  bool RefuseDirectedRoute(int *status);
  void InstallVSKey(kiv_core::MadBuffer &buffer);

  decltype(&::ib_vendor_call_via) m_pfIbVendorCallVia = nullptr;
  decltype(&::smp_query_status_via) m_pfSmpQueryStatusVia = nullptr;
  decltype(&::smp_set_via) m_pfSmpSetVia = nullptr;
  decltype(&::smp_set_status_via) m_pfSmpSetStatusVia = nullptr;
  decltype(&::mad_rpc_open_port) m_pfMadRpcOpenPort = nullptr;
  decltype(&::mad_rpc_close_port) m_pfMadRpcClosePort = nullptr;
  decltype(&::mad_rpc_set_retries) m_pfMadRpcSetRetries = nullptr;
  decltype(&::mad_rpc_set_timeout) m_pfMadRpcSetTimeout = nullptr;
  decltype(&::smp_query_via) m_pfSmpQueryVia = nullptr;
  decltype(&::ib_resolve_portid_str_via) m_pfIbResolvePortidStrVia = nullptr;
  decltype(&::mad_rpc) m_pfMadRpc = nullptr;
  decltype(&::mad_rpc_rmpp) m_pfMadRpcRmpp = nullptr;
  decltype(&::smp_mkey_set) m_pfSmpMkeySet = nullptr;

  std::unique_ptr<DynamicLinking> m_poDynamicLinking;
  ib_portid_t m_oPortId;
  struct ibmad_port *m_poPort = nullptr;
  uint64_t m_ulVSKey = 0;
  uint64_t m_ulMKey = 0;
};

#endif
