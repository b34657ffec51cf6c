// The add-in's strings and files: the language resource file (its format, the choice of
// language and the English fallback, the message when it is missing), the module's folder
// and icon paths, whole-file reads, file base names and the model-file dialog.
#include "AddinFixture.h"
#include "addin/AddinFiles.h"
#include "addin/StringTable.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/TempDirectory.h"
#include "platform/ComBstr.h"
#include "platform/Registry.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsModules.h"
#include "platform/WinShimsSystemInfo.h"
#include "platform/WinShimsText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// MAKELANGID puts the sublanguage above the ten bits of the primary language: English is 9 and the
// default sublanguage 1, giving 0x0409.
constexpr LANGID kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
constexpr LANGID kGermany = MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT);
constexpr LANGID kBrazil = MAKELANGID(LANG_PORTUGUESE, 0x01);

// Binary mode keeps CR LF pairs and UTF-8 bytes exactly as given. The stream is a temporary, so
// the file is flushed and closed before the function returns and can be read at once.
void writeFile(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios_base::binary) << bytes;
}

std::string fileText(const fs::path& path)
{
    std::ifstream file(path, std::ios_base::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string languageText(std::string_view entries)
{
    return std::string(cxStringTable::kFormatLine) + "\n" + std::string(entries);
}

// Assumes the narrow form of the path is UTF-8, which is how the expected wide paths below are
// built too.
std::wstring wide(const fs::path& path) { return cxplat::fromUtf8(path.string()); }

// A module folder of its own with the add-in module entered under a file name, a fresh
// registry and dialog script, the user's language set; everything undone at the end.
class AddinFilesTest : public ::testing::Test {
protected:
    // The loaded string table outlives a single test, so it is dropped here first; otherwise a
    // test about a missing file could still be served the strings of the one before.
    void SetUp() override
    {
        ResetAddinResources();
        cxplat::resetDialogs();
        cxplat::setDialogEcho(false);
        cxplat::resetProcessRegistry();
        cxplat::setUserDefaultLangId(kEnglishUs);
    }
    // The module handle is null in tests that never registered one. The remaining calls put the
    // process-wide state back for tests that don't use this fixture.
    void TearDown() override
    {
        if (mModule)
            cxplat::unregisterModule(mModule);
        ResetAddinResources();
        cxplat::resetDialogs();
        cxplat::setDialogEcho(true);
        cxplat::resetProcessRegistry();
        cxplat::setUserDefaultLangId(std::nullopt);
    }

    // Only a path is entered; no module file is written, because the lookups under test work on
    // the path alone.
    void registerModule(const std::wstring& fileName = L"cxSwAddinU.dll")
    {
        mModule = cxplat::registerModule(wide(folder.path()) + L"/" + fileName);
    }
    // Despite its extension the file is plain text in the string table's format. The path must
    // match the one the add-in composes: module folder, "lang", language name, file name.
    fs::path languageFile(std::string_view language) const
    {
        return folder.path() / "lang" / language / "cxSwAddinResU.dll";
    }
    void writeLanguage(std::string_view language, std::string_view entries)
    {
        writeFile(languageFile(language), languageText(entries));
    }

    cxtest::TempDirectory folder;
    // Set by registerModule or directly by a test, and released in TearDown.
    HMODULE mModule = nullptr;
};

// --- the format of the language resource file ---

TEST(StringTableTest, ReadsEntriesWithEscapesCommentsAndLineEnds)
{
    // The text starts with a UTF-8 byte order mark and mixes CR LF with LF line ends; neither may
    // end up in an entry.
    const std::string text = "\xEF\xBB\xBF" + std::string(cxStringTable::kFormatLine) +
                             "\r\n"
                             "# a comment = not an entry\n"
                             "\n"
                             "   \t\n"
                             "8003 = The file\\ncannot be found.\r\n"
                             "  8004=Millim\xC3\xA8tres  \n"
                             "8005 = tab\\there \\\\ backslash\\r\n"
                             "8006 =\n"
                             "0 = a = b\n"
                             "65535 = last";
    cxStringTable::ParseError error;
    const auto table = cxStringTable::parse(text, &error);
    ASSERT_TRUE(table) << error.line << ": " << error.reason;
    // The six are 8003, 8004, 8005, 8006, 0 and 65535. The comment line adds none although it
    // contains an equals sign, nor do the two blank lines.
    EXPECT_EQ(table->size(), 6u);
    EXPECT_EQ(table->text(8003), L"The file\ncannot be found.");
    // Blanks around the id and the text are dropped, and the bytes C3 A8 decode to U+00E8.
    EXPECT_EQ(table->text(8004), L"Millim\u00E8tres");
    // The carriage return at the end was written as an escape, so it belongs to the text and
    // survives, unlike the raw one that ends a line.
    EXPECT_EQ(table->text(8005), L"tab\there \\ backslash\r");
    // find tells an empty entry from a missing one: a pointer to an empty text for 8006, null for
    // 8007. text returns an empty string for both.
    ASSERT_NE(table->find(8006), nullptr);
    EXPECT_EQ(*table->find(8006), L"");
    // Only the first equals sign separates the id from the text; later ones are part of the text.
    EXPECT_EQ(table->text(0), L"a = b");
    // 65535 is the highest id accepted, and the last line needs no line end.
    EXPECT_EQ(table->text(65535), L"last");
    EXPECT_EQ(table->find(8007), nullptr);
    EXPECT_EQ(table->text(8007), L"");
}

TEST(StringTableTest, RefusesMalformedTextsNamingTheLine)
{
    const std::string header = std::string(cxStringTable::kFormatLine) + "\n";
    struct Case {
        std::string text;
        std::size_t line;
    };
    const std::vector<Case> cases{
        {"", 1},
        {"8003 = no header\n", 1},
        {"cxSwAddin strings 2\n8003 = x\n", 1},
        {header + "8003 = x\n8003 = again\n", 3},
        {header + "\n8003 the equals sign is missing\n", 3},
        {header + "text = x\n", 2},
        {header + "-1 = x\n", 2},
        {header + "65536 = x\n", 2},
        {header + "= x\n", 2},
        {header + "8003 = unknown \\q escape\n", 2},
        {header + "8003 = ends in a backslash\\\n", 2},
        {header + "8003 = bad \xC3( UTF-8\n", 2},
        {header + "8003 = overlong \xC0\xAF\n", 2},
        {header + "# comment\n8003 = zero" + std::string(1, '\0') + "byte\n", 3},
    };
    for (const Case& c : cases) {
        cxStringTable::ParseError error;
        EXPECT_FALSE(cxStringTable::parse(c.text, &error)) << c.text;
        // Even an empty text must name a line, which is 1.
        EXPECT_EQ(error.line, c.line) << c.text << " -> " << error.reason;
        EXPECT_FALSE(error.reason.empty()) << c.text;
    }
}

TEST_F(AddinFilesTest, MalformedFileFailsWithOneDebugLineNamingFileAndLine)
{
    const fs::path file = folder.file("broken.dll");
    // The format line is 1 and the good entry 2, so the fault is reported as "(3)" right after the
    // file name.
    writeFile(file, languageText("8003 = fine\n8004 missing the sign\n"));
    cxtest::DebugCapture debug;
    EXPECT_FALSE(cxStringTable::load(wide(file)));
    ASSERT_EQ(debug.count(), 1u);
    EXPECT_NE(debug.texts()[0].find(file.string() + "(3)"), std::string::npos) << debug.texts()[0];

    debug.clear();
    EXPECT_FALSE(cxStringTable::load(wide(folder.file("missing.dll"))));
    // A folder can't be read as a file and fails in the same way, with a debug line of its own;
    // together with the missing file that makes two.
    EXPECT_FALSE(cxStringTable::load(wide(folder.path())));
    ASSERT_EQ(debug.count(), 2u);
    EXPECT_NE(debug.texts()[0].find("missing.dll"), std::string::npos);
}

TEST_F(AddinFilesTest, OversizedFileIsRefusedUnread)
{
    const fs::path file = folder.file("huge.dll");
    writeFile(file, languageText("8003 = x\n"));
    // Growing the file to one byte past the limit avoids writing that much data. The entry at its
    // start is well formed, but nothing of it may be returned.
    fs::resize_file(file, cxStringTable::kMaxFileBytes + 1);
    cxtest::DebugCapture debug;
    EXPECT_FALSE(cxStringTable::load(wide(file)));
    EXPECT_EQ(debug.count(), 1u);
}

// Every text the add-in reads from the language file, by id.
TEST_F(AddinFilesTest, ShippedEnglishHoldsEveryTextTheAddinShows)
{
    // Copies the strings file from the source tree, so this checks the real texts and not a
    // sample.
    addintest::installLanguageFile(folder.path());
    const auto table = cxStringTable::load(wide(languageFile("English")));
    ASSERT_TRUE(table);
    // With the two ranges added below, 13 + 15 + 3 = 31 ids are checked. An id the add-in starts
    // to read from the language file belongs here as well.
    std::vector<UINT> ids{8001, 8002, 8003, 8004, 8005, 8006, 8007, 8008, 8010, 8012, 8014, 8015, 8032};
    for (UINT id = 8017; id <= 8031; ++id)
        ids.push_back(id);
    for (UINT id = 8035; id <= 8037; ++id)
        ids.push_back(id);
    for (UINT id : ids) {
        // Fatal, because the next line dereferences the result.
        ASSERT_NE(table->find(id), nullptr) << id;
        EXPECT_FALSE(table->find(id)->empty()) << id;
    }
}

// --- the module's own strings ---

TEST(OwnStringsTest, NamesTheProgramDependsOn)
{
    // No module, language file or fixture is set up here, so these texts must be available on
    // their own. That matters for 8007 in particular, which is shown when the language file can't
    // be loaded.
    EXPECT_EQ(LoadOwnString(8001), L"LoadCXMFile");
    EXPECT_EQ(LoadOwnString(8004), L"cxSwAddin.cxSwImportedSurfFeature");
    EXPECT_EQ(LoadOwnString(8007), L"Cannot load resources!");
    EXPECT_EQ(LoadOwnString(8012), L"CXFeatID");
    EXPECT_EQ(LoadOwnString(8057), L"Units");
    EXPECT_EQ(LoadOwnString(8058), L"Destination");
    // Texts the user reads are not in the module.
    EXPECT_EQ(LoadOwnString(8005), L"");
    EXPECT_EQ(LoadOwnString(8032), L"");
}

// --- the language and the resource file ---

TEST(LanguageNameTest, PrimaryLanguageAndSublanguage)
{
    struct Case {
        LANGID language;
        const wchar_t* name;
    };
    // The sublanguage decides only for Chinese, where 2 alone gives the simplified form, and for
    // Portuguese, where 1 gives Brazilian and 2 falls to English. German maps to one name for both
    // sublanguages listed. A language without a folder of its own gets English.
    const Case cases[] = {
        {MAKELANGID(LANG_CHINESE, 1), L"Chinese"},
        {MAKELANGID(LANG_CHINESE, 2), L"Chinese-Simplified"},
        {MAKELANGID(LANG_CHINESE, 3), L"Chinese"},
        {MAKELANGID(0x05, 1), L"Czech"},
        {kGermany, L"German"},
        {MAKELANGID(LANG_GERMAN, 0x03), L"German"}, // Austria
        {MAKELANGID(0x0A, 1), L"Spanish"},
        {MAKELANGID(0x0C, 1), L"French"},
        {MAKELANGID(0x10, 1), L"Italian"},
        {MAKELANGID(0x11, 1), L"Japanese"},
        {MAKELANGID(0x12, 1), L"Korean"},
        {MAKELANGID(0x15, 1), L"Polish"},
        {kBrazil, L"Portuguese-Brazilian"},
        {MAKELANGID(LANG_PORTUGUESE, 0x02), L"English"}, // Portugal
        {MAKELANGID(0x19, 1), L"Russian"},
        {MAKELANGID(0x1F, 1), L"Turkish"},
        {kEnglishUs, L"English"},
        {MAKELANGID(0x13, 1), L"English"}, // Dutch: not shipped
        {MAKELANGID(LANG_NEUTRAL, 0), L"English"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetUiLanguageName(c.language), c.name) << std::hex << c.language;
}

TEST_F(AddinFilesTest, LanguageFolderFollowsTheUser)
{
    cxplat::setUserDefaultLangId(kBrazil);
    // The folder is relative; the module's folder is put in front of it elsewhere.
    EXPECT_EQ(GetUiLanguageFolder(), L"lang/Portuguese-Brazilian");
    cxplat::setUserDefaultLangId(kGermany);
    EXPECT_EQ(GetUiLanguageFolder(), L"lang/German");
}

TEST_F(AddinFilesTest, UserLanguageFileIsPreferredAndEnglishStandsInForAMissingOne)
{
    registerModule();
    writeLanguage("English", "8003 = English\n");
    cxplat::setUserDefaultLangId(kGermany);

    // The user's language is German but only the English file exists, so English is returned.
    const cxStringTable* table = LoadLanguageResourceDll(GetAddinModuleName(), kLanguageResourceFileName);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->text(8003), L"English");

    // A folder of the right name is no file either.
    fs::create_directories(languageFile("German"));
    table = LoadLanguageResourceDll(GetAddinModuleName(), kLanguageResourceFileName);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->text(8003), L"English");

    // The folder has to go first, because the German file is about to be written under the same
    // path.
    fs::remove(languageFile("German"));
    writeLanguage("German", "8003 = Deutsch\n");
    // Falling back to English is not final: the German file is looked for again on the next call
    // and takes over once it exists.
    table = LoadLanguageResourceDll(GetAddinModuleName(), kLanguageResourceFileName);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->text(8003), L"Deutsch");

    // Makes the chosen table the one LoadResourceString reads from. A load that succeeds shows no
    // message.
    ASSERT_EQ(LoadResourceDll(), S_OK);
    EXPECT_EQ(LoadResourceString(8003), L"Deutsch");
    EXPECT_TRUE(cxplat::messageBoxLog().empty());
}

