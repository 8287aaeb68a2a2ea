// The walk inside archives (FIInsideHandle) over archives that the archivers
// wrote (tests/fixtures/inside, made by its make.sh): the records of every
// kind, the nesting, the limits, damaged and encrypted members, and the
// callback's say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavfi/inside.h"
#include "tavfi/tavfi.h"

namespace {

const std::string kDir = std::string(TAVFI_FIXTURES) + "/inside/";

// One record as "PATH depth ID status", ID the best answer's identifier or
// "-" when the record has no answer.
struct Walked {
    uint32_t status = 0;
    std::vector<std::string> records;
    std::vector<std::string> messages;
    uint64_t offsetAfter = 1;
};

int32_t keep(const FIInsideRecord* r, void* context) {
    auto& w = *static_cast<Walked*>(context);
    std::string line = std::string(r->path) + " " + std::to_string(r->depth) + " " +
                       (r->identified != 0 ? std::to_string(r->answer.id) : std::string("-")) + " " +
                       std::to_string(r->status);
    w.records.push_back(line);
    w.messages.emplace_back(r->message);
    return 0;
}

Walked walk(const std::string& file, const FIInsideLimits* limits = nullptr, FIInsideFn fn = keep) {
    Walked w;
    IOHandle* h = nullptr;
    const std::string path = file[0] == '/' ? file : kDir + file;
    if (IOOpen(&h, IOSpecPath, path.c_str(), 1) != 0) {
        ADD_FAILURE() << "cannot open " << path;
        return w;
    }
    w.status = FIInsideHandle(h, limits, fn, &w);
    h->Tell(h, &w.offsetAfter);
    h->Close(h);
    return w;
}

using Lines = std::vector<std::string>;

// The same three members in every kind of archive: "note.txt" (ASCII text,
// 10704), "sub/pic.gif" (GIF, 1503), "sub/pic.png" (PNG, 10000).
Lines threeMembers(const std::string& gifDir = "sub/") {
    return {"note.txt 1 10704 0", gifDir + "pic.gif 1 1503 0", gifDir + "pic.png 1 10000 0"};
}

TEST(Inside, EveryKindOfArchiveGivesItsMembers) {
    struct Case {
        const char* file;
        Lines records;
    };
    const Case cases[] = {
        {"plain.zip", threeMembers()},
        {"plain.tar", threeMembers()},
        {"plain.tar.gz", threeMembers()},
        {"plain.tar.bz2", threeMembers()},
        {"plain.tar.xz", threeMembers()},
        {"plain.tar.zst", threeMembers()},
        {"plain.7z", threeMembers()},
        {"plain.iso", threeMembers()},
        {"plain.cpio", threeMembers()},
        {"plain.a", threeMembers("")},    // ar keeps last components only
        {"plain.cab", threeMembers("")},  // as gcab stores them
        // A compressed stream that holds no archive: one member, the
        // stream's name less its extension.
        {"note.txt.gz", {"note.txt 1 10704 0"}},
    };
    for (const Case& c : cases) {
        const Walked w = walk(c.file);
        EXPECT_EQ(w.status, FIInsideOk) << c.file;
        EXPECT_EQ(w.records, c.records) << c.file;
        EXPECT_EQ(w.offsetAfter, 0u) << c.file << ": the handle is left at offset 0";
    }
}

TEST(Inside, NestedArchivesAreWalkedInTurn) {
    const Walked w = walk("nested.7z");
    EXPECT_EQ(w.status, FIInsideOk);
    const Lines want = {
        "middle.tar.gz 1 10300 0",
        "middle.tar.gz!inner.zip 2 1802 0",
        "middle.tar.gz!inner.zip!note.txt 3 10704 0",
        "middle.tar.gz!inner.zip!sub/pic.gif 3 1503 0",
        "middle.tar.gz!inner.zip!sub/pic.png 3 10000 0",
        "middle.tar.gz!note.txt 2 10704 0",
    };
    EXPECT_EQ(w.records, want);
}

TEST(Inside, TheDepthLimitIdentifiesTheArchiveThereWithoutOpeningIt) {
    struct Case {
        uint32_t depth;  // 0: the default, 4
        Lines records;
    };
    const Case cases[] = {
        {1, {"deep5.zip 1 1802 4", "level5.txt 1 10704 0"}},
        {2,
         {"deep5.zip 1 1802 0", "deep5.zip!deep4.zip 2 1802 4", "deep5.zip!level4.txt 2 10704 0",
          "level5.txt 1 10704 0"}},
        {0,
         {"deep5.zip 1 1802 0", "deep5.zip!deep4.zip 2 1802 0", "deep5.zip!deep4.zip!deep3.zip 3 1802 0",
          "deep5.zip!deep4.zip!deep3.zip!deep2.zip 4 1802 4", "deep5.zip!deep4.zip!deep3.zip!level2.txt 4 10704 0",
          "deep5.zip!deep4.zip!level3.txt 3 10704 0", "deep5.zip!level4.txt 2 10704 0", "level5.txt 1 10704 0"}},
    };
    for (const Case& c : cases) {
        FIInsideLimits l{};
        l.depth = c.depth;
        const Walked w = walk("deep.zip", &l);
        EXPECT_EQ(w.status, FIInsideOk) << c.depth;
        EXPECT_EQ(w.records, c.records) << c.depth;
    }
    FIInsideLimits l{};
    l.depth = 1;
    EXPECT_EQ(walk("deep.zip", &l).messages[0], "an archive at depth 1, the depth limit: not opened");
}

TEST(Inside, LimitsStopTheWalkWhereTheyAreReached) {
    {
        // Entries: the folder "many/", then the files: the sixth entry is
        // the first past a limit of 5.
        FIInsideLimits l{};
        l.members = 5;
        const Walked w = walk("many.tar.gz", &l);
        EXPECT_EQ(w.status, FIInsideMemberLimit);
        ASSERT_EQ(w.records.size(), 5u);
        EXPECT_EQ(w.records[4].substr(w.records[4].find(' ')), " 1 - 6");
        EXPECT_EQ(w.messages[4], "the member-count limit of 5 is reached: not read, the walk stops");
    }
    {
        // 8 MiB of zeros, then the text file: read 1 MiB of the first, and
        // the second whole.
        FIInsideLimits l{};
        l.memberBytes = 1 << 20;
        const Walked w = walk("zeros.tar.gz", &l);
        EXPECT_EQ(w.status, FIInsideOk);
        EXPECT_EQ(w.records, (Lines{"zeros.bin 1 1999 5", "note.txt 1 10704 0"}));
        EXPECT_EQ(w.messages[0], "longer than the read limit of 1 MiB: identified from its first 1 MiB");
    }
    {
        // The expanded bytes counted over the whole walk: reached inside the
        // first member, which is identified from exactly the limit.
        FIInsideLimits l{};
        l.expandedBytes = 3 << 20;
        const Walked w = walk("zeros.tar.gz", &l);
        EXPECT_EQ(w.status, FIInsideExpandLimit);
        EXPECT_EQ(w.records, (Lines{"zeros.bin 1 1999 7"}));
        EXPECT_NE(w.messages[0].find("identified from its first 3 MiB"), std::string::npos) << w.messages[0];
    }
    {
        // Reached exactly at the end of the first: the second is not read
        // and has no answer.
        FIInsideLimits l{};
        l.expandedBytes = 8 << 20;
        const Walked w = walk("zeros.tar.gz", &l);
        EXPECT_EQ(w.status, FIInsideExpandLimit);
        EXPECT_EQ(w.records, (Lines{"zeros.bin 1 1999 0", "note.txt 1 - 7"}));
    }
    {
        // A member longer than the read limit that is an archive is not
        // opened: the nested ZIPs with a limit below the second's size.
        FIInsideLimits l{};
        l.memberBytes = 600;
        const Walked w = walk("deep.zip", &l);
        EXPECT_EQ(w.status, FIInsideOk);
        ASSERT_FALSE(w.records.empty());
        EXPECT_EQ(w.records[0], "deep5.zip 1 1802 5");
        EXPECT_EQ(w.messages[0], "longer than the read limit of 600 bytes: identified from its first 600 bytes, not opened");
    }
}

TEST(Inside, DamagedAndEncryptedMembersAreTheirOwnRecords) {
    {
        const Walked w = walk("encrypted.zip");
        EXPECT_EQ(w.status, FIInsideOk);
        EXPECT_EQ(w.records, (Lines{"note.txt 1 - 3", "sub/pic.gif 1 1503 0"}));
        EXPECT_EQ(w.messages[0], "encrypted: not read");
    }
    {
        // Cut in the second member (256 KiB of zeros): the first whole, the
        // second from what came out before the cut.
        const Walked w = walk("truncated.tar.gz");
        EXPECT_EQ(w.status, FIInsideDamaged);
        ASSERT_EQ(w.records.size(), 2u);
        EXPECT_EQ(w.records[0], "note.txt 1 10704 0");
        EXPECT_EQ(w.records[1], "zeros256.bin 1 1999 2");
        EXPECT_NE(w.messages[1].find("cannot be read"), std::string::npos);
    }
}

TEST(Inside, WhatIsNoArchiveOrNoWalk) {
    // Not an archive, and a ZIP-based document without FIInsideDocuments.
    const std::string ext = std::string(TAVFI_FIXTURES) + "/extended/";
    for (const std::string file : {ext + "gif.gif", ext + "docx.docx", ext + "empty.empty"}) {
        const Walked w = walk(file);
        EXPECT_EQ(w.status, FIInsideNotArchive) << file;
        EXPECT_TRUE(w.records.empty()) << file;
    }
    FIInsideLimits l{};
    l.flags = FIInsideDocuments;
    const Walked doc = walk(ext + "docx.docx", &l);
    EXPECT_EQ(doc.status, FIInsideOk);
    EXPECT_FALSE(doc.records.empty());

    IOHandle* h = nullptr;
    ASSERT_EQ(IOOpen(&h, IOSpecPath, (kDir + "plain.zip").c_str(), 1), 0);
    EXPECT_EQ(FIInsideHandle(nullptr, nullptr, keep, nullptr), FIInsideBadArgument);
    EXPECT_EQ(FIInsideHandle(h, nullptr, nullptr, nullptr), FIInsideBadArgument);
    h->Close(h);

    FIAnswer a{};
    EXPECT_EQ(FIInsideOpens(nullptr, 0), 0);
    EXPECT_EQ(FIInsideOpens(&a, 0), 0);
}

TEST(Inside, TheCallbackStopsTheWalk) {
    // Stops at the second record: inside a nested archive too.
    auto stopSecond = [](const FIInsideRecord* r, void* context) -> int32_t {
        keep(r, context);
        return static_cast<Walked*>(context)->records.size() >= 2 ? 1 : 0;
    };
    for (const char* file : {"plain.tar.gz", "nested.7z"}) {
        const Walked w = walk(file, nullptr, stopSecond);
        EXPECT_EQ(w.status, FIInsideStopped) << file;
        EXPECT_EQ(w.records.size(), 2u) << file;
    }
}

}  // namespace
