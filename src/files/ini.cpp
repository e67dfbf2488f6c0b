// The INI text format: the writer's exact bytes and the reader's rules.
#include "files/ini.h"

#include "files/atomicfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Case is folded in ASCII only, whatever the locale: a file reads the same everywhere.
// (A table: names are folded character by character on every lookup.)
constexpr std::array<char, 256> FOLD = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return t;
}();
char Fold(char c) { return FOLD[static_cast<unsigned char>(c)]; }

// A name without the blanks around it.
std::string_view Trimmed(std::string_view s)
{
    if (s.empty() || (!IsBlank(s.front()) && !IsBlank(s.back())))
        return s;
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Whether two names are the same but for case (blanks count).
bool FoldedEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

// Names and tags are compared without regard to case and surrounding blanks.
// Whether a name is the same as `key`, a name already trimmed, in that sense.
bool SameKey(std::string_view name, std::string_view key)
{
    // Names are stored trimmed, all but a cut one: trim only a longer name.
    if (name.size() > key.size())
        name = Trimmed(name);
    return name == key || FoldedEqual(name, key);
}

// Up to this many sections or items are searched one by one; beyond it through
// an index, so that a file of many lines is still read in linear time.
constexpr std::size_t SCAN_MAX = 16;

// A tag as it is written: without the blanks around it, cut to INI_TAG_MAX characters.
std::string_view WrittenTag(std::string_view tag) { return Trimmed(tag).substr(0, INI_TAG_MAX); }

bool IsQuoted(std::string_view v) { return v.size() >= 2 && v.front() == '"' && v.back() == '"'; }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether a trimmed item tag is "base Line" followed by a piece number of 1 to
// 9 digits (not 0), "Line" in any case: then `base` and `number` are set.
bool SplitPiece(std::string_view tag, std::string_view &base, std::uint32_t &number)
{
    static constexpr std::string_view LINE = " line";
    std::size_t digits = 0;
    while (digits < tag.size() && tag[tag.size() - 1 - digits] >= '0' && tag[tag.size() - 1 - digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 9 || tag.size() <= digits + LINE.size())
        return false;
    const std::size_t at = tag.size() - digits - LINE.size();
    for (std::size_t i = 0; i < LINE.size(); ++i)
        if (Fold(tag[at + i]) != LINE[i])
            return false;
    std::uint32_t n = 0;
    for (std::size_t i = tag.size() - digits; i < tag.size(); ++i)
        n = n * 10 + static_cast<std::uint32_t>(tag[i] - '0');
    if (n == 0)
        return false;
    base = tag.substr(0, at);
    number = n;
    return true;
}

} // namespace

namespace {
// The escape each byte takes in a written string value; 0 for none, 'x' for a
// hexadecimal one.
constexpr std::array<char, 256> ESCAPE = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[static_cast<std::size_t>(c)] = 'x';
    t[0x7F] = 'x';
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['"'] = '"';
    t['\\'] = '\\';
    return t;
}();

// Appends `text` escaped as a written string value (without the quotes) to `out`.
void EscapeInto(std::string_view text, std::string &out)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::size_t run = 0;   // start of the bytes not yet appended, which need no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char e = ESCAPE[c];
        if (e == 0)
            continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        if (e == 'x') {
            const char hex[] = {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
            out.append(hex, sizeof hex);
        } else {
            const char pair[] = {'\\', e};
            out.append(pair, sizeof pair);
        }
    }
    out.append(text.data() + run, text.size() - run);
}

// Where the line that starts at `pos` ends: at its CR or LF, or at the end of the text.
std::size_t LineEnd(const std::string &text, std::size_t pos)
{
    const char *begin = text.data() + pos;
    std::size_t n = text.size() - pos;
    if (const void *lf = std::memchr(begin, '\n', n))
        n = static_cast<std::size_t>(static_cast<const char *>(lf) - begin);
    if (const void *cr = std::memchr(begin, '\r', n))
        n = static_cast<std::size_t>(static_cast<const char *>(cr) - begin);
    return pos + n;
}
} // namespace

std::string IniEscape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    EscapeInto(text, out);
    return out;
}