TEST_F(AddinFilesTest, LoadedFileIsKeptForTheProcess)
{
    registerModule();
    writeLanguage("English", "8003 = first\n");
    const cxStringTable* first = LoadLanguageResourceDll(GetAddinModuleName(), kLanguageResourceFileName);
    ASSERT_NE(first, nullptr);
    writeLanguage("English", "8003 = second\n");
    // The same pointer comes back although the file on disk has changed, so a table once loaded
    // for a language is kept and not read again.
    EXPECT_EQ(LoadLanguageResourceDll(GetAddinModuleName(), kLanguageResourceFileName), first);
    EXPECT_EQ(first->text(8003), L"first");
}

TEST_F(AddinFilesTest, MissingResourcesAreReportedAtEveryAttemptUntilTheFileAppears)
{
    registerModule();
    // A lookup before any load yields an empty text. It also shows no message box, or the log
    // would hold more than one after the first attempt below.
    EXPECT_EQ(LoadResourceString(8003), L"");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // A failure isn't remembered: each attempt looks for the file again and reports again, so
        // the log grows by one every time.
        EXPECT_EQ(LoadResourceDll(), E_FAIL);
        ASSERT_EQ(cxplat::messageBoxLog().size(), std::size_t(attempt));
        const cxplat::MessageBoxRecord& box = cxplat::messageBoxLog().back();
        // This text comes from the module's own strings, since the language file that would
        // normally supply texts is the very thing missing.
        EXPECT_EQ(box.text, L"Cannot load resources!");
        EXPECT_EQ(box.caption, L"cxSwAddinU");
        EXPECT_EQ(box.style, MB_ICONEXCLAMATION);
        EXPECT_EQ(box.owner, nullptr);
    }
    EXPECT_EQ(LoadResourceString(8003), L"");

    writeLanguage("English", "8003 = found\n");
    EXPECT_EQ(LoadResourceDll(), S_OK);
    EXPECT_EQ(LoadResourceDll(), S_OK);
    // Still the two boxes from the failed attempts; the two successful loads added none.
    EXPECT_EQ(cxplat::messageBoxLog().size(), 2u);
    EXPECT_EQ(LoadResourceString(8003), L"found");
}

