// The script runner: the one road by which the rest of the program starts script text. It owns
// the process's interpreter (made on first use, deleted at shutdown), runs command strings and
// script files in it, shows failures and stops in message boxes, and lets the program ask the
// running script to stop. It also holds the file runner behind the "run" command.
#pragma once

#include <cstddef>
#include <string>

struct ScriptInterp;

// Called with the result text of a run that succeeded.
using ScriptResultCallback = void (*)(const char* result, void* user_data);

// The run-line word array: "run", the file name and at most this many arguments.
constexpr int RUN_LINE_WORDS = 100;
constexpr int RUN_LINE_MAX_ARGUMENTS = RUN_LINE_WORDS - 2;

constexpr const char* SCRIPT_COMMAND_STOPPED = "The script command : \n %s \n has been stopped";
constexpr const char* SCRIPT_FILE_STOPPED = "The script file : \n %s \n has been stopped";
constexpr const char* SCRIPT_SYNTAX_ERROR = "Syntax Error !";
constexpr const char* SCRIPT_NO_MEMORY = "Error Allocating memory";
constexpr const char* RUN_LINE_TOO_MANY_ARGUMENTS = "too many arguments for script file";
constexpr const char* RUN_USAGE = "wrong # args: should be \"run fileName\"";

ScriptInterp* script_get_interp();
ScriptInterp* script_create_interp();
// Deletes the interpreter when there is one; the next run makes a new one.
void script_delete_interp();

// Runs a command string: 1 when it completed, else 0 (the failure has been shown).
int script_run_command(const char* text, ScriptResultCallback callback, void* user_data);
// Runs the script file of a run line (a file name and its arguments); mode has no effect.
int script_run_file(const char* text, int mode, ScriptResultCallback callback, void* user_data);
// Why the last script_run_file did not reach the end of its file, as a clause of a sentence
// about the file ("stopped at line 2: invalid command name ..."); empty when it did.
std::string script_last_file_failure();
// script_run_command that copies the result into buffer (at most size - 1 characters).
int script_run_command_to_buffer(const char* text, char* buffer, int size);
// Asks the running script, and the wait it is in, to stop.
void script_request_stop();
// True while a script command or file runs.
bool script_is_running();

// Host strings that name a script command or file: they run only while the setup allows host
// scripts.
void host_string_run_script_command(const char* text);
void host_string_run_script_file(const char* text);

// Runs a script file in the calling context: argv[1] is the file name as given, argv[2..] its
// arguments, which the file sees as p1.., argv(1).., with pc and argc their count.
int script_eval_file(ScriptInterp* interp, const char* name, int argc, char** argv);
// The evaluator would take a zero byte for the end of the script and report the part before it
// as a complete run, so a script file that holds one is not run at all: the message that refuses
// the file's text, or an empty text when it holds no zero byte.
std::string script_zero_byte_refusal(const std::string& name, const char* text, size_t size);
// Splits a run line in place into words (at most RUN_LINE_WORDS); "/name=value" switches set
// variables instead. The word count, or -1 after an error box.
int script_split_run_args(ScriptInterp* interp, char* line, char** words);

int Msl_RunCmd(void* client_data, ScriptInterp* interp, int argc, char** argv);
