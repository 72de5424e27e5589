// The legacy terminal statements: keyword lines ("Baud Rate: 9600") of the product's older
// script language, which Tcl_Eval hands over one line at a time.
#pragma once

struct ScriptInterp;

// Sets up the legacy state once per interpreter.
void implicit_commands_init(ScriptInterp* interp);
// Runs one keyword line: the keyword (lower case, blanks as "-"), the raw value and its first
// word (lower case). Its completion code is not used by the evaluator.
int eval_implicit_command(ScriptInterp* interp, const char* next_line, const char* keyword,
                          const char* value, int value_length, const char* first_word,
                          int first_word_length, bool empty, bool single_word);

// Runs text with /bin/sh -c and waits for it while the window keeps painting: 0 when it ran to
// its end, 1 when a stop request ended the wait (the command is left to finish and is reaped
// later), -1 when the shell could not start.
int run_system_command(const char* text);
