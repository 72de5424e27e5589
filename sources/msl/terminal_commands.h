// The script commands that drive the terminal: keys, buttons and pads, sending and waiting,
// screen text, the session, transfers, printing and the main window. Each takes (client data,
// interpreter, argument count, argument vector) and answers a completion code.
#pragma once

#include <string>

struct ScriptInterp;

// Key names. A PC key name with "shift+", "ctrl+", "alt+" or "altgr+" prefixes gives the key
// number with the modifier bits 0x200, 0x400 and 0x800 added, 0 when unknown; a host key name
// gives the host key code with those bits, -1 when unknown (a single character stands for
// itself).
int lookup_pc_key_with_modifiers(ScriptInterp* interp, const char* name);
int lookup_pc_key(ScriptInterp* interp, const char* name);
int lookup_host_key(ScriptInterp* interp, const char* name);

// Key modes of a key list: a key acts as if typed, or locally (the terminal off line while it
// acts).
constexpr int KEY_MODE_TYPED = 0;
constexpr int KEY_MODE_LOCAL = 1;

// Presses the keys of a key list (the text between "<" and ">": tokens separated by ",");
// tokens that name no key are skipped.
void send_key_list(ScriptInterp* interp, const std::string& list, int mode);

// Sends a text with "^" escapes and "<key,list>" key lists through request code (the send
// path for "send", the bytes unchanged for "send-as-is").
void send_text_common(ScriptInterp* interp, char* text, unsigned code);

// The most a function button and a Tapdeck cell hold.
constexpr int FUNC_DESCRIPTION_MAX = 30;
constexpr int FUNC_COMMANDS_MAX = 900;

#define MSL_COMMAND(name) int name(void* client_data, ScriptInterp* interp, int argc, char** argv)

MSL_COMMAND(Msl_KeyCmd);
MSL_COMMAND(Msl_KeycodeCmd);
MSL_COMMAND(Msl_ButtonCmd);
MSL_COMMAND(Msl_FuncCmd);
MSL_COMMAND(Msl_PadCmd);
MSL_COMMAND(Msl_PasteCmd);
MSL_COMMAND(Msl_WaitOnPasteCmd);

MSL_COMMAND(Msl_SendCmd);
MSL_COMMAND(Msl_SendAsIsCmd);
MSL_COMMAND(Msl_SendRawDataCmd);
MSL_COMMAND(Msl_WaitCmd);
MSL_COMMAND(Msl_CursorCmd);
MSL_COMMAND(Msl_ScreenCmd);
MSL_COMMAND(Msl_ScreenRectCmd);
MSL_COMMAND(Msl_UnprotectedFieldCmd);
MSL_COMMAND(Msl_DisplayCmd);
MSL_COMMAND(Msl_ClearScreenCmd);
MSL_COMMAND(Msl_SendBreakCmd);
MSL_COMMAND(Msl_SendAbortOutputCmd);
MSL_COMMAND(Msl_AsciiCodeCmd);
MSL_COMMAND(Msl_ColorCmd);
MSL_COMMAND(Msl_LockColumnsCmd);
MSL_COMMAND(Msl_UnlockColumnsCmd);

MSL_COMMAND(Msl_ExitEmulatorCmd);
MSL_COMMAND(Msl_ExitScriptCmd);
MSL_COMMAND(Msl_SendFileCmd);
MSL_COMMAND(Msl_RecvFileCmd);
MSL_COMMAND(Msl_SendAsciiFileCmd);
MSL_COMMAND(Msl_SendBinaryFileCmd);
MSL_COMMAND(Msl_RecvAsciiFileCmd);
MSL_COMMAND(Msl_RecvBinaryFileCmd);
MSL_COMMAND(Msl_RecvAsciiStopCmd);
MSL_COMMAND(Msl_RecvBinaryStopCmd);
MSL_COMMAND(Msl_SendIndfileCmd);
MSL_COMMAND(Msl_RecvIndfileCmd);
MSL_COMMAND(Msl_PrintScreenCmd);
MSL_COMMAND(Msl_PrintFileCmd);
MSL_COMMAND(Msl_StartAutoPrintCmd);
MSL_COMMAND(Msl_StopAutoPrintCmd);
MSL_COMMAND(Msl_ToggleAutoPrintCmd);
MSL_COMMAND(Msl_OpenPrinterFileCmd);
MSL_COMMAND(Msl_GetPrinterNameCmd);
MSL_COMMAND(Msl_AutoUpdatePrinterCmd);
MSL_COMMAND(Msl_UseDefaultPrinterCmd);
MSL_COMMAND(Msl_RingBellCmd);
MSL_COMMAND(Msl_SessionCmd);
MSL_COMMAND(Msl_CaptureCmd);
MSL_COMMAND(Msl_EmulatorCmd);
MSL_COMMAND(Msl_IndfileCmd);

MSL_COMMAND(Msl_WindowCmd);

MSL_COMMAND(Msl_MessageCmd);
MSL_COMMAND(Msl_InputLineCmd);
MSL_COMMAND(Msl_InputPasswordCmd);
MSL_COMMAND(Msl_StatusMessageCmd);
MSL_COMMAND(Msl_MenuCmd);
MSL_COMMAND(Msl_OpenSetupFileCmd);
MSL_COMMAND(Msl_OpenKeyboardFileCmd);
MSL_COMMAND(Msl_OpenTapDeckFileCmd);
MSL_COMMAND(Msl_ActivateMenuItemCmd);
MSL_COMMAND(Msl_RemoveMenuItemCmd);
MSL_COMMAND(Msl_RemoveSubmenuCmd);
MSL_COMMAND(Msl_CopyToClipboardCmd);
MSL_COMMAND(Msl_CopyFromClipboardCmd);
MSL_COMMAND(Msl_PasteFromClipboardCmd);
MSL_COMMAND(Msl_GetenvCmd);
MSL_COMMAND(Msl_ExecCmd);
MSL_COMMAND(Msl_UrlListCmd);
MSL_COMMAND(Msl_DeleteFileCmd);
MSL_COMMAND(Msl_RenameFileCmd);
MSL_COMMAND(Msl_MoveFileCmd);
MSL_COMMAND(Msl_CopyFileCmd);

#undef MSL_COMMAND
