/*
 * Checks that a part survives its file: features and the add-in's own storage are saved, the part
 * is closed, and both are found again on reopening. The layers beneath are then tested alone.
 * Add-in storages are requested by name from the document's extension and stay held until
 * released, and the host keeps its features in a stream named HostModel, which the reader must
 * refuse whenever it is cut short or altered. The last test passes such bad files to openFile and
 * expects no document to remain.
 */
#include "HostTestAddin.h"

#include "platform/ComBstr.h"
#include "platform/HostFeatures.h"
#include "platform/HostPartFile.h"
#include "platform/PartStorage.h"

#include "fixtures/TempDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using cxplat::ComBstr;
using cxplat::ComPtr;
using cxplat::HostModelDoc;
using hosttest::callsStartingWith;
using hosttest::notes;
using Lines = std::vector<std::wstring>;

using HostPartFileTest = hosttest::HostFixture;

TEST_F(HostPartFileTest, AReopenedPartKeepsTheAddinStorageAndItsFeatures)
{
    cxtest::TempDirectory folder;
    const auto file = folder.file("box.prt");
    loadAddin();
    HostModelDoc* part = host->newPart();
    ASSERT_EQ(hosttest::insertTestFeature(part, 2), S_OK);
    ASSERT_EQ(hosttest::insertTestFeature(part, 3, 2), S_OK);
    // Notes are filed under the document's title. Saving renames the part from Part1 to box, so
    // the same text is looked up as "box" after reopening.
    notes()[L"Part1"] = L"kept in the part file";

    ASSERT_EQ(host->saveDocument(*part, file), S_OK);
    // The add-in is asked to store while the part still has its old title; the new one is in place
    // only when the save returns.
    EXPECT_EQ(callsStartingWith(L"part.saveStorage"), Lines{L"part.saveStorage Part1"});
    EXPECT_EQ(part->title(), L"box");
    EXPECT_EQ(part->path(), file.wstring());
    EXPECT_EQ(part->heldStorageCount(), 0u) << "the add-in gave its storage back";
    // Copies of the records, because closing the part takes its features with it.
    const std::vector<cxplat::HostMacroFeatureRecord> saved = {part->features()[0]->record(),
                                                               part->features()[1]->record()};
    host->closeDocument(*part);
    // With the notes emptied, the text found after reopening can only have come from the file.
    notes().clear();
    hosttest::calls().clear();

    ASSERT_EQ(host->openFile(file), S_OK);
    HostModelDoc* reopened = host->activeDocument();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->title(), L"box");
    EXPECT_EQ(callsStartingWith(L"app.documentLoad"), Lines{L"app.documentLoad box " + file.wstring()});
    EXPECT_EQ(notes()[L"box"], L"kept in the part file");
    // The features came back from the host's record and were rebuilt after the load.
    ASSERT_EQ(reopened->features().size(), 2u);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(reopened->features()[i]->record(), saved[i]);
        // The second feature was inserted with two sheets, but they are sewn together, so one body
        // is right for both.
        EXPECT_EQ(reopened->features()[i]->bodies().size(), 1u);
    }
    EXPECT_EQ(callsStartingWith(L"feature.rebuild"), (Lines{L"feature.rebuild 2", L"feature.rebuild 3"}));

    // Opening it again only brings the open document forward.
    host->newPart();
    EXPECT_EQ(host->openFile(file), S_FALSE);
    EXPECT_EQ(host->activeDocument(), reopened);
}

