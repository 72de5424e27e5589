// The built-in commands of the script language that steer evaluation and work on texts and
// lists. Each takes (client data, interpreter, argument count, argument vector) and answers a
// completion code with its value or message in the result.
#pragma once

struct ScriptInterp;

// Called once per round by every construct that repeats ("while", "for", "foreach", "time", a
// jump back to a label) before the round: a loop that runs on lets the window's events run now
// and then. True when the script is to stop (a stop request, or a spent command budget); the
// loop then ends with SCRIPT_STOPPED. A round that has counted itself as a command already
// passes count_round false.
bool script_loop_round(ScriptInterp* interp, bool count_round = true);
// Called before each command a script runs: a script that runs on without a loop (a recursion,
// a sort that runs a command for each comparison) lets the window's events run at a loop's pace
// too. A stop that comes in then ends the script before its next command.
void script_command_round();
// Called once per step of a long single piece of work (matching a pattern): now and then the
// window gets its turn. True when the running script has been asked to stop since; the work
// then gives up at once.
bool script_work_stopped();
// True once after script_work_stopped answered true: the command that did the work has a wrong
// answer, and its script ends as stopped.
bool script_work_interrupted();

#define MSL_COMMAND(name) int name(void* client_data, ScriptInterp* interp, int argc, char** argv)

MSL_COMMAND(Msl_BreakCmd);
MSL_COMMAND(Msl_ContinueCmd);
MSL_COMMAND(Msl_CaseCmd);
MSL_COMMAND(Msl_CatchCmd);
MSL_COMMAND(Msl_ConcatCmd);
MSL_COMMAND(Msl_ErrorCmd);
MSL_COMMAND(Msl_EvalCmd);
MSL_COMMAND(Msl_ForCmd);
MSL_COMMAND(Msl_ForeachCmd);
MSL_COMMAND(Msl_FormatCmd);
MSL_COMMAND(Msl_IfCmd);
MSL_COMMAND(Msl_IncrCmd);
MSL_COMMAND(Msl_WhileCmd);
MSL_COMMAND(Msl_ReturnCmd);
MSL_COMMAND(Msl_SwitchCmd);

MSL_COMMAND(Msl_InfoCmd);
MSL_COMMAND(Msl_JoinCmd);
MSL_COMMAND(Msl_LindexCmd);
MSL_COMMAND(Msl_LinsertCmd);
MSL_COMMAND(Msl_ListCmd);
MSL_COMMAND(Msl_LlengthCmd);
MSL_COMMAND(Msl_LrangeCmd);
MSL_COMMAND(Msl_LreplaceCmd);
MSL_COMMAND(Msl_LsearchCmd);
MSL_COMMAND(Msl_LsortCmd);
MSL_COMMAND(Msl_RenameCmd);
MSL_COMMAND(Msl_TraceCmd);

MSL_COMMAND(Msl_StringCmd);
MSL_COMMAND(Msl_SplitCmd);
MSL_COMMAND(Msl_ScanCmd);

MSL_COMMAND(Msl_RegexpCmd);
MSL_COMMAND(Msl_RegsubCmd);

MSL_COMMAND(Msl_OpenCmd);
MSL_COMMAND(Msl_CloseCmd);
MSL_COMMAND(Msl_GetsCmd);
MSL_COMMAND(Msl_PutsCmd);
MSL_COMMAND(Msl_ReadCmd);
MSL_COMMAND(Msl_WriteCmd);
MSL_COMMAND(Msl_SeekCmd);
MSL_COMMAND(Msl_TellCmd);
MSL_COMMAND(Msl_EofCmd);
MSL_COMMAND(Msl_FlushCmd);
MSL_COMMAND(Msl_PwdCmd);
MSL_COMMAND(Msl_CdCmd);
MSL_COMMAND(Msl_MdCmd);
MSL_COMMAND(Msl_DateCmd);
MSL_COMMAND(Msl_TimeCmd);
MSL_COMMAND(Msl_FileCmd);
MSL_COMMAND(Msl_GlobCmd);

MSL_COMMAND(Msl_HistoryCmd);

#undef MSL_COMMAND
