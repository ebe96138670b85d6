/*
 * The stop signals (SIGINT, SIGTERM, SIGHUP) during a run. While taken, a stop ends the run
 * once what it printed is written out (write_out_standard_output_at_stop), with the
 * signal's own status. While a run changes the device in several steps (hart_group apply)
 * and watches them, a stop is only noted: the run makes no further change, puts back what
 * it changed as a failed run does, says what the device holds and then ends by the first
 * signal noted; a second signal cuts the putting back short. The device library holds
 * these signals while a command holds the device's semaphore, so a signal is handled
 * between commands, never inside one. A signal that is ignored when the handler goes on (as
 * nohup ignores SIGHUP) stays ignored: it neither stops the run nor ends it.
 */
#ifndef BRENMOOR_TOOL_STOP_REQUEST_H
#define BRENMOOR_TOOL_STOP_REQUEST_H

#ifndef BRENMOOR_INSIDE_TOOL
#error "this header is internal to the brenmoor command's library"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Takes the signals for the run: a stop ends it once its output is written out. 0, or -1
 * when a handler cannot be installed (the signals then keep their own effect). */
int take_stop_signals(void);

/* Gives the signals their own actions back (once neither the run nor a watch holds them). */
void give_back_stop_signals(void);

/* Notes the signals instead of letting them end the run; an ignored one is left ignored.
 * 0, or -1 when a handler cannot be installed (the signals then keep their own effect). */
int watch_stop_signals(void);

/* The first signal noted since watch_stop_signals, 0 when none. */
int stop_signal_noted(void);

/* How many signals were noted since watch_stop_signals. */
int stop_signals_noted_count(void);

/* Ends the watch: a stop ends the run again while the signals are taken, and they get
 * their own actions back when not. A signal noted meanwhile is then raised again with its
 * own action, after standard output is flushed (flush_standard_output): with its default
 * action it ends the run (status 128 + the signal), so this returns only when none was
 * noted or the process handles it itself. */
void end_watch_of_stop_signals(void);

#ifdef __cplusplus
}
#endif

#endif