TEST_F(AddinFilesTest, MalformedResourceFileCountsAsMissing)
{
    registerModule();
    writeFile(languageFile("English"), "8003 = no format line\n");
    cxtest::DebugCapture debug;
    EXPECT_EQ(LoadResourceDll(), E_FAIL);
    // The user's language is English here, so the preferred file and the fallback are the same
    // one. A single debug line shows it was parsed once, not twice.
    EXPECT_EQ(debug.count(), 1u);
    ASSERT_EQ(cxplat::messageBoxLog().size(), 1u);
    EXPECT_EQ(cxplat::messageBoxLog()[0].text, L"Cannot load resources!");
}

TEST_F(AddinFilesTest, ModuleUnderAnotherFileNameFindsNothing)
{
    registerModule(L"cxSwAddin.dll");
    writeLanguage("English", "8003 = English\n");
    // The module is found under the name it was registered with. The add-in asks for
    // GetAddinModuleName() instead, which doesn't match, so it has no folder, and without a folder
    // there are no strings and no icon paths.
    EXPECT_EQ(GetModuleFilePath(L"cxSwAddin.dll"), wide(folder.path()) + L"/cxSwAddin.dll");
    EXPECT_EQ(GetModuleFolder(GetAddinModuleName()), L"");
    EXPECT_EQ(LoadLanguageResourceDll(GetAddinModuleName(), kLanguageResourceFileName), nullptr);
    EXPECT_EQ(GetIconFilePath(8009), L"");
    EXPECT_EQ(LoadResourceDll(), E_FAIL);
}