namespace {
// Undoes IniEscape on `text` into `out` (replacing its content).
void UnescapeInto(std::string_view text, std::string &out)
{
    out.clear();
    out.reserve(text.size());
    std::size_t i = 0;
    for (;;) {
        // The bytes up to the next backslash stand for themselves.
        const void *at = std::memchr(text.data() + i, '\\', text.size() - i);
        const std::size_t bs = at ? static_cast<std::size_t>(static_cast<const char *>(at) - text.data()) : text.size();
        out.append(text.data() + i, bs - i);
        if (bs + 1 >= text.size()) {
            // No backslash, or one at the very end, which stays.
            if (bs < text.size())
                out += '\\';
            return;
        }
        i = bs + 2;
        switch (text[bs + 1]) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            const int hi = bs + 2 < text.size() ? HexDigit(text[bs + 2]) : -1;
            const int lo = bs + 3 < text.size() ? HexDigit(text[bs + 3]) : -1;
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i = bs + 4;
            } else {
                out += '\\';
                i = bs + 1;
            }
            break;
        }
        default:
            // An unknown escape stays as it is; the byte after it is read anew.
            out += '\\';
            i = bs + 1;
            break;
        }
    }
}
} // namespace

std::string IniUnescape(const std::string &text)
{
    std::string out;
    UnescapeInto(text, out);
    return out;
}

namespace {
// The hash of a name's key (FNV-1a over the folded characters), from the name
// without the blanks around it.
std::uint32_t TrimmedKeyHash(std::string_view name)
{
    std::uint32_t h = 2166136261u;
    for (const char c : name)
        h = (h ^ static_cast<unsigned char>(Fold(c))) * 16777619u;
    return h;
}

std::uint32_t KeyHash(std::string_view name) { return TrimmedKeyHash(Trimmed(name)); }

} // namespace

template <class Entry>
const Entry *IniText::KeyTable::Find(const std::vector<Entry> &entries, std::string_view name) const
{
    const std::string_view key = Trimmed(name);
    const std::uint32_t hash = TrimmedKeyHash(key);
    if (entries.size() <= SCAN_MAX) {
        // The first entry of a name is the one found.
        for (const Entry &e : entries)
            if (e.key == hash && SameKey(e.Name(), key))
                return &e;
        return nullptr;
    }
    CatchUp(entries);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
        const Entry &e = entries[slots_[i] - 1];
        if (e.key == hash && SameKey(e.Name(), key))
            return &e;
    }
    return nullptr;
}

template <class Entry> void IniText::KeyTable::CatchUp(const std::vector<Entry> &entries) const
{
    if (indexed_ == entries.size())
        return;
    // At most half the slots taken: grow to a power of two and put back what was there.
    if ((used_ + entries.size() - indexed_) * 2 > slots_.size()) {
        std::size_t size = 64;
        while (size < (used_ + entries.size() - indexed_) * 2)
            size *= 2;
        std::vector<std::uint32_t> old(size, 0);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const std::uint32_t slot : old) {
            if (slot == 0)
                continue;
            std::size_t i = entries[slot - 1].key & mask;
            while (slots_[i] != 0)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }
    for (; indexed_ < entries.size(); ++indexed_)
        Insert(entries, indexed_);
}

template <class Entry> void IniText::KeyTable::Insert(const std::vector<Entry> &entries, std::size_t at) const
{
    // Only a key's first entry goes in: a later one of the same key is never found.
    const Entry &added = entries[at];
    const std::string_view key = Trimmed(added.Name());
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = added.key & mask;
    for (; slots_[i] != 0; i = (i + 1) & mask) {
        const Entry &e = entries[slots_[i] - 1];
        if (e.key == added.key && SameKey(e.Name(), key))
            return;
    }
    slots_[i] = static_cast<std::uint32_t>(at + 1);
    ++used_;
}

IniText::Section *IniText::FindSection(std::string_view name)
{
    return const_cast<Section *>(static_cast<const IniText *>(this)->FindSection(name));
}

const IniText::Section *IniText::FindSection(std::string_view name) const
{
    if (haveLast_ && name == lastName_)
        return &sections_[lastFound_];
    const Section *s = sectionTable_.Find(sections_, name);
    if (s) {
        lastName_.assign(name.data(), name.size());
        lastFound_ = static_cast<std::size_t>(s - sections_.data());
        haveLast_ = true;
    }
    return s;
}

IniText::Section &IniText::AddSection(std::string_view name)
{
    Section &s = sections_.emplace_back();
    // A section of a file has some items: room for them at once, not grown one by one.
    s.items.reserve(16);
    s.name = Trimmed(name);
    s.key = KeyHash(s.name);
    return s;
}

const IniText::Item *IniText::Section::find(std::string_view tag) const { return tags.Find(items, tag); }

void IniText::Section::add(std::string tag, std::string value)
{
    const std::uint32_t hash = KeyHash(tag);
    items.push_back(Item{std::move(tag), std::move(value), hash});
}

