// Class records and version words.
#include "storage/persist.h"

#include <gtest/gtest.h>
#include <thread>

#include "storage/archive.h"
#include "storage/stream_archive.h"
#include "storage_test_util.h"

namespace {

TEST(Versions, CompareVersionsMajorFirst)
{
    struct Case {
        WORD cMajor, cMinor, sMajor, sMinor;
        HRESULT want;
    };
    // c is the class's version and s the stored one: an older stored version gives STG_E_OLDFORMAT
    // and a newer one STG_E_OLDDLL. The major decides first, so a stored 3.0 against a class 2.5
    // counts as newer even though its minor is lower.
    const Case cases[] = {
        {2, 0, 2, 0, S_OK},          {2, 0, 1, 9, STG_E_OLDFORMAT}, {2, 0, 2, 1, STG_E_OLDDLL},
        {2, 5, 3, 0, STG_E_OLDDLL},  {2, 5, 1, 9, STG_E_OLDFORMAT}, {4, 1201, 4, 1200, STG_E_OLDFORMAT},
        {0, 0, 65535, 0, STG_E_OLDDLL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareVersions(c.cMajor, c.cMinor, c.sMajor, c.sMinor), c.want)
            << c.sMajor << "." << c.sMinor << " against " << c.cMajor << "." << c.cMinor;
}

TEST(Versions, CheckVersionThrowsForNewerData)
{
    CPersistObj obj;  // the base's record: 2.0
    // The 9s are only overwritten: CheckVersion compares the stored version held in the object's
    // fields with the record's 2.0 and hands the stored version back through both references.
    WORD major = 9, minor = 9;
    obj.m_nMajorVersion = 2;
    EXPECT_EQ(obj.CheckVersion(major, minor), S_OK);
    obj.m_nMajorVersion = 1;
    obj.m_nMinorVersion = 9;
    EXPECT_EQ(obj.CheckVersion(major, minor), STG_E_OLDFORMAT);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 9);
    obj.m_nMajorVersion = 2;
    obj.m_nMinorVersion = 1;
    // A stored 2.1 is newer than the record, so the call throws instead of returning, and it has
    // already set major and minor.
    try {
        obj.CheckVersion(major, minor);
        FAIL() << "no exception";
    } catch (const CArchiveBaseVersionException& e) {
        EXPECT_EQ(e.GetCode(), STG_E_OLDDLL);
        EXPECT_EQ(e.m_major, 2);
        EXPECT_EQ(e.m_minor, 1);
    }
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 1);
}

TEST(Versions, SerializeWritesTheClassVersionAndReadsTheStored)
{
    auto s = storage_test::MemoryStream();
    {
        CPersistObj obj;
        obj.m_nMajorVersion = 7;  // not what is written: the record's version is
        CStreamArchive ar(CArchiveBase::store, s.Get());
        obj.Serialize(ar);
    }
    // Two little-endian words: major 2, then minor 0.
    EXPECT_EQ(storage_test::Contents(s.Get()), storage_test::Bytes({2, 0, 0, 0}));
    // Loading takes the stored version from the stream, major 3 and minor 1, into the object's
    // fields.
    auto in = storage_test::MemoryStream(storage_test::Bytes({3, 0, 1, 0}));
    CStreamArchive ar(CArchiveBase::load, in.Get());
    CPersistObj obj;
    obj.Serialize(ar);
    EXPECT_EQ(obj.m_nMajorVersion, 3);
    EXPECT_EQ(obj.m_nMinorVersion, 1);
}

// A maker that yields no object, for testing a record whose creation fails.
CPersistObj* MakeNothing() { return nullptr; }

TEST(ClassRecords, LaterRecordOfTheSameNameWinsAndTwiceIsOnce)
{
    static ObjectInfo first{u"CDuplicateName", 8, 1, 0, &CPersistObj::CreateObject, nullptr};
    static ObjectInfo second{u"CDuplicateName", 8, 2, 0, &MakeNothing, nullptr};
    // Each statement builds a temporary whose construction registers the record.
    RegisterPersistObjInfo{first};
    RegisterPersistObjInfo{second};
    RegisterPersistObjInfo{second};  // no loop in the list
    // Lookup takes a name and its length in characters; of two records with the same name, the
    // later one is found.
    EXPECT_EQ(FindObjectInfo(u"CDuplicateName", 14), &second);
    // A prefix of a registered name does not match.
    EXPECT_EQ(FindObjectInfo(u"CDuplicateNam", 13), nullptr);
    EXPECT_EQ(FindObjectInfo(u"CPersistObj", 11), &CPersistObj::classCPersistObj);
    int count = 0;
    // Walks the list from its head and counts how often second appears in it.
    for (const ObjectInfo* p = *GetObjectInfoList(); p; p = p->next)
        count += p == &second;
    EXPECT_EQ(count, 1);

    // A record whose maker yields nothing: reading it fails cleanly.
    const std::string bytes = storage_test::Bytes({1, 0, 0, 0, 14, 0, 0, 0}) +
                              std::string("C\0D\0u\0p\0l\0i\0c\0a\0t\0e\0N\0a\0m\0e\0", 28);
    CStreamArchive ar(CArchiveBase::load, storage_test::MemoryStream(bytes).Get());
    CPersistObj* obj = nullptr;
    try {
        ar.ReadObject(obj);
        ADD_FAILURE() << "no exception";
    } catch (const CArchiveBaseException& e) {
        // A null from the maker comes out as E_OUTOFMEMORY, and obj stays null.
        EXPECT_EQ(e.GetCode(), E_OUTOFMEMORY);
    }
    EXPECT_EQ(obj, nullptr);
}

TEST(ClassRecords, LookupsAndRegistrationsFromManyThreads)
{
    // Static storage, because the list keeps pointers to these records after the threads have
    // ended.
    static ObjectInfo records[8];
    static const char16_t* names[8] = {u"CThread0", u"CThread1", u"CThread2", u"CThread3",
                                       u"CThread4", u"CThread5", u"CThread6", u"CThread7"};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            records[t] = ObjectInfo{names[t], 8, 1, 0, &CPersistObj::CreateObject, nullptr};
            RegisterPersistObjInfo{records[t]};
            // Lookups run while other threads register, so the test requires that reading the list
            // and adding to it can happen at the same time.
            for (int i = 0; i < 200; ++i)
                EXPECT_NE(FindObjectInfo(u"CPersistObj", 11), nullptr);
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(FindObjectInfo(names[t], 8), &records[t]);
}

} // namespace