TEST_F(AddinFilesTest, ModuleFolderAndIconPaths)
{
    registerModule();
    writeLanguage("English", "8003 = English\n");
    const std::wstring base = wide(folder.path());
    // The lookup ignores case and returns the path in the spelling it was registered with.
    EXPECT_EQ(GetModuleFilePath(L"CXSWADDINU.DLL"), base + L"/cxSwAddinU.dll");
    EXPECT_EQ(GetModuleFolder(GetAddinModuleName()), base);
    EXPECT_EQ(GetModuleFolder(L"unknown.dll"), L"");

    // The first icon path makes the strings available.
    EXPECT_EQ(GetIconFilePath(8009), base + L"/data/icons/ImportSurfFeat_r.bmp");
    EXPECT_EQ(LoadResourceString(8003), L"English");
    EXPECT_EQ(GetIconFilePath(8047), base + L"/data/icons/zebra.bmp");
    EXPECT_EQ(GetIconFilePath(8046), base + L"/data/icons/small_main.bmp");
    // An id with no icon gives an empty path and not a path to a folder.
    EXPECT_EQ(GetIconFilePath(9999), L"");

    // A Windows path splits at its backslashes.
    cxplat::registerModule(L"C:\\Program Files\\Quarlo\\cxSwAddinU.dll");
    EXPECT_EQ(GetModuleFolder(GetAddinModuleName()), L"C:\\Program Files\\Quarlo");
    // The folder keeps its backslashes while the icon part is appended with forward slashes, so
    // the result mixes both.
    EXPECT_EQ(GetIconFilePath(8010), L"C:\\Program Files\\Quarlo/data/icons/ImportSurfFeat_s.bmp");
}

