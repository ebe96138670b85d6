// Usage and help texts of the command line.
#include <limits.h>
#include <stdio.h>

#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "platform/platform.h"
#include "tool/zva_hart_mgmt.h"

namespace {

// Prints the usage and help texts as printf formats whose single argument is the program's name or
// path. A usage text answers a missing or unknown command or sub-command: print_usage picks the
// path to show and returns -1, which the dispatcher passes on as a failed run. Help was asked for,
// so it returns 0 and is put together from up to three sections that print_help selects by type.
// Nothing is kept between calls, and no device is opened. In each format %1$s takes the same first
// argument wherever it appears, so any literal percent sign added to a text must be doubled.
constexpr const char kPrimaryUsage[] =
    "Usage:\n"
    "    %1$s {help|version|hart_group|partition}\n"
    "\n"
    "Type \"%1$s help\" for detailed help\n";

// Shown when hart_group stands alone or is followed by an unknown word, in the latter case below
// the line naming that word. Apart from help, which run_command handles itself, the words in
// braces are the names in kHartGroupCommands, so the two must change together.
constexpr const char kHartGroupUsage[] =
    "Usage:\n"
    "    %1$s hart_group {help|info|query|create|destroy|apply}\n"
    "\n"
    "Type \"%1$s hart_group help\" for detailed help\n";

// Follows kPartitionCommands in the same way; partitions have no apply.
constexpr const char kPartitionUsage[] =
    "Usage:\n"
    "    %1$s partition {help|info|query|create|destroy}\n"
    "\n"
    "Type \"%1$s partition help\" for detailed help\n";

// The list of commands at the end stops after version because print_help prints the group and
// partition sections straight after it, and they continue the list.
constexpr const char kGeneralHelp[] =
    "\n"
    "\t %1$s (ZVA HART management) tool\n"
    "\t ======================================\n"
    "\n"
    "   ZVA HART management tool enables HART resource control\n"
    "   by the user before using Ductile SDK over ZVA.\n"
    "   The purpose is to optimize computation resources usage of the ZVA.\n"
    "\n"
    "   The tool must run with root privileges (aka use sudo).\n"
    "   Firstly, a user should run: sudo zun start\n"
    "   then, to get the device names: sudo zun status -v\n"
    "\n"
    "   The flags & arguments are:\n"
    "   --------------------------\n"
    "\n"
    "   -d / --zva_device\n"
    "\tThe device interface name (ZUN/PCI/RDMA/NET).\n"
    "\tE.g. vrn5_0 or dev/zun/wyr7301_pciconf0 or e2:00.0 or net-ens7f0np0.\n"
    "   -r / --range_harts\n"
    "\tThe HARTs range wanted for a HART group or a partition.\n"
    "\tE.g. \"2-15,16,31,100-120\".\n"
    "   -g / --id_group\n"
    "\tThe group ID number.\n"
    "\tNote that this number should be positive and less than the \n"
    "\tmax_num_zva_hart_group, which\n"
    "\tcould be provided to you from the \"hart_group info -d <device>\"\n"
    "\tcommand.\n"
    "   -n / --name_group\n"
    "\tThe group name is a 15 chars string.\n"
    "\tE.g. \"HG hello world1\".\n"
    "   -f / --file_groups\n"
    "\tThe full path or only the file's name if it is located in the same \n"
    "\tdirectory as the executable directory (where brenmoor is).\n"
    "   -p / --id_partition\n"
    "\tThe partition ID number.\n"
    "\tNote that this number should be positive and less or equal to the\n"
    "\tmax_num_zva_hart_partition, which could be provided to you from the\n"
    "\t\"partition info -d <device>\" command.\n"
    "   -v / --vhca_list\n"
    "\tThe VHCA IDs that will be associated with the partition.\n"
    "\tE.g. \"1-3,5\".\n"
    "   -m / --max_num_hart_group\n"
    "\tThe number of HART groups that should be reserved for a partition on\n"
    "\tits creation.\n"
    "\n"
    "   The commands are:\n"
    "   -----------------\n"
    "\n"
    "   %1$s version\n"
    "\n"
    "\tPrint the version info.\n"
    "\n";

// Also printed alone for type 1, so it has no heading of its own. The brackets mirror the flag
// counts in kHartGroupCommands: destroy takes exactly two flags, the device plus a name or an id,
// while query takes one or two.
constexpr const char kHartGroupHelp[] =
    "   %1$s hart_group info --zva_device <device>\n"
    "\n"
    "\tPrint the relevant ZVA resources for HART groups.\n"
    "\n"
    "   %1$s hart_group create --zva_device <device> --name_group <name> --range_harts <range>\n"
    "\n"
    "\tCreate a HART group on the device's partition provided, with the name specified.\n"
    "\tThe HARTs given by the range will be taken from the ZVA device's\n"
    "\tHART partition.\n"
    "\n"
    "   %1$s hart_group destroy --zva_device <device> <--name_group <name> | --id_group <id>>\n"
    "\n"
    "\tDestroy a HART group that exists on the device's partition,\n"
    "\tthat either has the name or the id provided.\n"
    "\n"
    "   %1$s hart_group query --zva_device <device> [--name_group <name> | --id_group <id>]\n"
    "\n"
    "\tQuery HART groups that reside on the device's partition provided.\n"
    "\tIf given one of the optional parameters (name or id), the command\n"
    "\twill query only the specific group, and print it out if it exists.\n"
    "\n"
    "   %1$s hart_group apply --zva_device <device> --file_groups <file>\n"
    "\n"
    "\tApply the HART groups provided in the file on the device's partition.\n"
    "\tThe command will remove all the previous HART groups defined on the\n"
    "\tHART partition that the ZVA device belongs to,\n"
    "\tand apply the ones from the file.\n"
    "\n";

// The syntax of create is split over two adjacent literals that join into one output line; the
// blank after the range keeps it apart from the next flag. All four of its flags are required.
constexpr const char kPartitionHelp[] =
    "   %1$s partition info --zva_device <device>\n"
    "\n"
    "\tPrint the relevant ZVA resources for HART partitions.\n"
    "\n"
    "   %1$s partition create --zva_device <device> --vhca_list <id_list> --range_harts <range> "
    "--max_num_hart_group <max_num>\n"
    "\n"
    "\tCreate a HART partition on the device's partition.\n"
    "\tAll the VHCAs provided in the vhca_list will belong to the new \n"
    "\tpartition and are able to control it. The HARTs given by the range\n"
    "\twill be taken from the ZVA device's HART partition.\n"
    "\tThe max_num_hart_group will specify the amount of HART\n"
    "\tgroups that will be reserved for creation under the new partition.\n"
    "\n"
    "   %1$s partition destroy --zva_device <device> --id_partition <id>\n"
    "\n"
    "\tDestroy a HART partition that exists on the device's partition.\n"
    "\n"
    "   %1$s partition query --zva_device <device> [--id_partition <id>]\n"
    "\n"
    "\tQuery HART partitions that reside on the device's partition provided.\n"
    "\tPrint out the partition if it exists.\n"
    "\n";

// The help texts name the program, not the path it was started by.
constexpr const char kProgramName[] = "brenmoor";

// Prints a usage text with the canonical path of the program file; a path that cannot be
// resolved is shown as given.
int print_usage(const char *format, const char *path) {
  // Declared at function level because shown may point into it until the printf.
  char resolved[PATH_MAX];
  // A null path comes from dispatch when argc is below 1, so there is no argv[0] to show.
  const char *shown = path ? path : kProgramName;
  // The buffer is used only if resolving succeeded; otherwise shown keeps the path as given.
  if (path && plat_realpath(path, resolved)) shown = resolved;
  // The path is passed as an argument, never as part of the format, so a percent sign in it is
  // printed as is. The temporary string lasts until the end of this statement, long enough for
  // printf.
  printf(format, printable_text(shown).c_str());
  // Makes the run end with status 255, even when the user typed just the program name.
  return -1;
}

}  // namespace

extern "C" int print_primary_usage(const char *path) { return print_usage(kPrimaryUsage, path); }

extern "C" int print_secondary_hart_group_usage(const char *path) {
  return print_usage(kHartGroupUsage, path);
}

extern "C" int print_secondary_partition_usage(const char *path) {
  return print_usage(kPartitionUsage, path);
}

// The path is accepted but ignored. Type 0 prints general, group and partition help in that order,
// while 1 or 2 prints just its own section; any other type prints nothing and still returns 0.
extern "C" int print_help(const char *, int type) {
  if (type == 0) printf(kGeneralHelp, kProgramName);
  if (type == 0 || type == 1) printf(kHartGroupHelp, kProgramName);
  if (type == 0 || type == 2) printf(kPartitionHelp, kProgramName);
  return 0;
}
