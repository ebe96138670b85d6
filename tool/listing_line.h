/*
 * The line a listing leaves open. A group's or a partition's listing ends with its colour
 * reset and no newline, on purpose: the caller ends the line. listing_line_left_open() notes
 * that a listing has just done so; end_listing_line() writes the newline that ends such a
 * line and forgets it, and writes nothing when no listing's line is open. Every other line
 * the tool prints ends with its newline, so a line printed after a listing starts a line of
 * its own when it calls end_listing_line() first.
 */
#ifndef BRENMOOR_TOOL_LISTING_LINE_H
#define BRENMOOR_TOOL_LISTING_LINE_H

#ifdef __cplusplus
extern "C" {
#endif

void listing_line_left_open(void);
void end_listing_line(void);

/* Forgets an open listing line without ending it: the state at the start of a run. */
void forget_listing_line(void);

#ifdef __cplusplus
}
#endif

#endif