TEST_F(AddinFilesTest, ModulePathLongerThanAWindowsPathIsReadWhole)
{
    // A Windows path is traditionally limited to 260 characters, and this folder name alone has
    // 300. A buffer of that fixed size would cut the path before the file name and yield the wrong
    // folder. The folder needn't exist.
    const std::wstring longFolder = wide(folder.path()) + L"/" + std::wstring(300, L'x');
    mModule = cxplat::registerModule(longFolder + L"/cxSwAddinU.dll");
    EXPECT_EQ(GetModuleFolder(GetAddinModuleName()), longFolder);
}

TEST_F(AddinFilesTest, ResourceMessagesComeFromTheLanguageFileOrElseTheModule)
{
    registerModule();
    // Without the language file the id is looked up among the module's own strings.
    cxplat::queueMessageBoxAnswer(IDNO);
    // The scripted answer is passed through as the return value, so callers can branch on the
    // button pressed.
    EXPECT_EQ(ShowResourceMessage(8007, MB_YESNO | MB_ICONQUESTION), IDNO);
    ASSERT_EQ(cxplat::messageBoxLog().size(), 1u);
    EXPECT_EQ(cxplat::messageBoxLog()[0].text, L"Cannot load resources!");
    EXPECT_EQ(cxplat::messageBoxLog()[0].caption, L"cxSwAddinU");
    EXPECT_EQ(cxplat::messageBoxLog()[0].style, MB_YESNO | MB_ICONQUESTION);

    // The file holds a backslash and the letter n, which the parser turns into the real line break
    // expected in the box.
    writeLanguage("English", "8003 = Line one\\nline two.\n");
    ASSERT_EQ(LoadResourceDll(), S_OK);
    EXPECT_EQ(ShowResourceMessage(8003, MB_ICONEXCLAMATION), IDOK);
    ASSERT_EQ(cxplat::messageBoxLog().size(), 2u);
    EXPECT_EQ(cxplat::messageBoxLog()[1].text, L"Line one\nline two.");
    EXPECT_EQ(cxplat::messageBoxLog()[1].caption, L"cxSwAddinU");
    EXPECT_EQ(cxplat::messageBoxLog()[1].style, MB_ICONEXCLAMATION);
}

