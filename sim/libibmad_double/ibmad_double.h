/*
 * Controls of the libibmad test double. The double is a shared library under libibmad's
 * own soname with the thirteen functions the InfiniBand transport binds; it keeps a journal
 * of every call and answers MADs from a script. Tests reach these controls by opening the
 * same soname that the product opens and looking the functions up by name.
 */
#ifndef BRENMOOR_SIM_LIBIBMAD_DOUBLE_IBMAD_DOUBLE_H
#define BRENMOOR_SIM_LIBIBMAD_DOUBLE_IBMAD_DOUBLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How the next MAD is answered. */
enum ibmad_double_answer_kind {
  IBMAD_DOUBLE_ANSWER = 0,            /* reply bytes (if any) copied over the payload, status 0 */
  IBMAD_DOUBLE_MAD_STATUS = 1,        /* answered with a non-zero MAD status: null result */
  IBMAD_DOUBLE_NO_ANSWER = 2,         /* no reply: null result, errno 110 */
  IBMAD_DOUBLE_ANSWER_WITH_STATUS = 3 /* reply bytes copied and the data pointer returned,
                                         with a non-zero MAD status reported */
};

/* One MAD as a responder sees it: the management class as it travels (without the
 * descriptor's version flag), method, attribute, modifier and the payload, which the
 * responder rewrites with its reply. */
struct ibmad_double_mad {
  int mgmt_class;
  int method;
  unsigned attr_id;
  unsigned attr_mod;
  uint8_t *payload;
  size_t payload_len;
};
/* Answers one MAD: returns an answer kind and sets `mad_status` for the kinds that carry
 * one. */
typedef int (*ibmad_double_responder)(void *context, const struct ibmad_double_mad *mad,
                                      int *mad_status);

/* One journalled call. Fields that a function does not have stay zero. */
struct ibmad_double_call {
  char function[32];
  int mgmt_class; /* as it would travel: SMPs 0x01 by LID, 0x81 by directed route */
  int method;
  unsigned attr_id;
  unsigned attr_mod;
  int timeout;          /* as passed */
  int timeout_in_force; /* as passed, or the port's time-out for 0 */
  uint64_t mkey;        /* SMPs: the port's M_Key; mad_rpc: the descriptor's key field */
  uint64_t value;       /* smp_mkey_set: the key; set_retries/set_timeout/open: the number */
  int dataoffs;
  int datasz;
  uint32_t oui;
  int lid; /* destination */
  uint32_t qp;
  uint32_t qkey;
  int has_rmpp_header;
  char text[64];        /* CA name of an open, port-id text of a resolution */
  uint8_t key_bytes[8]; /* payload bytes 0 to 7 as sent */
  size_t payload_len;
  uint8_t payload[256]; /* payload as sent (open: the management classes as ints) */
};

/* Forget the journal, the script, the ports and every option. */
void ibmad_double_reset(void);
/* Queue the answer of the next MAD; with an empty queue every MAD is answered with its own
 * payload and status 0. `reply` (may be null) replaces the first `reply_len` payload bytes. */
void ibmad_double_script(int kind, int mad_status, const uint8_t *reply, size_t reply_len);
/* MADs that find the script empty go to `responder` (null: answered with their own
 * payload). */
void ibmad_double_set_responder(ibmad_double_responder responder, void *context);
/* mad_rpc_open_port returns null; ib_resolve_portid_str_via returns -1. */
void ibmad_double_fail_open(int on);
void ibmad_double_fail_resolve(int on);
/* The Q_Key a resolution leaves in the destination (default 0). */
void ibmad_double_set_resolved_qkey(uint32_t qkey);
/* mad_rpc_rmpp reports the MAD status in the descriptor too (the real library does not). */
void ibmad_double_rmpp_sets_status(int on);
size_t ibmad_double_journal_size(void);
/* Copies entry `index`; 0, or -1 when there is no such entry. */
int ibmad_double_journal_entry(size_t index, struct ibmad_double_call *out);
/* Ports open at the moment. */
int ibmad_double_open_ports(void);

#ifdef __cplusplus
}
#endif

#endif
