// The INI text format shared by the settings file, the parameter file and the
// hardware-info file: sections in the order first put, items in the order first
// put, "tag = value" lines ending in CR LF, quoted and escaped strings, long
// values cut into "tag LineNNNN" pieces. The reader accepts files edited by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t INI_TAG_MAX = 255;         // characters of a written tag
constexpr std::size_t INI_PIECE_LEN = 80;        // characters of a written value piece
constexpr std::size_t INI_LINE_MAX = 1024;       // characters of a read line
constexpr long long INI_FILE_MAX = 1024 * 1024;  // bytes of a file the reader takes

// Results of IniText::GetInt and IniText::GetString.
enum IniResult { INI_FOUND = 1, INI_MISSING = 0, INI_NOT_INTEGER = -1 };

class IniText {
public:
    // Puts an item; a tag that already exists in the section (compared without
    // regard to case and surrounding blanks) keeps its place and gets the new value.
    void PutInt(const std::string &section, const std::string &tag, long long value);
    void PutString(const std::string &section, const std::string &tag, const std::string &value);

    // INI_FOUND and the value, INI_MISSING, or INI_NOT_INTEGER (value left alone).
    [[nodiscard]] int GetInt(const std::string &section, const std::string &tag, long long &value) const;
    [[nodiscard]] int GetInt(const std::string &section, const std::string &tag, int &value) const;
    // INI_FOUND and the value with its escapes undone (at most maxChars
    // characters kept), or INI_MISSING (value left alone).
    [[nodiscard]] int GetString(const std::string &section, const std::string &tag, std::string &value,
                  std::size_t maxChars = std::string::npos) const;

    std::vector<std::string> SectionNames() const;
    std::vector<std::string> Tags(const std::string &section) const;
    bool HasSection(const std::string &section) const;

    // The file's bytes, exactly as written.
    std::string Serialise() const;
    // Replaces the content by what a file's text holds (reading rules).
    void Parse(const std::string &text);
    void Clear()
    {
        sections_.clear();
        sectionTable_.Clear();
        haveLast_ = false;
    }

private:
    // Finds entries (sections or a section's items) by name key: the name with
    // case folded in ASCII and the blanks around it left out. Each entry keeps
    // the hash of its key; a few entries are scanned by it, many are found
    // through an open-addressed table of each key's first entry, brought up to
    // date when searched. Nothing is allocated per lookup.
    class KeyTable {
    public:
        template <class Entry> const Entry *Find(const std::vector<Entry> &entries, std::string_view name) const;
        void Clear()
        {
            slots_.clear();
            indexed_ = 0;
            used_ = 0;
        }

    private:
        template <class Entry> void CatchUp(const std::vector<Entry> &entries) const;
        template <class Entry> void Insert(const std::vector<Entry> &entries, std::size_t at) const;
        mutable std::vector<std::uint32_t> slots_;   // entry index + 1; 0 is free
        mutable std::size_t indexed_ = 0;            // entries looked at for the table
        mutable std::size_t used_ = 0;               // slots taken
    };
    struct Item {
        std::string tag;
        std::string value;     // as it stands in the file: quotes and escapes included
        std::uint32_t key = 0; // hash of the tag's name key
        const std::string &Name() const { return tag; }
    };
    struct Section {
        std::string name;
        std::uint32_t key = 0; // hash of the name's key
        std::vector<Item> items;
        KeyTable tags;
        // The items whose tag is "tag Line" and a piece number, sorted by the
        // hash of the tag's key, then number, then place: built when a tag is
        // not found, for the items up to `piecesFor`.
        struct Piece {
            std::uint32_t key;
            std::uint32_t number;
            std::uint32_t item;
        };
        mutable std::vector<Piece> pieces;
        mutable std::size_t piecesFor = 0;
        // The value cut into pieces under `tag`, joined into `joined`; false when
        // there is no piece 1. `quoted` as for RawValue.
        bool JoinPieces(std::string_view tag, std::string &joined, bool &quoted) const;
        const Item *find(std::string_view tag) const;
        void add(std::string tag, std::string value);
        const std::string &Name() const { return name; }
    };
    Section *FindSection(std::string_view name);
    const Section *FindSection(std::string_view name) const;
    Section &AddSection(std::string_view name);
    void Put(const std::string &section, const std::string &tag, std::string rawValue);
    // The raw value of a tag, joined from its pieces when it was cut; quotes of
    // each piece removed. `quoted` tells whether the value was a quoted string.
    // `value` views the item's own text, or `joined` when it was cut.
    bool RawValue(const std::string &section, const std::string &tag, std::string_view &value, std::string &joined,
                  bool &quoted) const;

    std::vector<Section> sections_;
    KeyTable sectionTable_;
    // The name last asked for, as given, and the place of the section it found
    // (readers ask for one section many times in a row). Sections are only
    // added, so what a name found stays what it finds until Clear.
    mutable std::string lastName_;
    mutable std::size_t lastFound_ = 0;
    mutable bool haveLast_ = false;
};

// Escapes a text as a written string value (without the quotes).
std::string IniEscape(const std::string &text);
// Undoes IniEscape; unknown or incomplete escapes stay as they are.
std::string IniUnescape(const std::string &text);

// A text without the blanks (spaces, tabs) around it, as the INI reader trims names and values.
std::string_view IniTrimmed(std::string_view text);
// Whether two names are the same but for case and the blanks around them, as the INI reader compares them.
bool IniSameName(std::string_view a, std::string_view b);

// Reads a file into `ini`. Returns false (ini emptied) when it cannot be read,
// is not a regular file (a FIFO, a device, a directory) or is larger than
// INI_FILE_MAX; `why` then holds the reason ("not a regular file", "larger than
// 1 MB", or the system's reason). A UTF-8 byte-order mark before the text is skipped.
[[nodiscard]] bool IniReadFromFile(IniText &ini, const std::string &path, std::string *why = nullptr);
// The bytes of such a file, with the same checks and words; false (text empty, `why` set) when it cannot be read.
[[nodiscard]] bool IniReadText(const std::string &path, std::string &text, std::string &why);
// Writes `ini` to a file, replacing it atomically. Returns false on failure
// (the previous file, if any, is left unchanged).
[[nodiscard]] bool IniWriteToFile(const IniText &ini, const std::string &path);
