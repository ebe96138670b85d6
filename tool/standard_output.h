/*
 * Standard output as the tool writes it. While watched, everything the run prints there
 * (printf, puts and std::cout alike) goes through one stream that writes to descriptor 1
 * and remembers the first write that failed (a full disk, a closed descriptor, a pipe
 * without a reader when SIGPIPE is ignored); from then on nothing more is written, so the
 * output stops at one place instead of losing pieces. A run whose output could not be
 * written says so in one line on standard error and fails. A descriptor 1 left
 * non-blocking is waited for when it is full. The stream holds what it has not written yet
 * where a stop's handler can write it out (write_out_standard_output_at_stop), so a run
 * ended by a signal loses nothing it printed.
 */
#ifndef BRENMOOR_TOOL_STANDARD_OUTPUT_H
#define BRENMOOR_TOOL_STANDARD_OUTPUT_H

#ifndef BRENMOOR_INSIDE_TOOL
#error "this header is internal to the brenmoor command's library"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Puts stdout and std::cout on the watched stream. A descriptor 1 that is not open is
 * held by /dev/null opened for reading, so that no device or connection the run opens
 * takes its place, and every write to it fails as to a closed one. Without the watch
 * (the stream cannot be made) the run writes to stdout as before. */
void watch_standard_output(void);

/* Writes out what is buffered. When a write has failed (while watched or not), says so
 * once per watch on standard error ("-E- Could not write the output (standard output):
 * <reason>"). 0, or -1 when the output could not be written. */
int flush_standard_output(void);

/* Writes out what is pending and says, once, a write that failed (with write(2) alone).
 * For a handler of the stop signals (SIGINT, SIGTERM, SIGHUP): the stream is changed only
 * while they are blocked, so such a handler never finds it half changed. */
void write_out_standard_output_at_stop(void);

/* Puts stdout and std::cout back as they were before the watch, and gives descriptor 1
 * back when the watch held it. */
void end_watch_of_standard_output(void);

#ifdef __cplusplus
}
#endif

#endif