void IniText::Put(const std::string &section, const std::string &tag, std::string rawValue)
{
    Section *s = FindSection(section);
    if (!s)
        s = &AddSection(section);
    const std::string_view t = WrittenTag(tag);
    if (const Item *item = s->find(t)) {
        s->items[static_cast<std::size_t>(item - s->items.data())].value = std::move(rawValue);
        return;
    }
    s->add(std::string(t), std::move(rawValue));
}

void IniText::PutInt(const std::string &section, const std::string &tag, long long value)
{
    Put(section, tag, std::to_string(value));
}

void IniText::PutString(const std::string &section, const std::string &tag, const std::string &value)
{
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    EscapeInto(value, quoted);
    quoted += '"';
    Put(section, tag, std::move(quoted));
}

bool IniText::RawValue(const std::string &section, const std::string &tag, std::string_view &value,
                       std::string &joined, bool &quoted) const
{
    const Section *s = FindSection(section);
    if (!s)
        return false;
    if (const Item *item = s->find(tag)) {
        value = item->value;
        quoted = IsQuoted(value);
        if (quoted)
            value = value.substr(1, value.size() - 2);
        return true;
    }
    if (!s->JoinPieces(tag, joined, quoted))
        return false;
    value = joined;
    return true;
}

bool IniText::Section::JoinPieces(std::string_view tag, std::string &joined, bool &quoted) const
{
    if (piecesFor != items.size()) {
        pieces.clear();
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::string_view base;
            std::uint32_t n = 0;
            if (SplitPiece(Trimmed(items[i].tag), base, n))
                pieces.push_back(Piece{TrimmedKeyHash(base), n, static_cast<std::uint32_t>(i)});
        }
        std::sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) {
            return std::tie(a.key, a.number, a.item) < std::tie(b.key, b.number, b.item);
        });
        piecesFor = items.size();
    }
    // A value cut into pieces: tag Line1, Line2, ... consecutive from 1, the
    // first item of each number taken.
    const std::string_view wanted = Trimmed(tag);
    const std::uint32_t hash = TrimmedKeyHash(wanted);
    auto it = std::lower_bound(pieces.begin(), pieces.end(), hash,
                               [](const Piece &p, std::uint32_t h) { return p.key < h; });
    joined.clear();
    quoted = false;
    std::uint32_t next = 1;
    for (; it != pieces.end() && it->key == hash; ++it) {
        const Item &item = items[it->item];
        std::string_view base;
        std::uint32_t n = 0;
        if (!SplitPiece(Trimmed(item.tag), base, n) || !FoldedEqual(base, wanted) || n < next)
            continue;   // another tag of the same hash, or a later item of a number taken
        if (n > next)
            break;      // a gap: the pieces end
        const std::string &p = item.value;
        if (IsQuoted(p)) {
            quoted = true;
            joined.append(p, 1, p.size() - 2);
        } else {
            joined += p;
        }
        ++next;
    }
    return next > 1;
}

int IniText::GetInt(const std::string &section, const std::string &tag, long long &value) const
{
    std::string_view raw;
    std::string joined;
    bool quoted = false;
    if (!RawValue(section, tag, raw, joined, quoted))
        return INI_MISSING;
    std::size_t i = 0;
    if (i < raw.size() && (raw[i] == '-' || raw[i] == '+'))
        ++i;
    if (i >= raw.size())
        return INI_NOT_INTEGER;
    for (std::size_t d = i; d < raw.size(); ++d)
        if (raw[d] < '0' || raw[d] > '9')
            return INI_NOT_INTEGER;
    // Digits only: the value or, past the range of long long, no integer.
    long long v = 0;
    const char *end = raw.data() + raw.size();
    const auto r = std::from_chars(raw.data() + (raw[0] == '+' ? 1 : 0), end, v);
    if (r.ec != std::errc() || r.ptr != end)
        return INI_NOT_INTEGER;
    value = v;
    return INI_FOUND;
}

int IniText::GetInt(const std::string &section, const std::string &tag, int &value) const
{
    long long v = 0;
    const int rc = GetInt(section, tag, v);
    if (rc != INI_FOUND)
        return rc;
    if (v < INT32_MIN || v > INT32_MAX)
        return INI_NOT_INTEGER;
    value = static_cast<int>(v);
    return INI_FOUND;
}

int IniText::GetString(const std::string &section, const std::string &tag, std::string &value,
                       std::size_t maxChars) const
{
    std::string_view raw;
    std::string joined;
    bool quoted = false;
    if (!RawValue(section, tag, raw, joined, quoted))
        return INI_MISSING;
    if (quoted)
        UnescapeInto(raw, value);
    else
        value.assign(raw.data(), raw.size());
    if (value.size() > maxChars)
        value.resize(maxChars);
    return INI_FOUND;
}