TEST_F(HostPartFileTest, AddinStoragesAreHeldUntilReleasedAndReplacedWhenStored)
{
    HostModelDoc* part = host->newPart();
    ComPtr<IHostDocExtension> extension;
    ASSERT_EQ(part->GetExtension(extension.put()), S_OK);
    const ComBstr name(L"Store");
    ComPtr<IUnknown> storage;
    // VARIANT_FALSE asks to read and creates nothing, while VARIANT_TRUE below asks to store and
    // makes the storage.
    EXPECT_EQ(extension->GetAddinStorage(name.get(), VARIANT_FALSE, storage.put()), S_FALSE) << "nothing stored yet";
    EXPECT_FALSE(storage);

    ASSERT_EQ(extension->GetAddinStorage(name.get(), VARIANT_TRUE, storage.put()), S_OK);
    ComPtr<IStream> stream;
    // This stream marks the first storage, so that its absence later shows that a new one was
    // started.
    ASSERT_EQ(storage.as<IStorage>()->CreateStream(L"old", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                                   stream.put()), S_OK);
    stream.reset();
    ComPtr<IUnknown> again;
    // Asking to store starts afresh only when the storage is not held. Here the name is still
    // held, so the same object comes back with its content.
    EXPECT_EQ(extension->GetAddinStorage(name.get(), VARIANT_TRUE, again.put()), S_OK);
    EXPECT_EQ(again.get(), storage.get()) << "held storages are handed out again";
    // All pointers into the storage are dropped before the host is told to release it. The second
    // release finds nothing held and answers S_FALSE.
    again.reset();
    storage.reset();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(extension->ReleaseAddinStorage(name.get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(extension->ReleaseAddinStorage(name.get(), &ok), S_FALSE);

    // Storing again starts from an empty storage.
    ASSERT_EQ(extension->GetAddinStorage(name.get(), VARIANT_TRUE, storage.put()), S_OK);
    EXPECT_EQ(storage.as<IStorage>()->OpenStream(L"old", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()),
              STG_E_FILENOTFOUND);
    storage.reset();
    extension->ReleaseAddinStorage(name.get(), nullptr);

    // HostModel is the name of the host's own stream, so an add-in may not take it. The last name
    // breaks the compound file limit of 31 characters for an element.
    for (const wchar_t* refused : {L"HostModel", L"", L"a/b", L"Name longer than thirty-one characters"})
        EXPECT_EQ(extension->GetAddinStorage(ComBstr(refused).get(), VARIANT_TRUE, storage.put()), E_INVALIDARG) << refused;
}

TEST_F(HostPartFileTest, TheHostRecordReadsBackAndEveryDamagedFormIsRefused)
{
    cxplat::HostPartRecord record;
    record.documentType = cxplat::kDocumentPart;
    record.features.push_back({L"Surface1", L"Some.Class", {{L"Id", cxplat::kMacroParamInteger, L"12"},
                                                           {L"Name", cxplat::kMacroParamString, L"\u00e9t\u00e9"}},
                               {L"icons/a.bmp"}, 3});
    ComPtr<IStorage> root;
    ASSERT_EQ(cxplat::createPartStorage(root), S_OK);
    cxplat::HostPartRecord read;
    // S_FALSE keeps a file that merely lacks the record apart from one whose record is damaged,
    // which is an error.
    EXPECT_EQ(cxplat::readHostPartRecord(root.get(), read), S_FALSE) << "a file without the host's record";
    ASSERT_EQ(cxplat::writeHostPartRecord(root.get(), record), S_OK);
    ASSERT_EQ(cxplat::readHostPartRecord(root.get(), read), S_OK);
    EXPECT_EQ(read, record);

    // The record's bytes, then every truncation and a few damaged copies of them.
    ComPtr<IStream> stream;
    ASSERT_EQ(root->OpenStream(L"HostModel", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()), S_OK);
    // The buffer must be larger than the record. Read reports the true size and the string is cut
    // to it, so the truncations below cover real bytes and not padding.
    std::string bytes(4096, '\0');
    ULONG size = 0;
    stream->Read(bytes.data(), ULONG(bytes.size()), &size);
    bytes.resize(size);
    // The stream was opened exclusively and has to be closed before readBack can create it anew.
    stream.reset();
    // Replaces the stream with the given bytes and runs the real reader on it. The writing stream
    // is closed first so that the reader can open it. A refused record must also leave the output
    // without features, so nothing half read gets out.
    const auto readBack = [&](const std::string& content) {
        ComPtr<IStream> out;
        root->CreateStream(L"HostModel", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, out.put());
        ULONG written = 0;
        out->Write(content.data(), ULONG(content.size()), &written);
        out.reset();
        cxplat::HostPartRecord untouched;
        const HRESULT hr = cxplat::readHostPartRecord(root.get(), untouched);
        EXPECT_TRUE(untouched.features.empty());
        return hr;
    };
    // Runs from the empty stream to one byte short of the whole; the full length is left out
    // because it is valid. The extra byte tried next shows that the record must also end exactly
    // where the stream does.
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_EQ(readBack(bytes.substr(0, length)), STG_E_DOCFILECORRUPT) << length;
    EXPECT_EQ(readBack(bytes + "x"), STG_E_DOCFILECORRUPT);
    std::string hugeCount = bytes;
    hugeCount[16] = '\xff'; // the feature count's low byte
    // With one feature the count's bytes are 01 00 00 00 and become ff 00 00 7f, which is
    // 2130706687. The value is still positive, so a test for negative counts would not catch it.
    hugeCount[19] = '\x7f';
    EXPECT_EQ(readBack(hugeCount), STG_E_DOCFILECORRUPT);
    std::string badMagic = bytes;
    badMagic[0] = 'X';
    EXPECT_EQ(readBack(badMagic), STG_E_DOCFILECORRUPT);
}

TEST_F(HostPartFileTest, FilesThatAreNoPartsOpenNothing)
{
    cxtest::TempDirectory folder;
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // openFile looks at it.
    std::ofstream(folder.file("text.prt")) << "not a compound file";
    EXPECT_TRUE(FAILED(host->openFile(folder.file("text.prt"))));
    EXPECT_EQ(host->openFile(folder.file("missing.prt")), STG_E_FILENOTFOUND);

    // A compound file whose host record is damaged.
    ComPtr<IStorage> root;
    ASSERT_EQ(cxplat::createPartStorage(root), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(root->CreateStream(L"HostModel", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.put()), S_OK);
    ULONG written = 0;
    // Only the eight opening bytes are written, so the record starts correctly and then breaks
    // off.
    stream->Write("HOSTPART", 8, &written);
    stream.reset();
    ASSERT_EQ(cxplat::savePartStorage(root.get(), folder.file("damaged.prt")), S_OK);
    EXPECT_EQ(host->openFile(folder.file("damaged.prt")), STG_E_DOCFILECORRUPT);
    // None of the three failed opens may leave a partly loaded document in the list.
    EXPECT_TRUE(host->app().documents().empty());
}

} // namespace
