// faults.cpp — fault rules: parsing, matching and the altered replies.
#include "faults.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace mxsim {

namespace {
// These limits bound input. A rule line is at most 256 characters, counting any comment. A file
// holds at most 256 rules and at most 64 KiB.
constexpr std::size_t kMaxRuleLine = 256;
constexpr std::size_t kMaxRules = 256;
constexpr std::size_t kMaxRuleFile = 64 * 1024;

// strtoul would silently negate a leading '-', so signs are refused outright. Base 0 accepts 0x
// hex and leading-zero octal. The whole token must be consumed: "0x10" gives 16, but "08" fails,
// because octal parsing stops at '8'. out is written only on success.
bool parseNumber(const std::string& s, unsigned long max, unsigned& out) {
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (errno != 0 || end == s.c_str() || *end != '\0' || v > max) return false;
    out = static_cast<unsigned>(v);
    return true;
}

// Each action word has a range of argument counts, an upper bound for its first and second
// argument, and defaults used when an argument is absent.
struct ActionForm {
    const char* word;
    FaultAction action;
    int minArgs, maxArgs;
    unsigned long max1, max2;
    unsigned def1, def2;
};

// Several words share one action. Because faultActionName returns the first word listed, NoReply
// is named "timeout". split defaults to 3-byte pieces with 20 between them, and garbage defaults
// to 16 bytes.
const ActionForm kActions[] = {
    {"timeout", FaultAction::NoReply, 0, 0, 0, 0, 0, 0},
    {"no-reply", FaultAction::NoReply, 0, 0, 0, 0, 0, 0},
    {"drop", FaultAction::NoReply, 0, 0, 0, 0, 0, 0},
    {"delay", FaultAction::Delay, 1, 1, 600000, 0, 0, 0},
    {"error", FaultAction::Error, 1, 2, 0xFFFF, 4096, 0, 0},
    {"bad-header-crc", FaultAction::BadHeaderCrc, 0, 0, 0, 0, 0, 0},
    {"bad-payload-crc", FaultAction::BadPayloadCrc, 0, 0, 0, 0, 0, 0},
    {"bad-sync", FaultAction::BadSync, 0, 0, 0, 0, 0, 0},
    {"huge-length", FaultAction::HugeLength, 0, 1, 0xFFFF, 0, 0xFFFF, 0},
    {"header-only", FaultAction::HeaderOnly, 0, 0, 0, 0, 0, 0},
    {"split", FaultAction::Split, 0, 2, 0xFFFF, 60000, 3, 20},
    {"close", FaultAction::Close, 0, 0, 0, 0, 0, 0},
    {"truncate", FaultAction::Truncate, 1, 1, 0xFFFF, 0, 0, 0},
    {"reply-order", FaultAction::ReplyOrder, 1, 1, 0xFF, 0, 0, 0},
    {"garbage", FaultAction::Garbage, 0, 1, 4096, 0, 16, 0},
};
}  // namespace

const char* faultActionName(FaultAction a) {
    for (const auto& s : kActions)
        if (s.action == a) return s.word;
    return "?";
}

