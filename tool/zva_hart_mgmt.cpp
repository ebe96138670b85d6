// Command-line dispatch and flag parsing.
#include "tool/zva_hart_mgmt.h"

#include <errno.h>
#include <getopt.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "platform/platform.h"
#include "tool/group_file.h"
#include "tool/group_logic.h"
#include "tool/group_name.h"
#include "tool/partition_logic.h"
#include "tool/standard_output.h"
#include "tool/stop_request.h"
#include "tool/utility_functions.h"

namespace {

// The flags of one run, filled by parse_tool_flags.
struct ToolParams {
  int allowed_flags;
  // Whether -n names a group to be written to the device (create) rather than one to be
  // looked up: only a written name must be printable UTF-8.
  bool name_is_written;
  const char *device;
  const char *name;
  uint16_t group_id;
  uint16_t partition_id;
  uint16_t max_num_hart_group;
  FILE *groups_file;
};

ToolParams params;

const struct option long_options[] = {
    {"zva_device", required_argument, nullptr, 'd'},
    {"range_harts", required_argument, nullptr, 'r'},
    {"id_group", required_argument, nullptr, 'g'},
    {"name_group", required_argument, nullptr, 'n'},
    {"file_groups", required_argument, nullptr, 'f'},
    {"id_partition", required_argument, nullptr, 'p'},
    {"vhca_list", required_argument, nullptr, 'v'},
    {"max_num_hart_group", required_argument, nullptr, 'm'},
    {nullptr, 0, nullptr, 0},
};

// Longest argument accepted, in characters.
constexpr size_t kMaxArgumentChars = 1023;
// Longest option string of a sub-command: the eight flag letters, each with its ':'.
constexpr size_t kMaxOptstringChars = 16;
// Largest id or count a 16-bit field can carry; as an id it means "all".
constexpr long kMaxId = 0xFFFF;

struct FlagInfo {
  char letter;
  int bit;
  const char *long_name;
};

constexpr FlagInfo kFlags[] = {
    {'d', HART_FLAG_DEVICE, "zva_device"},
    {'r', HART_FLAG_RANGE, "range_harts"},
    {'g', HART_FLAG_GROUP_ID, "id_group"},
    {'n', HART_FLAG_GROUP_NAME, "name_group"},
    {'f', HART_FLAG_GROUPS_FILE, "file_groups"},
    {'p', HART_FLAG_PARTITION_ID, "id_partition"},
    {'v', HART_FLAG_VHCA_LIST, "vhca_list"},
    {'m', HART_FLAG_MAX_GROUPS, "max_num_hart_group"},
};

const FlagInfo *flag_of(int letter) {
  for (const FlagInfo &flag : kFlags) {
    if (flag.letter == letter) return &flag;
  }
  return nullptr;
}

// The messages of one numeric flag.
struct NumberMessages {
  const char *not_integer;
  const char *not_positive;
  const char *too_large;
};

constexpr NumberMessages kGroupIdMessages = {
    "Group id \"%s\" is invalid, must be an integer\n",
    "Group ID must be a POSITIVE integer, group ID given: %s\n",
    "Group ID must be at most 65535, group ID given: %s\n",
};
constexpr NumberMessages kPartitionIdMessages = {
    "Partition id \"%s\" is invalid, must be an integer\n",
    "Partition ID must be a POSITIVE integer, Partition ID given: %s\n",
    "Partition ID must be at most 65535, Partition ID given: %s\n",
};
constexpr NumberMessages kMaxGroupsMessages = {
    "Maximum number of HART groups in partition \"%s\" is invalid, must be an integer\n",
    "Maximum number of HART group in partition must be a POSITIVE integer, number given: %s\n",
    "Maximum number of HART group in partition must be at most 65535, number given: %s\n",
};

// A decimal number of 0 to 65535. Any '-' in the text is refused as not positive ("-3"
// as well as "3-4"); other text that is not a whole number as not an integer. Values that
// do not fit are refused rather than cut to their low 16 bits, so that 65537 cannot stand
// for 1. An empty text is 0.
int parse_id(const char *text, const NumberMessages &messages, uint16_t *out) {
  if (string_contains_dash(text)) {
    printf(messages.not_positive, printable_text(text).c_str());
    return -1;
  }
  char *end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (*end != '\0') {
    printf(messages.not_integer, printable_text(text).c_str());
    return -1;
  }
  if (errno == ERANGE || value > kMaxId) {
    printf(messages.too_large, printable_text(text).c_str());
    return -1;
  }
  *out = static_cast<uint16_t>(value);
  return 0;
}

// The group file must be a regular file of at most 1 MiB: anything else (a directory, a
// device, a pipe that would block) is refused before it is opened, and the line after the
// refusal says why.
int refuse_groups_file(const char *path, const char *reason) {
  printf("Can't open groups configuration file \"%s\"\n", printable_text(path).c_str());
  printf("%s\n", reason);
  return -1;
}

int open_groups_file(const char *path) {
  struct stat st;
  if (plat_stat(path, &st) != 0) return refuse_groups_file(path, strerror(errno));
  if (!S_ISREG(st.st_mode)) return refuse_groups_file(path, "It is not a regular file.");
  if (st.st_size > HART_GROUP_FILE_MAX_BYTES)
    return refuse_groups_file(path, "It is larger than 1 MiB (1048576 bytes), the most a "
                                    "group file may hold.");
  FILE *file = plat_fopen(path, "r");
  if (!file) return refuse_groups_file(path, strerror(errno));
  params.groups_file = file;
  return 0;
}

int parse_range(char *text, uint32_t *mask, int words) {
  if (validate_range_str_given(text) != 0) return -1;
  return parse_member_mask(text, mask, words);
}

int handle_flag(int letter, char *argument) {
  switch (letter) {
    case 'd':
      params.device = argument;
      return 0;
    case 'n':
      if (argument[0] == '\0') {
        puts("Group name cannot be an empty string");
        return -1;
      }
      // A name looked up is compared byte for byte with the names the device holds, which
      // another client may have written in any bytes; it is printed escaped.
      if (params.name_is_written &&
          hg_name_refuse_control_chars(argument, static_cast<int>(strlen(argument))) != 0)
        return -1;
      params.name = argument;
      return 0;
    case 'f':
      return open_groups_file(argument);
    case 'g':
      return parse_id(argument, kGroupIdMessages, &params.group_id);
    case 'p':
      return parse_id(argument, kPartitionIdMessages, &params.partition_id);
    case 'm':
      return parse_id(argument, kMaxGroupsMessages, &params.max_num_hart_group);
    case 'r':
      return parse_range(argument, given_member_mask, HART_MASK_WORDS);
    case 'v':
      return parse_range(argument, given_vhca_bit_mask, VHCA_MASK_WORDS);
    default:
      return -1;
  }
}

enum class Needs { kNothing,
                   kDevice };

// One sub-command: its flags, the capability lines it prints and what it runs.
struct SubCommand {
  const char *name;
  const char *optstring;
  int allowed_flags;
  int min_flags;
  int max_flags;
  Needs needs;
  int capability_mode;
  int (*run)(int flag_count);
  // Whether its -n names a group it writes to the device.
  bool writes_name = false;
};

int run_group_create(int) {
  return hart_group_create(params.device, params.name);
}
int run_group_destroy(int) {
  return hart_group_destroy(params.device, params.group_id, params.name, 1);
}
int run_group_query(int flag_count) {
  if (flag_count == 1) return hart_group_query(params.device, HART_GROUP_ID_ALL, nullptr);
  return hart_group_query(params.device, params.group_id, params.name);
}
int run_group_apply(int) {
  return hart_group_apply(params.device, params.groups_file);
}
int run_partition_create(int) {
  return partition_create(params.device, params.max_num_hart_group);
}
int run_partition_destroy(int) {
  return partition_destroy(params.device, params.partition_id);
}
int run_partition_query(int flag_count) {
  if (flag_count == 1) return partition_query(params.device, HART_PARTITION_ID_ALL);
  return partition_query(params.device, params.partition_id);
}

constexpr SubCommand kHartGroupCommands[] = {
    {"create", "d:n:r:", HART_FLAG_DEVICE | HART_FLAG_GROUP_NAME | HART_FLAG_RANGE, 3, 3,
     Needs::kNothing, 0, run_group_create, true},
    {"destroy", "d:n:g:", HART_FLAG_DEVICE | HART_FLAG_GROUP_NAME | HART_FLAG_GROUP_ID, 2, 2,
     Needs::kDevice, 0, run_group_destroy},
    {"query", "d:n:g:", HART_FLAG_DEVICE | HART_FLAG_GROUP_NAME | HART_FLAG_GROUP_ID, 1, 2,
     Needs::kDevice, 0, run_group_query},
    {"apply", "d:f:", HART_FLAG_DEVICE | HART_FLAG_GROUPS_FILE, 2, 2, Needs::kNothing, 0,
     run_group_apply},
    {"info", "d:", HART_FLAG_DEVICE, 1, 1, Needs::kNothing, 2, nullptr},
};

constexpr SubCommand kPartitionCommands[] = {
    {"create", "d:v:r:m:",
     HART_FLAG_DEVICE | HART_FLAG_VHCA_LIST | HART_FLAG_RANGE | HART_FLAG_MAX_GROUPS, 4, 4,
     Needs::kNothing, 0, run_partition_create},
    {"destroy", "d:p:", HART_FLAG_DEVICE | HART_FLAG_PARTITION_ID, 2, 2, Needs::kNothing, 0,
     run_partition_destroy},
    {"query", "d:p:", HART_FLAG_DEVICE | HART_FLAG_PARTITION_ID, 1, 2, Needs::kDevice, 0,
     run_partition_query},
    {"info", "d:", HART_FLAG_DEVICE, 1, 1, Needs::kNothing, 3, nullptr},
};

int run_sub_command(const SubCommand &command, int argc, char **argv) {
  params.allowed_flags = command.allowed_flags;
  params.name_is_written = command.writes_name;
  int count = 0;
  if (parse_tool_flags(argc, argv, command.optstring, &count, command.min_flags,
                       command.max_flags) != 0)
    return -1;
  if (command.needs == Needs::kDevice && !params.device) {
    puts("ZVA device wasn't provided with -d, terminating tool.");
    return -1;
  }
  if (extract_nic_cap_ext_reg(params.device, command.capability_mode) != 0) return -1;
  if (!command.run) return 0;
  return command.run(count) == 0 ? 0 : -1;
}

// A command with sub-commands: argv[2] chosen from the table, or a usage text.
template <size_t N>
int run_command(const SubCommand (&commands)[N], const char *command_name, int help_type,
                int (*usage)(const char *), int argc, char **argv) {
  if (argc == 2) return usage(argv[0]);
  const char *sub_command = argv[2];
  for (const SubCommand &command : commands) {
    if (strcmp(sub_command, command.name) == 0) return run_sub_command(command, argc, argv);
  }
  if (strcmp(sub_command, "help") == 0) return print_help(argv[0], help_type);
  printf("Invalid %s command name: %s.\n", command_name, printable_text(sub_command).c_str());
  return usage(argv[0]);
}

int dispatch(int argc, char **argv) {
  if (argc <= 1) return print_primary_usage(argc == 1 ? argv[0] : nullptr);
  const char *command = argv[1];
  if (strcmp(command, "hart_group") == 0)
    return run_command(kHartGroupCommands, "hart_group", 1, print_secondary_hart_group_usage,
                       argc, argv);
  if (strcmp(command, "partition") == 0)
    return run_command(kPartitionCommands, "partition", 2, print_secondary_partition_usage, argc,
                       argv);
  if (strcmp(command, "version") == 0) {
    puts(HART_TOOL_VERSION);
    return 0;
  }
  if (strcmp(command, "help") == 0) return print_help(argv[0], 0);
  return print_primary_usage(argv[0]);
}

}  // namespace

