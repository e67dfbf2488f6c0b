// faults.h — faults the simulated sensor injects on command: the rule
// language (one rule per line), matching rules against requests, and turning
// a reply into the chunks actually put on the line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sensor.h"

namespace mxsim {

enum class FaultAction {
    NoReply,        // timeout | no-reply | drop
    Delay,          // delay MS
    Error,          // error P [LEN]
    BadHeaderCrc,   // bad-header-crc
    BadPayloadCrc,  // bad-payload-crc
    BadSync,        // bad-sync
    HugeLength,     // huge-length [N]
    HeaderOnly,     // header-only
    Split,          // split [SIZE [GAP_MS]]
    Close,          // close
    Truncate,       // truncate N
    ReplyOrder,     // reply-order N
    Garbage,        // garbage [N]
};

enum class FaultWhen { Always, Nth, Every, From, First };

struct FaultRule {
    int order = -1;  // -1: any order
    int param = -1;  // -1: any parameter
    FaultWhen when = FaultWhen::Always;
    unsigned k = 0;
    FaultAction action = FaultAction::NoReply;
    unsigned a = 0, b = 0;  // action arguments
    unsigned seen = 0;      // requests this rule has selected so far
    std::string text;       // the rule as written, for the log
};

const char* faultActionName(FaultAction a);

// Parses one rule such as "order 8 nth 3 timeout". Blank lines and lines
// starting with '#' are not rules: they return false with an empty err.
bool parseFaultRule(const std::string& line, FaultRule& rule, std::string& err);

// Reads a rule file; err names the file and line of the first bad rule.
bool loadFaultFile(const std::string& path, std::vector<FaultRule>& rules, std::string& err);

class FaultSet {
public:
    void replace(std::vector<FaultRule> rules) { rules_ = std::move(rules); }
    void add(const FaultRule& r) { rules_.push_back(r); }
    std::size_t size() const { return rules_.size(); }
    // Counts the request against every rule that selects it and returns the
    // first rule (in file order) that fires for it, or nullptr.
    const FaultRule* match(uint8_t order, uint16_t param);

private:
    std::vector<FaultRule> rules_;
};

// One piece of a transmission: wait delayMs after the previous piece (or
// after the reply became due), then send bytes, or close the link.
struct Chunk {
    std::vector<uint8_t> bytes;
    unsigned delayMs = 0;
    bool close = false;
};

// The pieces that carry `reply` to the peer, altered by `rule` (may be null).
std::vector<Chunk> planReply(const Reply& reply, const FaultRule* rule);

}  // namespace mxsim
