// The INI text format: the writer's exact bytes, the escapes, long values cut
// into pieces, the reading rules for files edited by hand, and atomic writes.
#include "files/atomicfile.h"
#include "files/ini.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns "<missing>" when the file cannot be opened, so a missing file never matches written
// content.
std::string ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

TEST(IniFormat, WritesSectionsAndItemsInPutOrderWithCrLf)
{
    IniText ini;
    // Sections are written in the order they were first put, so B comes before A, and each section
    // ends with an empty line.
    ini.PutInt("B", "second", 2);
    ini.PutString("A", "name", "x");
    ini.PutInt("B", " first ", -7);      // blanks around the tag are dropped
    // Sections and tags match regardless of case, so this replaces second's value 2 with 20 in its
    // first place, above first.
    ini.PutInt("b", "SECOND", 20);       // an existing tag keeps its place
    // Strings are written in quotes, integers bare.
    EXPECT_EQ(ini.Serialise(), "[B]\r\nsecond = 20\r\nfirst = -7\r\n\r\n"
                               "[A]\r\nname = \"x\"\r\n\r\n");
}

TEST(IniFormat, EscapesAndReadsBackEveryCharacter)
{
    const struct {
        std::string text, written;
    } cases[] = {
        {"tab\there", "tab\\there"},
        {"a\nb\rc", "a\\nb\\rc"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\dir\\", "C:\\\\dir\\\\"},
        {std::string("\x01\x1f\x7f", 3), "\\x01\\x1f\\x7f"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"µm", "µm"},
    };
    // Each text is written with its escapes and must read back unchanged: a tab becomes \t, a
    // quote \", a backslash is doubled, and other control bytes, 0x7F and NUL included, take \x
    // with two hex digits, while the bytes of µ pass unchanged.
    for (const auto &c : cases) {
        IniText ini;
        ini.PutString("S", "T", c.text);
        EXPECT_EQ(ini.Serialise(), "[S]\r\nT = \"" + c.written + "\"\r\n\r\n") << c.written;
        IniText back;
        back.Parse(ini.Serialise());
        std::string read;
        ASSERT_EQ(back.GetString("S", "T", read), INI_FOUND);
        EXPECT_EQ(read, c.text) << c.written;
    }
}

TEST(IniFormat, LongValuesAreCutIntoNumberedPiecesAndJoinedBack)
{
    // 170 characters are cut into pieces of 80, 80 and 10, numbered Line0001 to Line0003 behind
    // the tag, and the next item follows the last piece.
    const std::string v(170, 'a');
    IniText ini;
    ini.PutString("S", "DATA", v);
    ini.PutInt("S", "N", 1);
    EXPECT_EQ(ini.Serialise(), "[S]\r\n"
                               "DATA Line0001 = \"" + std::string(80, 'a') + "\"\r\n"
                               "DATA Line0002 = \"" + std::string(80, 'a') + "\"\r\n"
                               "DATA Line0003 = \"" + std::string(10, 'a') + "\"\r\n"
                               "N = 1\r\n\r\n");
    // Exactly 80 characters stay on one line; the escapes count, the quotes do not.
    IniText exact;
    exact.PutString("S", "T", std::string(80, 'b'));
    EXPECT_EQ(exact.Serialise().find("Line"), std::string::npos);

    // A cut through an escape ("\" ends piece 1, "n" starts piece 2) reads back whole.
    const std::string split = std::string(79, 'c') + "\n" + "tail";
    const std::string long2[] = {v, split};
    for (const std::string &text : long2) {
        IniText w;
        w.PutString("S", "DATA", text);
        IniText r;
        r.Parse(w.Serialise());
        std::string read;
        // The lower-case section and tag find the pieces that were written under S and DATA.
        ASSERT_EQ(r.GetString("s", "data", read), INI_FOUND);
        EXPECT_EQ(read, text);
    }
}

TEST(IniFormat, ReadingRules)
{
    // Forty sections or items: past the few that are searched one by one.
    std::string manyItems, manySections;
    for (int i = 0; i < 40; ++i) {
        manyItems += "F" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
        manySections += "[X" + std::to_string(i) + "]\r\n";
    }
    // Values outside quotes are taken as written, backslashes included; inside quotes, an unknown
    // escape such as \q, or \x with one hex digit, stays as it is.
    const struct {
        const char *what;
        std::string text;
        const char *section, *tag;
        int result;          // of GetString
        std::string value;
    } cases[] = {
        {"LF endings", "[S]\nT = \"v\"\nU = 1\n", "S", "T", INI_FOUND, "v"},
        {"CR endings", "[S]\rT = \"v\"\r", "S", "T", INI_FOUND, "v"},
        {"no line end at the end", "[S]\r\nT = \"v\"", "S", "T", INI_FOUND, "v"},
        {"case and blanks", "  [ sEcTiOn ]  \r\n   panel width=900\r\n", "SECTION", "Panel Width", INI_FOUND, "900"},
        {"comment", "[S]\r\n; T = \"v\"\r\n", "S", "T", INI_MISSING, ""},
        {"before any section", "T = \"v\"\r\n[S]\r\n", "S", "T", INI_MISSING, ""},
        {"no equals sign", "[S]\r\nT \"v\"\r\n", "S", "T", INI_MISSING, ""},
        {"empty value", "[S]\r\nT =   \r\n", "S", "T", INI_MISSING, ""},
        {"empty tag", "[S]\r\n = \"v\"\r\n", "S", "", INI_MISSING, ""},
        {"empty quoted string", "[S]\r\nT = \"\"\r\n", "S", "T", INI_FOUND, ""},
        {"first equals sign splits", "[S]\r\nT = a=b\r\n", "S", "T", INI_FOUND, "a=b"},
        {"unquoted keeps backslashes", "[S]\r\nT = C:\\temp\\new\r\n", "S", "T", INI_FOUND, "C:\\temp\\new"},
        {"unknown escape kept", "[S]\r\nT = \"a\\qb\\x4\"\r\n", "S", "T", INI_FOUND, "a\\qb\\x4"},
        {"section opened twice", "[S]\r\nA = 1\r\n[R]\r\n[s]\r\nT = \"v\"\r\n", "S", "T", INI_FOUND, "v"},
        {"first of two items", "[S]\r\nT = \"1\"\r\nT = \"2\"\r\n", "S", "T", INI_FOUND, "1"},
        {"pieces stop at a gap", "[S]\r\nT Line0001 = \"a\"\r\nT Line0003 = \"c\"\r\n", "S", "T", INI_FOUND, "a"},
        {"pieces without leading zeros", "[S]\r\nT line2 = \"b\"\r\nT LINE1 = \"a\"\r\n", "S", "T", INI_FOUND, "ab"},
        {"first item of a piece number", "[S]\r\nT Line0001 = \"a\"\r\nt line1 = \"x\"\r\nT Line0002 = \"b\"\r\n", "S", "T",
         INI_FOUND, "ab"},
        {"pieces of another tag", "[S]\r\nTT Line0001 = \"a\"\r\nT  Line0001 = \"b\"\r\nT Line = \"c\"\r\n", "S", "T",
         INI_MISSING, ""},
        {"piece 0 or ten digits", "[S]\r\nT Line0 = \"a\"\r\nT Line0000000001 = \"b\"\r\n", "S", "T", INI_MISSING, ""},
        {"piece 1 missing", "[S]\r\nT Line0002 = \"b\"\r\n", "S", "T", INI_MISSING, ""},
        {"case and blanks among many", "[S]\r\n" + manyItems + "   panel width=900\r\n", "s", " Panel Width ",
         INI_FOUND, "900"},
        {"first of two items among many", "[S]\r\n" + manyItems + "T = \"1\"\r\n t  = \"2\"\r\n", "S", "T", INI_FOUND,
         "1"},
        {"missing among many", "[S]\r\n" + manyItems, "S", "F40", INI_MISSING, ""},
        {"section opened twice among many", manySections + "[S]\r\nA = 1\r\n" + manySections + "[ s ]\r\nT = \"v\"\r\n",
         "S", "T", INI_FOUND, "v"},
        {"pieces among many", "[S]\r\n" + manyItems + "T Line0002 = \"b\"\r\nT Line0001 = \"a\"\r\n", "S", "T",
         INI_FOUND, "ab"},
        {"line cut at 1024", "[S]\r\nT = " + std::string(2000, 'x') + "\r\n", "S", "T", INI_FOUND,
         std::string(1024 - 4, 'x')},
    };
    // Pieces are joined from number 1 upward, whatever their order in the file, their case or
    // their leading zeros, and stop at the first missing number: with 1 and 3 present only piece 1
    // counts, and without piece 1 the tag is missing.
    for (const auto &c : cases) {
        IniText ini;
        // A line is kept only to its first 1024 bytes: after the 4 bytes of "T = ", 1020 of the
        // 2000 x remain; a repeated tag or piece number is ignored, and a section opened again
        // continues the first.
        ini.Parse(c.text);
        std::string value;
        EXPECT_EQ(ini.GetString(c.section, c.tag, value), c.result) << c.what;
        // The value is compared only when the item was found; a missing item leaves nothing to
        // compare.
        if (c.result == INI_FOUND) {
            EXPECT_EQ(value, c.value) << c.what;
        }
    }
}

// Items put one by one, each looked up as it comes: whether a section holds a
// few items or many, every tag is found whatever its case and blanks, and a
// tag put again keeps its place and takes the new value.
TEST(IniFormat, PutsAndLookupsAgreeForFewAndManyItems)
{
    // The item counts take one section from 3 items, through 16 and 17, up to 300.
    for (const int n : {3, 16, 17, 40, 300}) {
        IniText ini;
        for (int i = 0; i < n; ++i) {
            ini.PutInt("Sec", "Tag " + std::to_string(i), i);
            long long v = -1;
            // Each put is followed by a lookup of an earlier tag, in other case and with blanks:
            // after tag 5 is put, " tag 2" must give 2.
            ASSERT_EQ(ini.GetInt(" SEC ", " tag " + std::to_string(i / 2), v), INI_FOUND) << n << " items, tag " << i;
            EXPECT_EQ(v, i / 2) << n;
        }
        // Putting tag 0 again in other case keeps the count at n and keeps tag 0 first, now with
        // the value 1000.
        ini.PutInt("sec", "TAG 0", 1000);
        EXPECT_EQ(ini.Tags("Sec").size(), static_cast<std::size_t>(n)) << n;
        long long v = -1;
        EXPECT_EQ(ini.GetInt("Sec", "Tag 0", v), INI_FOUND) << n;
        EXPECT_EQ(v, 1000) << n;
        // Tag n was never put, since the tags run from 0 to n - 1.
        EXPECT_EQ(ini.GetInt("Sec", "Tag " + std::to_string(n), v), INI_MISSING) << n;
        EXPECT_EQ(ini.Tags("Sec").front(), "Tag 0") << n;
        // A value put in pieces after a lookup found none is found.
        std::string value;
        EXPECT_EQ(ini.GetString("Sec", "Long", value), INI_MISSING) << n;
        // Pieces put in reverse order still join as "ab", even though the lookup just before found
        // no Long.
        ini.PutString("Sec", "Long Line0002", "b");
        ini.PutString("Sec", "Long Line0001", "a");
        EXPECT_EQ(ini.GetString("Sec", "long", value), INI_FOUND) << n;
        EXPECT_EQ(value, "ab") << n;
        // Text read anew replaces everything, the section just read from included.
        ini.Parse("[Other]\r\nTag 0 = 1\r\n");
        EXPECT_EQ(ini.GetInt("Sec", "Tag 0", v), INI_MISSING) << n;
        EXPECT_EQ(ini.GetInt("other", "Tag 0", v), INI_FOUND) << n;
    }
}

TEST(IniFormat, IntegersReadOnlyFromDecimalIntegers)
{
    const struct {
        const char *value;
        int result;
        int expected;
    } cases[] = {
        {"42", INI_FOUND, 42}, {"-7", INI_FOUND, -7}, {"+3", INI_FOUND, 3}, {"\"5\"", INI_FOUND, 5},
        {"12a", INI_NOT_INTEGER, 0}, {"1.5", INI_NOT_INTEGER, 0}, {"-", INI_NOT_INTEGER, 0},
        {"0x10", INI_NOT_INTEGER, 0}, {"99999999999", INI_NOT_INTEGER, 0}, {"\"\"", INI_NOT_INTEGER, 0},
    };
    // Only an optional sign and decimal digits, quoted or not, count as an integer; hex, a
    // fraction, a lone sign, an empty quoted string and 99999999999, which is beyond what an int
    // holds, all give INI_NOT_INTEGER.
    for (const auto &c : cases) {
        IniText ini;
        ini.Parse(std::string("[S]\nN = ") + c.value + "\n");
        int v = 1234;
        EXPECT_EQ(ini.GetInt("S", "N", v), c.result) << c.value;
        // When the read is refused, the output keeps its prior value 1234.
        EXPECT_EQ(v, c.result == INI_FOUND ? c.expected : 1234) << c.value;
    }
    IniText empty;
    int v = 9;
    // A missing item also leaves the output at its prior value, 9.
    EXPECT_EQ(empty.GetInt("S", "N", v), INI_MISSING);
    EXPECT_EQ(v, 9);
}

TEST(IniFile, RoundTripThroughAFile)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("t.ini").toStdString();
    IniText ini;
    ini.PutString("A", "host", "host \"name\"");
    ini.PutInt("A", "n", -1);
    ini.PutString("B", "long", std::string(200, 'z'));
    // The 200-character value goes out in pieces, and the file's bytes must equal Serialise
    // exactly.
    ASSERT_TRUE(IniWriteToFile(ini, path));
    EXPECT_EQ(ReadAll(QString::fromStdString(path)), ini.Serialise());

    IniText back;
    ASSERT_TRUE(IniReadFromFile(back, path));
    // Reading the file back gives the same text, pieces of the long value included, with the
    // sections in file order.
    EXPECT_EQ(back.Serialise(), ini.Serialise());
    EXPECT_EQ(back.SectionNames(), (std::vector<std::string>{"A", "B"}));
    // A read that finds no file still empties the object it reads into, so no section from the
    // earlier read remains.
    EXPECT_FALSE(IniReadFromFile(back, dir.filePath("none.ini").toStdString()));
    EXPECT_TRUE(back.SectionNames().empty());
}

TEST(AtomicFile, AFailedWriteLeavesThePreviousFileAndNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.ini");
    ASSERT_TRUE(WriteFileAtomically(path.toStdString(), "old content\r\n"));

    // The switch makes the next write fail; it is turned off right away so later writes work.
    SetAtomicWriteFaultForTest(true);
    EXPECT_FALSE(WriteFileAtomically(path.toStdString(), std::string(4096, 'n')));
    SetAtomicWriteFaultForTest(false);
    EXPECT_EQ(ReadAll(path), "old content\r\n");
    // Listing hidden files as well shows that no temporary file was left beside f.ini.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"f.ini"});

    // A directory that does not exist: nothing is written, nothing breaks.
    EXPECT_FALSE(WriteFileAtomically(dir.filePath("no/such/dir/f.ini").toStdString(), "x"));
    // The whole file is replaced, nothing of the former content survives.
    ASSERT_TRUE(WriteFileAtomically(path.toStdString(), "new"));
    EXPECT_EQ(ReadAll(path), "new");
}

} // namespace
