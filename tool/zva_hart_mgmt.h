/*
 * The command line of brenmoor: command, sub-command and flags, the usage, help and version
 * texts, and the dispatch to exactly one operation.
 *
 *   brenmoor {help|version|hart_group|partition}
 *   brenmoor hart_group {help|info|query|create|destroy|apply} [flags]
 *   brenmoor partition {help|info|query|create|destroy} [flags]
 *
 * Every message goes to standard output. A run ends with status 0 when parse_tool_args
 * returns 0 and its output was written, and with 255 otherwise (run_brenmoor).
 */
#ifndef BRENMOOR_TOOL_ZVA_HART_MGMT_H
#define BRENMOOR_TOOL_ZVA_HART_MGMT_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HART_TOOL_VERSION "0.0.1"

/* Flag bits of the set of flags a sub-command accepts. */
enum hart_tool_flag {
  HART_FLAG_DEVICE = 0x01,       /* -d / --zva_device */
  HART_FLAG_RANGE = 0x02,        /* -r / --range_harts */
  HART_FLAG_GROUP_ID = 0x04,     /* -g / --id_group */
  HART_FLAG_GROUP_NAME = 0x08,   /* -n / --name_group */
  HART_FLAG_GROUPS_FILE = 0x10,  /* -f / --file_groups */
  HART_FLAG_PARTITION_ID = 0x20, /* -p / --id_partition */
  HART_FLAG_VHCA_LIST = 0x40,    /* -v / --vhca_list */
  HART_FLAG_MAX_GROUPS = 0x80,   /* -m / --max_num_hart_group */
};

/* Runs one request. 0 on success, -1 on every outcome that ends with status 255. */
int parse_tool_args(int argc, char **argv);

/* Runs one request as the program does, its standard output watched: the exit status, 0
 * when the request succeeded and everything it printed was written, else 255 (a run whose
 * output could not be written says so on standard error). */
int run_brenmoor(int argc, char **argv);

/* Checks and stores the flags of the sub-command (allowed set chosen by the caller), adding
 * the number accepted to *count (0 on entry); between min and max flags must be given.
 * 0, or -1 after printing why. */
int parse_tool_flags(int argc, char **argv, const char *optstring, int *count, int min,
                     int max);

/* Usage texts, showing the canonical path of argv[0]; each returns -1. */
int print_primary_usage(const char *path);
int print_secondary_hart_group_usage(const char *path);
int print_secondary_partition_usage(const char *path);

/* Help: type 0 everything, 1 HART groups, 2 partitions. Returns 0. */
int print_help(const char *path, int type);

#ifdef __cplusplus
}
#endif

#endif
