#!/usr/bin/env python3
"""Stand-in JTAG access script, installed by the tests as KorDV_Jtag.py.

    KorDV_Jtag.py -d DEVICE -r -a ADDRESS          prints the word, with no line end
    KorDV_Jtag.py -d DEVICE -w VALUE -a ADDRESS    stores the word, prints nothing

Words live in a store file, one "device address value" line each (decimal; a value may be
any integer, so a test can seed -1 or 2**32); a word never written reads 0.

Test controls (environment):
  KORDV_STANDIN_STORE    the store file (required);
  KORDV_STANDIN_JOURNAL  file that gets one line per run when the run ends: its arguments
                         after the script's name, as a JSON list;
  KORDV_STANDIN_FORMAT   how a read prints the word: dec (default), hex ("0x1f") or oct
                         ("037");
  KORDV_STANDIN_FAULT    line_end    the normal output followed by a line end;
                         error_text  an error text and a line end, nothing stored;
                         no_output   nothing at all, nothing stored;
                         long_line   a 70-character line and a line end: a read's word
                                     right-aligned in its first 62 characters, a write's
                                     error text padded; nothing stored for a write;
                         control_text a line that sets a terminal's title and clears
                                     its screen (CONTROL_TEXT) and a line end;
                                     nothing stored;
                         stderr_exit a message on standard error only, then exit with
                                     KORDV_STANDIN_EXIT (default 1), nothing stored;
  KORDV_STANDIN_SLEEP    seconds to sleep after the output, before the run ends;
  KORDV_STANDIN_EXIT     also the exit status of a run without that fault (default 0).
"""

import json
import os
import sys
import time

ERROR_TEXT = "JTAG chain error: no response from the device"
CONTROL_TEXT = "0xzz\x1b]0;t\x07\x1b[2J"
LONG_LINE = 70
NUMBER_FIELD = 62


def parse_arguments(argv):
    device = address = value = None
    reading = False
    i = 0
    while i < len(argv):
        option = argv[i]
        if option == "-r":
            reading = True
            i += 1
            continue
        if i + 1 >= len(argv) or option not in ("-d", "-w", "-a"):
            raise ValueError("bad arguments: %r" % (argv,))
        number = int(argv[i + 1], 10)
        if option == "-d":
            device = number
        elif option == "-a":
            address = number
        else:
            value = number
        i += 2
    if device is None or address is None or reading == (value is not None):
        raise ValueError("bad arguments: %r" % (argv,))
    return device, address, value


def load_store(path):
    words = {}
    if os.path.exists(path):
        with open(path) as store:
            for line in store:
                if line.strip():
                    device, address, value = line.split()
                    words[(int(device), int(address))] = int(value)
    return words


def save_store(path, words):
    with open(path, "w") as store:
        for (device, address), value in sorted(words.items()):
            store.write("%d %d %d\n" % (device, address, value))


def formatted(value, form):
    if form == "hex":
        return hex(value)
    if form == "oct":
        return ("-0%o" % -value) if value < 0 else ("0%o" % value)
    return str(value)


def output_of(reading, word, fault):
    """What the run prints, or None when it prints nothing."""
    if fault == "error_text":
        return ERROR_TEXT + "\n"
    if fault == "control_text":
        return CONTROL_TEXT + "\n"
    if fault == "long_line":
        if reading:
            return word.rjust(NUMBER_FIELD) + "|" * (LONG_LINE - NUMBER_FIELD) + "\n"
        return ERROR_TEXT.ljust(LONG_LINE, ".") + "\n"
    text = word if reading else ""
    if fault == "line_end":
        text += "\n"
    return text or None


def main():
    arguments = sys.argv[1:]
    fault = os.environ.get("KORDV_STANDIN_FAULT", "")
    store_path = os.environ["KORDV_STANDIN_STORE"]
    device, address, value = parse_arguments(arguments)
    reading = value is None

    if fault == "stderr_exit":
        sys.stderr.write("KorDV_Jtag: no JTAG adapter found\n")
        journal(arguments)
        return int(os.environ.get("KORDV_STANDIN_EXIT", "1"))

    words = load_store(store_path)
    word = formatted(words.get((device, address), 0), os.environ.get("KORDV_STANDIN_FORMAT", "dec"))
    stores = not reading and fault not in ("error_text", "control_text", "no_output", "long_line")
    if stores:
        words[(device, address)] = value
        save_store(store_path, words)
    if fault != "no_output":
        text = output_of(reading, word, fault)
        if text:
            sys.stdout.write(text)
    sys.stdout.flush()

    pause = os.environ.get("KORDV_STANDIN_SLEEP")
    if pause:
        time.sleep(float(pause))
    journal(arguments)
    return int(os.environ.get("KORDV_STANDIN_EXIT", "0"))


def journal(arguments):
    path = os.environ.get("KORDV_STANDIN_JOURNAL")
    if path:
        with open(path, "a") as log:
            log.write(json.dumps(arguments) + "\n")


if __name__ == "__main__":
    sys.exit(main())