// The grammar is [any | order N] [param N] [always | nth K | every K | from K | first K] action
// [args], with '#' starting a comment. A blank or comment-only line returns false with err left
// empty, which loadFaultFile relies on to skip it. rule is written only on success.
bool parseFaultRule(const std::string& line, FaultRule& rule, std::string& err) {
    err.clear();
    if (line.size() > kMaxRuleLine) {
        err = "rule longer than " + std::to_string(kMaxRuleLine) + " characters";
        return false;
    }
    std::istringstream in(line.substr(0, line.find('#')));
    std::vector<std::string> t;
    std::string w;
    while (in >> w) t.push_back(w);
    if (t.empty()) return false;

    FaultRule r;
    std::size_t i = 0;
    // On success the lambda consumes the token by advancing i. On failure it sets err naming the
    // field and its allowed range.
    auto num = [&](unsigned long max, unsigned& out, const char* what) {
        if (i >= t.size() || !parseNumber(t[i], max, out)) {
            err = std::string(what) + " needs a number from 0 to " + std::to_string(max);
            return false;
        }
        ++i;
        return true;
    };
    unsigned v = 0;
    // Without "any" or "order", r.order keeps its default, and parsing goes straight on to the
    // optional param and when parts.
    if (t[i] == "any") {
        ++i;
    } else if (t[i] == "order") {
        ++i;
        if (!num(255, v, "order")) return false;
        r.order = static_cast<int>(v);
    }
    if (i < t.size() && t[i] == "param") {
        ++i;
        if (!num(0xFFFF, v, "param")) return false;
        r.param = static_cast<int>(v);
    }
    if (i < t.size()) {
        const std::string& wd = t[i];
        FaultWhen when = FaultWhen::Always;
        bool isWhen = true;
        if (wd == "always") when = FaultWhen::Always;
        else if (wd == "nth") when = FaultWhen::Nth;
        else if (wd == "every") when = FaultWhen::Every;
        else if (wd == "from") when = FaultWhen::From;
        else if (wd == "first") when = FaultWhen::First;
        else isWhen = false;
        if (isWhen) {
            ++i;
            r.when = when;
            if (when != FaultWhen::Always) {
                // A count of 0 is refused: nth 0 and every 0 could never fire sensibly, and every
                // 0 would divide by zero in match.
                if (!num(1000000000ul, r.k, wd.c_str())) return false;
                if (r.k == 0) {
                    err = wd + " counts from 1";
                    return false;
                }
            }
        }
    }
    if (i >= t.size()) {
        err = "no action";
        return false;
    }
    const ActionForm* form = nullptr;
    for (const auto& s : kActions)
        if (t[i] == s.word) form = &s;
    if (!form) {
        err = "unknown action '" + t[i] + "'";
        return false;
    }
    ++i;
    r.action = form->action;
    r.a = form->def1;
    r.b = form->def2;
    // Every token left over after the action word counts as an argument, so too many tokens is an
    // error, not something to ignore.
    const int args = static_cast<int>(t.size() - i);
    if (args < form->minArgs || args > form->maxArgs) {
        err = std::string(form->word) + " takes " + std::to_string(form->minArgs) +
              (form->maxArgs != form->minArgs ? " to " + std::to_string(form->maxArgs) : std::string()) +
              " argument(s)";
        return false;
    }
    // The defaults are already in r.a and r.b, so an omitted argument keeps them. For example,
    // "split 5" gives 5-byte pieces with the default 20 between them.
    if (args >= 1 && !num(form->max1, r.a, form->word)) return false;
    if (args >= 2 && !num(form->max2, r.b, form->word)) return false;
    // A piece size of 0 would make planReply's split loop advance by 0 forever.
    if (r.action == FaultAction::Split && r.a == 0) {
        err = "split needs a piece size of at least 1";
        return false;
    }
    // The raw line is kept, trailing comment included.
    r.text = line;
    rule = r;
    return true;
}

// The function reads one byte past the limit, so an oversized file is caught without reading all
// of it. Trailing CRs are stripped so CRLF files parse. The first bad line aborts the load with
// its line number, and rules is replaced only when the whole file succeeds.
bool loadFaultFile(const std::string& path, std::vector<FaultRule>& rules, std::string& err) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        err = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text(kMaxRuleFile + 1, '\0');
    file.read(&text[0], static_cast<std::streamsize>(text.size()));
    const std::size_t got = static_cast<std::size_t>(file.gcount());
    if (got > kMaxRuleFile) {
        err = path + ": longer than " + std::to_string(kMaxRuleFile) + " bytes";
        return false;
    }
    text.resize(got);
    std::istringstream in(text);
    std::vector<FaultRule> out;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        FaultRule r;
        std::string e;
        if (parseFaultRule(line, r, e)) {
            if (out.size() >= kMaxRules) {
                err = path + ": more than " + std::to_string(kMaxRules) + " rules";
                return false;
            }
            out.push_back(r);
        } else if (!e.empty()) {
            err = path + ":" + std::to_string(lineNo) + ": " + e;
            return false;
        }
    }
    rules = std::move(out);
    return true;
}

// Every rule whose order and param match has its seen count advanced, even after an earlier rule
// has fired, so each rule counts independently. The first firing rule in file order is returned.
// For example, with every 3, a rule fires on its 3rd, 6th and later multiples of 3. With first 2,
// it fires only on its first two matches.
const FaultRule* FaultSet::match(uint8_t order, uint16_t param) {
    const FaultRule* fired = nullptr;
    for (auto& r : rules_) {
        if (r.order >= 0 && r.order != order) continue;
        if (r.param >= 0 && r.param != param) continue;
        const unsigned n = ++r.seen;
        bool fires = false;
        switch (r.when) {
            case FaultWhen::Always: fires = true; break;
            case FaultWhen::Nth: fires = n == r.k; break;
            case FaultWhen::Every: fires = n % r.k == 0; break;
            case FaultWhen::From: fires = n >= r.k; break;
            case FaultWhen::First: fires = n <= r.k; break;
        }
        if (fires && !fired) fired = &r;
    }
    return fired;
}

