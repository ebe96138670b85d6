/* The register-access method of an access-register operation: GET or SET. */
#ifndef BRENMOOR_PACKETS_REG_ACCESS_METHOD_H
#define BRENMOOR_PACKETS_REG_ACCESS_METHOD_H

#ifdef __cplusplus
extern "C" {
#endif

/* The register-access method; passed as a plain int. */
typedef enum eAccessMethod {
  REG_ACCESS_METHOD_GET = 1,
  REG_ACCESS_METHOD_SET = 2
} eAccessMethod;

#ifdef __cplusplus
}
#endif

#endif