// --- files, names and the registry ---

TEST(FileBaseNameTest, NameBetweenTheLastSeparatorAndTheLastDot)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
    };
    // The name is what lies between the last separator and the last dot. In the first path the
    // separator is at index 4 and the last dot at 8, leaving characters 5 to 7, "b.c". The result
    // is empty without a dot or a separator, and also when the last separator is the first
    // character, as in "/model.cxm".
    const Case cases[] = {
        {L"C:\\a\\b.c.cxm", L"b.c"},
        {L"C:\\a\\b.cxm", L"b"},
        {L"a.cxm", L""},
        {L"C:\\a\\.cxm", L""},
        {L"C:\\a\\b", L""},
        {L"\\b.cxm", L""},
        {L"/home/u/model.cxm", L"model"},
        {L"/model.cxm", L""},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFileBaseName(c.path), c.name) << cxplat::toUtf8(c.path);
}

TEST_F(AddinFilesTest, ReadFileToStringReadsCrLfAsLf)
{
    const fs::path file = folder.file("model.cxm");
    // Only a CR directly followed by an LF is reduced. The lone CR and the reversed pair at the
    // end stay as they are, which a plain removal of CRs would get wrong.
    writeFile(file, "line 1\r\nline 2\r\n\r\nlone\rcr\n\r");
    // Non-empty beforehand, to show that the contents are replaced and not appended to.
    std::string contents = "old";
    EXPECT_EQ(ReadFileToString(wide(file), contents), 1);
    EXPECT_EQ(contents, "line 1\nline 2\n\nlone\rcr\n\r");

    writeFile(file, "");
    // An empty file is a success with empty contents. The return value, 1 or 0, is what separates
    // it from a file that can't be read.
    EXPECT_EQ(ReadFileToString(wide(file), contents), 1);
    EXPECT_EQ(contents, "");

    EXPECT_EQ(ReadFileToString(wide(folder.file("missing.cxm")), contents), 0);
    EXPECT_EQ(ReadFileToString(wide(folder.path()), contents), 0);
}

TEST(IntToBstrTest, DecimalText)
{
    // The lowest value is written as a subtraction because 2147483648 doesn't fit an int literal.
    for (int32_t value : {0, 7, -42, 2147483647, -2147483647 - 1}) {
        // The returned string belongs to the caller; adopt frees it.
        const cxplat::ComBstr text = cxplat::ComBstr::adopt(IntToBstr(value));
        EXPECT_EQ(text.str(), std::to_wstring(value));
    }
}