extern "C" int parse_tool_flags(int argc, char **argv, const char *optstring, int *count,
                                int min, int max) {
  // A leading '-' has every word that is not an option returned in place (as letter 1) to
  // be passed over, whatever order getopt_long would otherwise keep: with POSIXLY_CORRECT
  // set it would stop at the command word itself.
  char in_order[kMaxOptstringChars + 2] = "-";
  if (strlen(optstring) > kMaxOptstringChars) return -1;
  strcat(in_order, optstring);
  optind = 0;  // a fresh scan of this argument vector
  int index = 0;
  int letter;
  while ((letter = getopt_long(argc, argv, in_order, long_options, &index)) != -1) {
    if (letter == 1) continue;  // the command, the sub-command or another plain word
    if (optarg && strlen(optarg) > kMaxArgumentChars) {
      puts("One of the arguments exceeds 1023 chars allowed");
      return -1;
    }
    const FlagInfo *flag = flag_of(letter);
    if (!flag) return -1;  // getopt_long has reported the error itself
    if (!(params.allowed_flags & flag->bit)) {
      printf("Current command doesn't support %s option, or flag was already given\n",
             flag->long_name);
      return -1;
    }
    if (handle_flag(letter, optarg) != 0) return -1;
    *count += 1;
    params.allowed_flags &= ~flag->bit;
  }
  if (*count < min || *count > max) {
    printf("Wrong number of flags given. Each flag should be accompanied by an argument. "
           "Expected %d <= flags number <= %d\n",
           min, max);
    return -1;
  }
  if (argc > 2 * *count + 3) {
    printf("Wrong command given. Expected MAX %d arguments, but got %d\n", 2 * *count + 3, argc);
    return -1;
  }
  return 0;
}

extern "C" int parse_tool_args(int argc, char **argv) {
  params = ToolParams{};
  int result = dispatch(argc, argv);
  // The group file is closed whatever became of the request.
  if (params.groups_file) {
    fclose(params.groups_file);
    params.groups_file = nullptr;
  }
  return result;
}

// A stop ends the run as soon as the library lets it (never inside a command that holds
// the device's semaphore), with what the run printed written out first.
extern "C" int run_brenmoor(int argc, char **argv) {
  watch_standard_output();
  take_stop_signals();
  const int result = parse_tool_args(argc, argv);
  const int written = flush_standard_output();
  // Without its output the run fails; whether the command did what it was asked is said
  // all the same (a group it created is there).
  if (written != 0)
    fputs(result == 0 ? "-I- The command itself succeeded: only its output was lost\n"
                      : "-E- The command itself failed as well, with status 255\n",
          stderr);
  give_back_stop_signals();
  end_watch_of_standard_output();
  return result == 0 && written == 0 ? 0 : 255;
}
