// A scripted Kermit host for the protocol tests: packets built by the test go into the engine
// as received host data, and the packets the engine sends are read back from a recording link.
#pragma once

#include <string>
#include <vector>

#include "transfer/kermit.h"
#include "transfer/kermit_packets.h"
#include "transfer/transfer_link.h"

class RecordingLink final : public TransferLink {
public:
    int write(const uint8_t* data, int length) override {
        bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        return length;
    }
    bool connected() override { return up; }
    void begin_binary() override { ++binary_begins; }
    void end_binary() override { ++binary_ends; }
    std::string bytes;
    bool up = true;
    int binary_begins = 0;
    int binary_ends = 0;
};

struct SentPacket {
    char type;
    int seq;
    std::string data;
};

// The packets in bytes, each checked with whichever block check makes it whole.
inline std::vector<SentPacket> parse_packets(const std::string& bytes) {
    std::vector<SentPacket> out;
    KermitScanner scanner;
    for (unsigned char b : bytes) {
        if (kermit_scan_byte(scanner, b) != KermitScan::packet)
            continue;
        for (int type = 1; type <= 3; ++type) {
            KermitPacket p;
            if (kermit_check_packet(scanner.buffer, scanner.fill, type, &p)) {
                out.push_back({p.type, p.seq,
                               std::string(reinterpret_cast<const char*>(p.data),
                                           static_cast<size_t>(p.length))});
                break;
            }
        }
        kermit_scan_reset(scanner);
    }
    return out;
}

// One packet as the host sends it.
inline std::string host_packet(char type, int seq, const std::string& data, int check_type = 1) {
    uint8_t out[KERMIT_BUFFER_SIZE];
    const int n = kermit_build_packet(out, seq, type, reinterpret_cast<const uint8_t*>(data.data()),
                                      static_cast<int>(data.size()), check_type, 13);
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

inline int feed(const std::string& bytes) {
    return kermit_receive_data(reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<int>(bytes.size()));
}

// Short names of the packets: "Y0 N3 E5".
inline std::string summary(const std::vector<SentPacket>& packets) {
    std::string s;
    for (const SentPacket& p : packets) {
        if (!s.empty())
            s += ' ';
        s += p.type;
        s += std::to_string(p.seq);
    }
    return s;
}
