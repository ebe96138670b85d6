// The help texts of the tool, line by line, byte for byte.
#ifndef BRENMOOR_TESTS_TOOL_HELP_TEXTS_H
#define BRENMOOR_TESTS_TOOL_HELP_TEXTS_H

#include <initializer_list>
#include <string>

namespace tool_test {

// Ends each entry with a newline and joins them, so an entry is one printed line and an empty
// entry a blank one: {"", "a"} gives "\na\n". The last entry gets its newline too. The three help
// texts below are built with it when the program starts, and a test can compare them with the
// tool's output as whole strings.
inline std::string Lines(std::initializer_list<const char *> lines) {
  std::string text;
  // The conversion to std::string is needed because two character pointers cannot be added.
  for (const char *line : lines) text += std::string(line) + "\n";
  return text;
}

// The only one of the three texts that opens with a blank line. Tabs, the three-space indents and
// the space at the end of some lines, as after "less than the", are part of the expected text; an
// editor that strips trailing blanks inside the literals would break the comparison. Being inline,
// the constant can sit in a header that several test files include and still be a single object.
inline const std::string kGeneralHelp = Lines({
    "",
    "\t brenmoor (ZVA HART management) tool",
    "\t ======================================",
    "",
    "   ZVA HART management tool enables HART resource control",
    "   by the user before using Ductile SDK over ZVA.",
    "   The purpose is to optimize computation resources usage of the ZVA.",
    "",
    "   The tool must run with root privileges (aka use sudo).",
    "   Firstly, a user should run: sudo zun start",
    "   then, to get the device names: sudo zun status -v",
    "",
    "   The flags & arguments are:",
    "   --------------------------",
    "",
    "   -d / --zva_device",
    "\tThe device interface name (ZUN/PCI/RDMA/NET).",
    "\tE.g. vrn5_0 or dev/zun/wyr7301_pciconf0 or e2:00.0 or net-ens7f0np0.",
    "   -r / --range_harts",
    "\tThe HARTs range wanted for a HART group or a partition.",
    "\tE.g. \"2-15,16,31,100-120\".",
    "   -g / --id_group",
    "\tThe group ID number.",
    "\tNote that this number should be positive and less than the ",
    "\tmax_num_zva_hart_group, which",
    "\tcould be provided to you from the \"hart_group info -d <device>\"",
    "\tcommand.",
    "   -n / --name_group",
    "\tThe group name is a 15 chars string.",
    "\tE.g. \"HG hello world1\".",
    "   -f / --file_groups",
    "\tThe full path or only the file's name if it is located in the same ",
    "\tdirectory as the executable directory (where brenmoor is).",
    "   -p / --id_partition",
    "\tThe partition ID number.",
    "\tNote that this number should be positive and less or equal to the",
    "\tmax_num_zva_hart_partition, which could be provided to you from the",
    "\t\"partition info -d <device>\" command.",
    "   -v / --vhca_list",
    "\tThe VHCA IDs that will be associated with the partition.",
    "\tE.g. \"1-3,5\".",
    "   -m / --max_num_hart_group",
    "\tThe number of HART groups that should be reserved for a partition on",
    "\tits creation.",
    "",
    "   The commands are:",
    "   -----------------",
    "",
    "   brenmoor version",
    "",
    "\tPrint the version info.",
    "",
});

// Starts directly with a usage line and ends with a blank one, as the partition text does, so
// texts printed one after the other stay separated by exactly one blank line. Each usage line is
// followed by a blank line and its description, indented by a tab.
inline const std::string kGroupHelp = Lines({
    "   brenmoor hart_group info --zva_device <device>",
    "",
    "\tPrint the relevant ZVA resources for HART groups.",
    "",
    "   brenmoor hart_group create --zva_device <device> --name_group <name> --range_harts <range>",
    "",
    "\tCreate a HART group on the device's partition provided, with the name specified.",
    "\tThe HARTs given by the range will be taken from the ZVA device's",
    "\tHART partition.",
    "",
    "   brenmoor hart_group destroy --zva_device <device> <--name_group <name> | --id_group <id>>",
    "",
    "\tDestroy a HART group that exists on the device's partition,",
    "\tthat either has the name or the id provided.",
    "",
    "   brenmoor hart_group query --zva_device <device> [--name_group <name> | --id_group <id>]",
    "",
    "\tQuery HART groups that reside on the device's partition provided.",
    "\tIf given one of the optional parameters (name or id), the command",
    "\twill query only the specific group, and print it out if it exists.",
    "",
    "   brenmoor hart_group apply --zva_device <device> --file_groups <file>",
    "",
    "\tApply the HART groups provided in the file on the device's partition.",
    "\tThe command will remove all the previous HART groups defined on the",
    "\tHART partition that the ZVA device belongs to,",
    "\tand apply the ones from the file.",
    "",
});

// The usage line of the create command is written as two adjacent literals, which the language
// joins into one entry. A comma between them would make two entries and put a line break before
// "<range>". Every other entry here is a single literal, so the commas mark where the printed
// lines end.
inline const std::string kPartitionHelp = Lines({
    "   brenmoor partition info --zva_device <device>",
    "",
    "\tPrint the relevant ZVA resources for HART partitions.",
    "",
    "   brenmoor partition create --zva_device <device> --vhca_list <id_list> --range_harts "
    "<range> --max_num_hart_group <max_num>",
    "",
    "\tCreate a HART partition on the device's partition.",
    "\tAll the VHCAs provided in the vhca_list will belong to the new ",
    "\tpartition and are able to control it. The HARTs given by the range",
    "\twill be taken from the ZVA device's HART partition.",
    "\tThe max_num_hart_group will specify the amount of HART",
    "\tgroups that will be reserved for creation under the new partition.",
    "",
    "   brenmoor partition destroy --zva_device <device> --id_partition <id>",
    "",
    "\tDestroy a HART partition that exists on the device's partition.",
    "",
    "   brenmoor partition query --zva_device <device> [--id_partition <id>]",
    "",
    "\tQuery HART partitions that reside on the device's partition provided.",
    "\tPrint out the partition if it exists.",
    "",
});

}  // namespace tool_test

#endif