std::vector<std::string> IniText::SectionNames() const
{
    std::vector<std::string> names;
    for (const Section &s : sections_)
        names.push_back(s.name);
    return names;
}

std::vector<std::string> IniText::Tags(const std::string &section) const
{
    std::vector<std::string> tags;
    if (const Section *s = FindSection(section))
        for (const Item &item : s->items)
            tags.push_back(item.tag);
    return tags;
}

bool IniText::HasSection(const std::string &section) const { return FindSection(section) != nullptr; }

std::string IniText::Serialise() const
{
    std::string out;
    for (const Section &s : sections_) {
        out.append("[").append(s.name).append("]\r\n");
        for (const Item &item : s.items) {
            const std::string_view value = item.value;
            const bool quoted = IsQuoted(value);
            const std::string_view body = quoted ? value.substr(1, value.size() - 2) : value;
            if (body.size() <= INI_PIECE_LEN) {
                out.append(item.tag).append(" = ").append(item.value).append("\r\n");
                continue;
            }
            const char *q = quoted ? "\"" : "";
            int n = 1;
            for (std::size_t at = 0; at < body.size(); at += INI_PIECE_LEN, ++n) {
                char suffix[16];
                std::snprintf(suffix, sizeof suffix, " Line%04d", n);
                out.append(item.tag).append(suffix).append(" = ").append(q);
                out.append(body.substr(at, INI_PIECE_LEN)).append(q).append("\r\n");
            }
        }
        out += "\r\n";
    }
    return out;
}

void IniText::Parse(const std::string &text)
{
    Clear();
    Section *current = nullptr;
    // A UTF-8 byte-order mark, as some editors put before the text, is no part of it.
    std::size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < text.size()) {
        std::size_t end = LineEnd(text, pos);
        // The line is [b, e): at most INI_LINE_MAX characters, blanks around it left out.
        std::size_t b = pos, e = pos + std::min(end - pos, INI_LINE_MAX);
        // CR LF, LF or CR ends a line.
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            pos = end + 2;
        else
            pos = end + 1;

        while (b < e && IsBlank(text[b]))
            ++b;
        while (e > b && IsBlank(text[e - 1]))
            --e;
        if (b == e || text[b] == ';')
            continue;
        if (text[b] == '[' && text[e - 1] == ']') {
            const std::string_view name = Trimmed(std::string_view(text).substr(b + 1, e - b - 2));
            current = FindSection(name);
            if (!current)
                current = &AddSection(name);
            continue;
        }
        const char *eqAt = static_cast<const char *>(std::memchr(text.data() + b, '=', e - b));
        if (!eqAt || !current)
            continue;
        const std::size_t eq = static_cast<std::size_t>(eqAt - text.data());
        std::size_t tb = b, te = eq, vb = eq + 1, ve = e;
        while (te > tb && IsBlank(text[te - 1]))
            --te;
        while (vb < ve && IsBlank(text[vb]))
            ++vb;
        if (tb == te || vb == ve)
            continue;
        current->add(text.substr(tb, te - tb), text.substr(vb, ve - vb));
    }
}

std::string_view IniTrimmed(std::string_view text) { return Trimmed(text); }
bool IniSameName(std::string_view a, std::string_view b) { return FoldedEqual(Trimmed(a), Trimmed(b)); }

bool IniReadText(const std::string &path, std::string &text, std::string &why)
{
    text.clear();
    // Opened without waiting (a FIFO would block the open until a writer comes),
    // then only a regular file of a sane size is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = false;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if (st.st_size > INI_FILE_MAX) {
        why = "larger than 1 MB";
    } else {
        // Read at most one byte beyond the limit: a file that grows meanwhile is still caught.
        text.resize(static_cast<std::size_t>(INI_FILE_MAX) + 1);
        std::size_t got = 0;
        ok = true;
        while (got < text.size()) {
            const ssize_t r = ::read(fd, &text[got], text.size() - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                why = std::strerror(errno);
                ok = false;
                break;
            }
            if (r == 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        text.resize(got);
        if (ok && got > static_cast<std::size_t>(INI_FILE_MAX)) {
            why = "larger than 1 MB";
            ok = false;
        }
    }
    ::close(fd);
    if (!ok)
        text.clear();
    return ok;
}

bool IniReadFromFile(IniText &ini, const std::string &path, std::string *why)
{
    ini.Clear();
    std::string text, reason;
    if (!IniReadText(path, text, reason)) {
        if (why)
            *why = reason;
        return false;
    }
    ini.Parse(text);
    return true;
}

bool IniWriteToFile(const IniText &ini, const std::string &path) { return WriteFileAtomically(path, ini.Serialise()); }
