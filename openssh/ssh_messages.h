// SSH-2 message numbers (transport, user authentication and connection) and disconnect reasons.
#pragma once

constexpr int SSH2_MSG_DISCONNECT = 1;
constexpr int SSH2_MSG_IGNORE = 2;
constexpr int SSH2_MSG_UNIMPLEMENTED = 3;
constexpr int SSH2_MSG_DEBUG = 4;
constexpr int SSH2_MSG_SERVICE_REQUEST = 5;
constexpr int SSH2_MSG_SERVICE_ACCEPT = 6;
constexpr int SSH2_MSG_EXT_INFO = 7;
constexpr int SSH2_MSG_KEXINIT = 20;
constexpr int SSH2_MSG_NEWKEYS = 21;
constexpr int SSH2_MSG_KEXDH_INIT = 30;
constexpr int SSH2_MSG_KEXDH_REPLY = 31;
constexpr int SSH2_MSG_KEX_DH_GEX_REQUEST_OLD = 30;
constexpr int SSH2_MSG_KEX_DH_GEX_GROUP = 31;
constexpr int SSH2_MSG_KEX_DH_GEX_INIT = 32;
constexpr int SSH2_MSG_KEX_DH_GEX_REPLY = 33;
constexpr int SSH2_MSG_KEX_DH_GEX_REQUEST = 34;
constexpr int SSH2_MSG_USERAUTH_REQUEST = 50;
constexpr int SSH2_MSG_USERAUTH_FAILURE = 51;
constexpr int SSH2_MSG_USERAUTH_SUCCESS = 52;
constexpr int SSH2_MSG_GLOBAL_REQUEST = 80;
constexpr int SSH2_MSG_REQUEST_SUCCESS = 81;
constexpr int SSH2_MSG_REQUEST_FAILURE = 82;
constexpr int SSH2_MSG_CHANNEL_OPEN = 90;
constexpr int SSH2_MSG_CHANNEL_OPEN_CONFIRMATION = 91;
constexpr int SSH2_MSG_CHANNEL_OPEN_FAILURE = 92;
constexpr int SSH2_MSG_CHANNEL_WINDOW_ADJUST = 93;
constexpr int SSH2_MSG_CHANNEL_DATA = 94;
constexpr int SSH2_MSG_CHANNEL_EXTENDED_DATA = 95;
constexpr int SSH2_MSG_CHANNEL_EOF = 96;
constexpr int SSH2_MSG_CHANNEL_CLOSE = 97;
constexpr int SSH2_MSG_CHANNEL_REQUEST = 98;
constexpr int SSH2_MSG_CHANNEL_SUCCESS = 99;
constexpr int SSH2_MSG_CHANNEL_FAILURE = 100;

constexpr int SSH2_EXTENDED_DATA_STDERR = 1;
constexpr int SSH2_OPEN_ADMINISTRATIVELY_PROHIBITED = 1;
constexpr int SSH2_OPEN_CONNECT_FAILED = 2;

constexpr int SSH2_DISCONNECT_PROTOCOL_ERROR = 2;