// The result is a list of chunks, each with its bytes, a delay value and a close flag. An empty
// list means nothing is sent.
std::vector<Chunk> planReply(const Reply& reply, const FaultRule* rule) {
    std::vector<uint8_t> frame = encodeFrame(reply.order, reply.param, reply.payload);
    if (!rule) return {Chunk{frame, 0, false}};

    // This recomputes the header CRC over the first seven bytes after an edit, so the altered
    // frame fails only the check the fault targets.
    auto resealHeader = [](std::vector<uint8_t>& f) { f[7] = crc8(f.data(), 7); };
    switch (rule->action) {
        case FaultAction::NoReply: return {};
        case FaultAction::Delay: return {Chunk{frame, rule->a, false}};
        // The error frame has order 0, param a, and b payload bytes counting 0, 1, 2 and wrapping
        // at 256.
        case FaultAction::Error: {
            std::vector<uint8_t> junk(rule->b);
            for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i);
            return {Chunk{encodeFrame(0, static_cast<uint16_t>(rule->a), junk), 0, false}};
        }
        case FaultAction::BadHeaderCrc:
            // XOR with a nonzero constant always changes the byte, so the header CRC is guaranteed
            // wrong.
            frame[7] = static_cast<uint8_t>(frame[7] ^ 0x5A);
            return {Chunk{frame, 0, false}};
        case FaultAction::BadPayloadCrc:
            frame[6] = static_cast<uint8_t>(frame[6] ^ 0xFF);
            resealHeader(frame);
            return {Chunk{frame, 0, false}};
        case FaultAction::BadSync:
            // The first byte is replaced and the header resealed, so only the sync check fails.
            frame[0] = 0x56;
            resealHeader(frame);
            return {Chunk{frame, 0, false}};
        // The payload is padded with a repeating 16-byte pattern or cut to exactly a bytes, then
        // re-encoded, so the header is consistent. With the default, a 36-byte record becomes
        // 65535 bytes.
        case FaultAction::HugeLength: {
            std::vector<uint8_t> p = reply.payload;
            const std::size_t announced = rule->a;
            for (std::size_t i = p.size(); i < announced; ++i) p.push_back(static_cast<uint8_t>(0xA0 + (i & 0x0F)));
            p.resize(announced);
            return {Chunk{encodeFrame(reply.order, reply.param, p), 0, false}};
        }
        // Only the header is sent, while it still announces the full payload length and CRC.
        case FaultAction::HeaderOnly:
            frame.resize(kHeaderSize);
            return {Chunk{frame, 0, false}};
        // Pieces are a bytes each. The first piece goes without delay, and each later piece
        // carries b. For example, a 44-byte frame at the default 3 gives 15 pieces, the last of 2
        // bytes.
        case FaultAction::Split: {
            std::vector<Chunk> parts;
            for (std::size_t pos = 0; pos < frame.size(); pos += rule->a) {
                const std::size_t end = std::min(frame.size(), pos + rule->a);
                parts.push_back(Chunk{std::vector<uint8_t>(frame.begin() + static_cast<std::ptrdiff_t>(pos),
                                                           frame.begin() + static_cast<std::ptrdiff_t>(end)),
                                      pos == 0 ? 0u : rule->b, false});
            }
            return parts;
        }
        // This is one empty chunk whose close flag is set.
        case FaultAction::Close: return {Chunk{{}, 0, true}};
        // The payload is cut to a bytes and re-encoded, so the frame is well formed but shorter
        // than the order's reply. A payload already that short is unchanged.
        case FaultAction::Truncate: {
            std::vector<uint8_t> p = reply.payload;
            if (p.size() > rule->a) p.resize(rule->a);
            return {Chunk{encodeFrame(reply.order, reply.param, p), 0, false}};
        }
        // The junk is a bytes cycling through the text. An argument of 0 sends an empty chunk.
        case FaultAction::Garbage: {
            // Text a confused device might send instead of a frame: no sync byte anywhere.
            static const char kText[] = "?SYNTAX ERROR\r\n";
            std::vector<uint8_t> junk(rule->a);
            for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(kText[i % (sizeof kText - 1)]);
            return {Chunk{junk, 0, false}};
        }
        // The frame is intact except that it carries order a instead of the request's order.
        case FaultAction::ReplyOrder:
            return {Chunk{encodeFrame(static_cast<uint8_t>(rule->a), reply.param, reply.payload), 0, false}};
    }
    // This is reached only for an action value outside the switch; the frame is then sent
    // unaltered.
    return {Chunk{frame, 0, false}};
}

}  // namespace mxsim
