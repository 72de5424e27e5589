// After a transfer that failed or was cancelled, the peer's data still on its way is read and
// dropped until the line is quiet (host_discard_until_quiet). Of what was dropped, only the host's
// own text that follows the peer's last protocol byte reaches the screen: the shell's output and
// prompt after the peer's end. PeerEndScanner follows the peer's framing over the dropped pieces
// to find where that text starts; a file's data is never taken for it.
#pragma once

#include <cstdint>

// A send's end when its receiver went without a word (killed, its terminal left to the shell):
// the host's own text, a shell's prompt or echo, came where the receiver's answer should have.
// It names the file.
constexpr const char* RECEIVER_GONE_TEXT =
    "The receiver of \"%s\" has ended: the host answers with its own text";

// How the peer frames what it sends.
enum class PeerFraming {
    zmodem,  // headers and data subpackets, ZDLE escapes
    blocks,  // XMODEM/YMODEM blocks and single-byte answers
    kermit,  // packets from a mark (SOH) to the end of line (CR)
};

// Where the peer stands in its stream at the first byte the scanner sees.
enum class PeerPlace {
    // Inside its data, or nobody knows: text counts only after the last line end.
    in_data,
    // Between frames (every block answered, or only headers come): what is text counts.
    between_frames,
};

class PeerEndScanner {
public:
    void reset(PeerFraming framing, PeerPlace place);
    // The offset in the next piece of n bytes from which all its bytes are the host's text (n
    // when none is). 0 means the piece goes on with the text that ended the piece before.
    int text_from(const uint8_t* data, int n);
    // From now on the peer may stop after a whole subpacket (it has had the chance to see the
    // cancel), so what follows one may be the host's text. Until then a subpacket's end is
    // followed by the next one: a sender that died inside it leaves its data and the host's
    // text in the same read.
    void allow_stops_at_subpacket_edges();
    // The host marked a flush of its output (a telnet Data Mark): a sender that has just ended
    // a whole subpacket has gone, and what follows is the host's text, bare line ends and all.
    void peer_marked_its_end();

private:
    enum class State {
        data,             // the peer's data: host text only after a line end
        outside,          // after the peer's end or between frames: text is host text
        hex_header,       // ZMODEM hex header: its digits
        hex_end,          // ZMODEM hex header: the CR, LF and XON after the digits
        bin_header,       // ZMODEM binary header
        subpacket_check,  // ZMODEM: the CRC after a subpacket's end
        // ZMODEM, after a subpacket that does not end its frame: the next subpacket, or, when
        // the sender stopped there, the host's text. Text counts until a byte shows a subpacket.
        after_subpacket,
        block,            // an XMODEM/YMODEM block
        packet,           // a Kermit packet
    };
    // One byte; answers whether it may be host text.
    bool take(uint8_t b);
    bool take_zmodem(uint8_t b, bool escaped);
    // The peer's end or a frame's end: what follows is outside.
    void to_outside();
    // A ZMODEM header has been read: its subpacket follows, or the frame has ended.
    void end_header();

    PeerFraming framing_ = PeerFraming::zmodem;
    State state_ = State::data;
    int can_run_ = 0;            // CAN bytes in a row
    bool after_cancel_ = false;  // the backspaces of a cancel sequence follow
    int left_ = 0;               // bytes left of the header, check or block
    int header_check_ = 4;       // CRC bytes of the last binary header's kind
    int header_type_ = -1;       // frame type of the binary header being read (-1 before)
    bool length_next_ = false;   // a variable-length header's length byte comes next
    bool frame_ends_ = false;    // the subpacket being checked ends its frame
    int hex_digits_seen_ = 0;
    bool last_was_zpad_ = false;  // a header's ZDLE follows its ZPAD
    bool last_was_cr_ = false;
    bool edges_are_stops_ = false;
    bool at_edge_ = false;  // the last byte ended a subpacket whose frame goes on
};

// Starts dropping the peer's data until the line has been quiet for quiet_ms (at most for
// longest_ms), with a scanner of the framing starting at place as the judge of the host's text.
// The bytes the engine had read but not taken (seen) go through it first. With end_binary the
// transfer link leaves binary mode once the dropping ends: by then the peer program has gone,
// and one that puts back its terminal's mode as it leaves (lrzsz does) no longer undoes ours.
void drop_peer_data_until_quiet(PeerFraming framing, PeerPlace place, const uint8_t* seen, int n,
                                int quiet_ms, int longest_ms, bool end_binary);

// After a transfer that ended well: the transfer link leaves binary mode once the line has been
// quiet that long (the peer program has gone), or when the user types first.
void end_binary_once_the_peer_has_gone(int quiet_ms, int longest_ms);

// A transfer starts: what the last one's end still waited for happens now (its peer's data is no
// longer dropped, the line leaves the binary mode it asked for), so that the new one starts
// from the line as it was before either.
void settle_the_last_transfers_end();
