// The setting, key and type numbers several IBM tests share.
#pragma once

constexpr int key_enter = 308;
constexpr int key_reset = 351;
constexpr int mode_alternate_enabled = 174;
constexpr int mode_graphics = 171;
constexpr int mode_non_sna_wait = 277;
constexpr int mode_reply_ccsid = 172;
constexpr int mode_terminal_id = 93;
constexpr int mode_terminal_id_5250 = 94;
constexpr int mode_tn3270e = 264;
constexpr int setup_alternate_cols = 95;
constexpr int setup_alternate_rows = 94;
constexpr int setup_terminal_id = 4;
constexpr int type_5250_display = 20;
