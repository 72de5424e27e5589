// IND$FILE file transfer with a CMS, TSO or CICS host over a 3270 session. The emulator types
// the host command (after CLEAR keys), then follows the protocol the host answers with: DFT,
// structured fields 0xD0 (open, close, get, insert) answered with acknowledgements and sequence
// numbers; or CUT, coded frames that the host writes on row 1 and the emulator answers with
// ENTER or coded data. One transfer at a time; its settings are the process's IndFileSettings.
//
// A received file is written beside its target and takes the target's place only when the
// host's final message reports success; an append is cut back to its old length otherwise, so
// a refusal, a cancel or a lost connection leaves the target as it was.
#pragma once

#include <cstdint>
#include <string>

#include "settings/indfile_settings.h"

// Longest data a DFT get reply carries.
constexpr int INDFILE_DFT_BLOCK_MAX = 1800;
// Longest CUT reply, and how much of the input file a CUT send reads at a time.
constexpr int INDFILE_CUT_REPLY_MAX = 1900;
constexpr int INDFILE_CUT_READ = 300;
// Longest final message the host may send.
constexpr int INDFILE_MESSAGE_MAX = 300;
// An abort the host does not finish within this time ends the transfer here.
constexpr int INDFILE_ABORT_TIMEOUT_MS = 2000;
// A running transfer that hears nothing from the host for this long has failed.
constexpr int INDFILE_HOST_SILENCE_TIMEOUT_MS = 60000;
// The optional host-to-PC byte table in the program's folder, exactly 256 bytes.
constexpr const char* INDFILE_TABLE_FILE = "IBMCS.FIL";

constexpr const char* INDFILE_UNABLE_TEXT = "Unable to start IND$FILE File transfer";
constexpr const char* INDFILE_START_TEXT = "Start IND$FILE File transfer";
constexpr const char* INDFILE_CANCELED_TEXT = "IND$FILE file transfer Canceled";

class IndFileTransfer {
public:
    // Settings.
    static void setLocalFileName(const char* text);
    static void setRemoteFileName(const char* text);
    static void setGetAdditionalOptions(const char* text);
    static void setCmsCommand(const char* text);
    static void setTsoCommand(const char* text);
    static void setCicsCommand(const char* text);
    static void setDefaults();

    // Starts a transfer (ignored while one is active); 1 when it started, 0 when the local file
    // could not be opened.
    static int start(bool receive, bool report_by_box);
    // After the start and after every host record: CLEAR keys, the command, the CUT screen.
    static void run();
    // Every 3270 host record: the next run may take its step.
    static void noteHostRecord();
    // A structured field 0xD0: bytes from its request type on.
    static void handleDft(const uint8_t* bytes, int count);
    // A DFT data block that goes on beyond the record that started it.
    static bool isReceivingData();
    static int receiveBlockData(const uint8_t* data, int start, int count);
    // The user's cancel; the next reply tells the host.
    static void requestAbort();
    // On every idle tick: the abort time-out, a dropped session, a silent host.
    static void checkTimeout();

    static bool isActive();
    // The host's last final message began "TRANS03" or "TRANS04".
    static bool isCompleted();
    // The host command the transfer typed (for the status window and tests).
    static std::string buildCommand(bool receive);
    static int64_t bytesMoved();

    // Conversions between host and PC bytes (the table of IBMCS.FIL when it was loaded).
    static uint8_t hostToPc(uint8_t byte);
    static uint8_t pcToHost(uint8_t byte);
    static bool tableLoaded();
};

// The CUT coding: a byte as its prefix and data characters, a prefix and character back to the
// byte (-1 when the pair means nothing), and the 64-character alphabet of lengths and checks.
void ind_file_init_cut_tables();
bool ind_file_cut_encode(uint8_t byte, char* prefix, char* code);
int ind_file_cut_decode(char prefix, char code);
char ind_file_cut_alphabet(int value);
int ind_file_cut_value(char c);

// The emulator's IND$FILE object (made and freed with the emulator).
bool ind_file_create();
void ind_file_delete();