TEST_F(AddinFilesTest, WriteRegistryDwordCreatesTheKey)
{
    // SetUp emptied the registry, so the first write has to create the key and the second finds it
    // there.
    EXPECT_TRUE(WriteRegistryDword(L"Units", 3));
    EXPECT_TRUE(WriteRegistryDword(L"Destination", -1));
    DWORD value = 0;
    ASSERT_EQ(cxplat::regGetDword(HKEY_CURRENT_USER, kAddinRegistryKey, L"Units", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 3u);
    ASSERT_EQ(cxplat::regGetDword(HKEY_CURRENT_USER, kAddinRegistryKey, L"Destination", &value), ERROR_SUCCESS);
    // The registry holds unsigned 32-bit values, so -1 is stored as 0xFFFFFFFF and has to be
    // converted back to a signed value when read.
    EXPECT_EQ(value, 0xFFFFFFFFu);
}

TEST_F(AddinFilesTest, WriteRegistryDwordFailsWhenTheRegistryIsUnavailable)
{
    const fs::path file = folder.file("registry.txt");
    writeFile(file, "this is no registry file\n");
    // Refusing the file leaves the registry unavailable, which is the state the write below has to
    // cope with.
    EXPECT_ANY_THROW(cxplat::useRegistryFile(file));
    cxtest::DebugCapture quiet;
    EXPECT_FALSE(WriteRegistryDword(L"Units", 3));
    // A failed write must not replace a file that couldn't be understood as a registry.
    EXPECT_EQ(fileText(file), "this is no registry file\n");
}

// --- the model-file dialog, which needs the connected add-in ---

using PromptForModelFileTest = addintest::AddinFixture;

TEST_F(PromptForModelFileTest, NothingWithoutTheLanguageFileOrTheAddin)
{
    // The strings haven't been loaded yet, so the prompt gives up at that point.
    EXPECT_EQ(PromptForModelFile(), L"");
    ASSERT_EQ(LoadResourceDll(), S_OK);
    // The queued choice is an existing file, so the empty result can't come from the check on the
    // chosen path. The empty log confirms that the dialog was never opened.
    cxplat::queueOpenFileChoice(cxplat::fromUtf8(modulePath.string()));
    EXPECT_EQ(PromptForModelFile(), L"");
    EXPECT_TRUE(cxplat::openFileDialogLog().empty());
}

TEST_F(PromptForModelFileTest, OffersModelFilesOnlyFromTheWorkingFolder)
{
    ASSERT_EQ(connect(), S_OK);
    const std::wstring workingFolder = wide(installation.path());
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The dialog is expected to start in the host's working folder, so that is set to a known
    // place first.
    host->app().SetCurrentWorkingDirectory(cxplat::ComBstr(workingFolder).get(), &ok);
    // Clears whatever connecting may have logged, so that entry 0 below is this prompt's.
    cxplat::resetDialogs();

    const fs::path model = installation.file("model.cxm");
    // The file must really exist, because a choice that doesn't is refused, as the next test
    // shows.
    writeFile(model, "model");
    cxplat::queueOpenFileChoice(wide(model));
    EXPECT_EQ(PromptForModelFile(), wide(model));

    ASSERT_EQ(cxplat::openFileDialogLog().size(), 1u);
    const cxplat::OpenFileRequest& request = cxplat::openFileDialogLog()[0];
    // A filter is a label and a pattern, each ended by a bar. The label comes from the language
    // file, so it follows the user's language.
    EXPECT_EQ(request.filter, LoadResourceString(8001) + L"|*.CXM|");
    EXPECT_EQ(request.defaultExtension, L"CXM");
    EXPECT_EQ(request.initialFile, L"");
    EXPECT_EQ(request.initialFolder, workingFolder);
    EXPECT_EQ(request.owner, nullptr);
    EXPECT_EQ(request.flags, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
    EXPECT_TRUE(cxplat::messageBoxLog().empty());
}

TEST_F(PromptForModelFileTest, FolderOrMissingChoiceIsRefusedWithAMessageAndCancelIsQuiet)
{
    ASSERT_EQ(connect(), S_OK);
    cxplat::resetDialogs();
    cxplat::queueOpenFileChoice(wide(installation.path()));
    // Queued choices are returned in order: the folder on the first prompt, the missing file on
    // the second. The dialog script hands them over despite OFN_FILEMUSTEXIST, so the refusal
    // comes from the prompt's own check.
    cxplat::queueOpenFileChoice(wide(installation.file("gone.cxm")));
    for (std::size_t refused = 1; refused <= 2; ++refused) {
        EXPECT_EQ(PromptForModelFile(), L"");
        ASSERT_EQ(cxplat::messageBoxLog().size(), refused);
        EXPECT_EQ(cxplat::messageBoxLog().back().text, LoadResourceString(8003));
        EXPECT_EQ(cxplat::messageBoxLog().back().caption, L"cxSwAddinU");
        EXPECT_EQ(cxplat::messageBoxLog().back().style, MB_ICONEXCLAMATION);
    }

    // No value stands for a cancelled dialog. It is the third dialog opened, yet the message count
    // stays at two.
    cxplat::queueOpenFileChoice(std::nullopt);
    EXPECT_EQ(PromptForModelFile(), L"");
    EXPECT_EQ(cxplat::openFileDialogLog().size(), 3u);
    EXPECT_EQ(cxplat::messageBoxLog().size(), 2u);
}

} // namespace
