// Identification through a handle whose Read, Seek and Tell fail, or whose
// reads come short. A failed read gives the end value, a failed seek fails
// the entry that made it, and the walk goes on: the answers below follow
// from that alone.
#include <gtest/gtest.h>

#include <cstring>

#include "reader/reader.h"
#include "robustness/known_files.h"
#include "test_handles.h"

using namespace fitest;

namespace {

struct Outcome {
    uint16_t status = 0xFFFF;
    FIMatch m{};
    FailingHandle seen{nullptr, {}};
};

Outcome identifyFailing(const Bytes& bytes, const char* name, const FailurePlan& plan) {
    Outcome run;
    IOMemorySpec source{bytes.data(), bytes.size(), name};
    IOHandle* memory = nullptr;
    if (IOOpen(&memory, IOSpecMemory, &source, 1) != 0) return run;
    FailingHandle f(memory, plan);
    run.status = FIIdHandleExplain(f.handle(), &run.m);
    run.seen = f;
    memory->Close(memory);
    return run;
}

Outcome identifyFailing(const KnownFile& f, const FailurePlan& plan) {
    return identifyFailing(f.bytes, f.name.c_str(), plan);
}

// The answer when no byte of the file can be seen: an empty file with the
// same name and class identifier.
FIMatch identifyNoBytes(const KnownFile& f) {
    const Bytes none;
    IOMemorySpec source{none.data(), 0, nullptr};
    IOHandle* memory = nullptr;
    FIMatch m{};
    if (IOOpen(&memory, IOSpecMemory, &source, 1) != 0) return m;
    InfoHandle info(memory);
    info.name = f.name;
    info.isStorage = f.isStorage;
    std::memcpy(info.classId, f.classId, 16);
    FIIdHandleExplain(info.handle(), &m);
    memory->Close(memory);
    return m;
}

FailurePlan every(bool reads, bool seeks, bool tells) {
    FailurePlan p;
    p.reads.rate = reads ? 256 : 0;
    p.seeks.rate = seeks ? 256 : 0;
    p.tells.rate = tells ? 256 : 0;
    return p;
}

const KnownFile& known(const std::string& tail) {
    for (const KnownFile& f : knownFiles())
        if (f.path.size() >= tail.size() && f.path.compare(f.path.size() - tail.size(), tail.size(), tail) == 0)
            return f;
    ADD_FAILURE() << "no such file: " << tail;
    return knownFiles().front();
}

}  // namespace

TEST(FailingHandle, FailsTheChosenCallsAndCutsReads) {
    const Bytes data = text("0123456789");
    IOMemorySpec source{data.data(), data.size(), nullptr};
    IOHandle* memory = nullptr;
    ASSERT_EQ(IOOpen(&memory, IOSpecMemory, &source, 1), 0);
    FailurePlan plan;
    plan.reads.at = {2};
    plan.seeks.at = {1};
    plan.tells.at = {1};
    plan.shortReads = 3;
    FailingHandle f(memory, plan);
    IOHandle* h = f.handle();
    uint8_t buf[8];
    uint32_t n = 99;
    EXPECT_EQ(h->Read(h, buf, 8, &n), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_NE(h->Read(h, buf, 8, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(h->Read(h, buf, 8, &n), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(buf[0], '3');
    EXPECT_NE(h->Seek(h, IOSeekStart, 0), 0);  // fails, and the position stays at 6
    uint64_t pos = 0;
    EXPECT_NE(h->Tell(h, &pos), 0);
    EXPECT_EQ(h->Tell(h, &pos), 0);
    EXPECT_EQ(pos, 6u);
    EXPECT_EQ(h->Seek(h, IOSeekStart, 1), 0);
    EXPECT_EQ(f.failedReads + f.failedSeeks + f.failedTells, 3u);
    EXPECT_EQ(f.shortened, 2u);
    memory->Close(memory);
}

// With every read failing nothing is ever read; with every seek failing
// nothing is either, since no window is loaded yet and every entry and every
// detector seeks before its first read. Only the name and the class
// identifier can answer, as for an empty file.
TEST(FailingHandle, NoByteIsSeenWhenEveryReadOrEverySeekFails) {
    const struct {
        const char* what;
        FailurePlan plan;
    } plans[] = {
        {"reads", every(true, false, false)},
        {"seeks", every(false, true, false)},
        {"reads and seeks", every(true, true, false)},
    };
    for (const auto& p : plans) {
        for (const KnownFile& f : knownFiles()) {
            const Outcome run = identifyFailing(f, p.plan);
            EXPECT_EQ(run.status, 0) << p.what << ": " << f.path;
            EXPECT_PRED2(sameMatch, run.m, identifyNoBytes(f))
                << "every call of " << p.what << " fails: " << f.path << " answered " << describe(run.m);
            EXPECT_EQ(run.seen.lastSeekOrigin, 0u) << f.path;  // the identification still rewinds
            EXPECT_EQ(run.seen.lastSeekOffset, 0) << f.path;
        }
    }
    // Concretely: the GIF sample is not seen; the compound file still
    // answers from its root class (its CLSID entry).
    EXPECT_EQ(identifyFailing(known("samples/photo.gif"), every(true, false, false)).m.id, 1999);
    EXPECT_EQ(identifyFailing(known("database/compound-calc.xls"), every(true, true, false)).m.id, 1424);
}

namespace {

// The entry that makes the first read: the CLSID entries before it test
// only the class identifier.
uint16_t firstReadingEntry() { return entryAnswering(1000, "REWIND 31 BE 00 00 00 AB 00 AT 96 00 AT 116 00"); }

}  // namespace

// The first read is made by the first fetch of the first entry that reads.
// It fails, that entry fails with it, and the next entry seeks and reads
// again: every other answer stands.
TEST(FailingHandle, AFailedFirstReadCostsOnlyTheFirstReadingEntry) {
    FailurePlan plan;
    plan.reads.at = {1};
    for (const KnownFile& f : knownFiles()) {
        const FIMatch alone = identifyKnown(f);
        ASSERT_NE(alone.entry, firstReadingEntry()) << f.path;  // the case below covers it
        const Outcome run = identifyFailing(f, plan);
        EXPECT_EQ(run.status, 0);
        EXPECT_PRED2(sameMatch, run.m, alone) << f.path << " answered " << describe(run.m);
    }

    // REWIND 31 BE 00 00 00 AB 00 AT 96 00 AT 116 00 => 1000: alone it
    // answers 1000; without it the same bytes meet the entries after it that
    // begin 31 BE or ONEOF 31 32 BE, which want other bytes at 116 or a
    // non-zero byte at 96.
    Bytes header(128, 0);
    const uint8_t start[] = {0x31, 0xBE, 0x00, 0x00, 0x00, 0xAB, 0x00};
    std::memcpy(header.data(), start, sizeof start);
    EXPECT_EQ(identify(header), 1000);
    const Outcome run = identifyFailing(header, nullptr, plan);
    EXPECT_EQ(run.seen.failedReads, 1u);
    EXPECT_EQ(run.m.id, 1999) << describe(run.m);
}

// A program stub with ZIP data behind it at offset 12784: detector 1803
// seeks there, outside the first window, and finds the local
// header. When exactly that seek fails, the detector answers 0, the walk goes
// on, and REWIND 4D 5A => 1800 answers the stub.
TEST(FailingHandle, AFailedSeekFailsItsEntryAndTheWalkGoesOn) {
    Bytes file(12784 + 64, 0);
    file[0] = 'M';
    file[1] = 'Z';
    const uint8_t local[] = {'P', 'K', 3, 4};
    std::memcpy(file.data() + 12784, local, sizeof local);

    const Outcome alone = identifyFailing(file, "setup.exe", {});
    ASSERT_EQ(alone.m.id, 1803) << describe(alone.m);
    ASSERT_EQ(alone.m.entry, entryCalling(1803));
    unsigned call = 0;
    for (std::size_t i = 0; i < alone.seen.seekCalls.size() && call == 0; ++i)
        if (alone.seen.seekCalls[i] == std::pair<uint32_t, int64_t>{IOSeekStart, 12784})
            call = static_cast<unsigned>(i + 1);
    ASSERT_NE(call, 0u) << "detector 1803 never sought the handle to 12784";

    FailurePlan plan;
    plan.seeks.at = {call};
    const Outcome run = identifyFailing(file, "setup.exe", plan);
    EXPECT_EQ(run.seen.failedSeeks, 1u);
    EXPECT_EQ(run.m.id, 1800) << describe(run.m);
    EXPECT_EQ(run.m.entry, entryAnswering(1800, "4D 5A"));
}

// A failing Tell inside the fill costs nothing: the fill seeks the handle to
// where its window begins. A seek from the end needs the Tell, and fails.
TEST(FailingHandle, FailingTellsFailOnlySeeksFromTheEnd) {
    const FailurePlan tells = every(false, false, true);
    const struct {
        const char* file;
        uint16_t alone, withoutTell;
    } cases[] = {
        {"samples/photo.gif", 1503, 1503},
        {"samples/archive.zip", 1802, 1802},
        // ZIP data behind a program: detector 1803 looks for the end record
        // from the end of the file; without it nothing in the program knows
        // the file.
        {"archive/1803_unzipsfx.sfx", 1803, 1999},
    };
    for (const auto& c : cases) {
        const KnownFile& f = known(c.file);
        EXPECT_EQ(identifyKnown(f).id, c.alone) << c.file;
        const Outcome run = identifyFailing(f, tells);
        EXPECT_EQ(run.m.id, c.withoutTell) << c.file << " answered " << describe(run.m);
        EXPECT_GT(run.seen.failedTells, 0u);
    }
}

// The same seen from the reader: a detector's raw read has moved the handle
// (as 1505 and 1807 do), and the next fill, unable to ask where the handle
// stands, seeks it to where its window begins before reading.
TEST(FailingHandle, AFillWithoutTellSeeksTheHandleBack) {
    Bytes data(3000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 131) ^ (i >> 8));
    IOMemorySpec source{data.data(), data.size(), nullptr};
    IOHandle* memory = nullptr;
    ASSERT_EQ(IOOpen(&memory, IOSpecMemory, &source, 1), 0);
    FailingHandle f(memory, every(false, false, true));
    FIReader* r = FIReaderCreate(f.handle());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(FIReadByte(r), data[0]);
    uint8_t raw[512];
    uint16_t got = 0;
    ASSERT_EQ(FIHandleSeek(f.handle(), 0, IOSeekStart), 0);
    ASSERT_EQ(FIHandleRead(f.handle(), raw, sizeof raw, &got), 0);  // the handle now stands at 512
    ASSERT_EQ(FIReaderSeek(r, 2047, 0), 0);                          // inside the first window
    EXPECT_EQ(FIReadByte(r), data[2047]);
    EXPECT_EQ(FIReadByte(r), data[2048]);  // a new window, read from 2048
    EXPECT_GT(f.failedTells, 0u);
    FIReaderDestroy(r);
    memory->Close(memory);
}

// Short reads give the reader smaller windows over the same bytes, so the
// answers stay. Detectors 1505 and 1807 take one raw read of their own: with
// reads of one byte they see one byte and cannot answer.
TEST(FailingHandle, ShortReadsLeaveTheAnswers) {
    FailurePlan oneByte, random, uneven;
    oneByte.shortReads = 1;
    random.randomShort = true;
    uneven.shortReads = 700;
    for (const KnownFile& f : knownFiles()) {
        const FIMatch alone = identifyKnown(f);
        const bool raw = alone.detector == 1505 || alone.detector == 1807;
        const Outcome one = identifyFailing(f, oneByte);
        if (alone.entry >= firstReadingEntry()) EXPECT_GT(one.seen.shortened, 0u) << f.path;  // the CLSID entries before it read nothing
        if (raw)
            EXPECT_NE(one.m.detector, alone.detector) << f.path;
        else
            EXPECT_PRED2(sameMatch, one.m, alone) << "one-byte reads: " << f.path << " answered " << describe(one.m);
        if (raw) continue;
        for (const FailurePlan* p : {&random, &uneven}) {
            const Outcome run = identifyFailing(f, *p);
            EXPECT_PRED2(sameMatch, run.m, alone) << "short reads: " << f.path << " answered " << describe(run.m);
        }
    }
}

// Failures at random calls: every identification still finishes with an
// identifier that has a name (or 1999), the same plan gives the same answer
// twice, and the handle is sought back to 0 at the end.
TEST(FailingHandle, RandomFailuresNeverBreakAnIdentification) {
    const unsigned rates[] = {8, 40, 128, 230};
    for (const KnownFile& f : knownFiles()) {
        for (unsigned k = 0; k < 32; ++k) {
            FailurePlan plan;
            plan.reads.rate = rates[k % 4];
            plan.seeks.rate = rates[(k / 4) % 4];
            plan.tells.rate = rates[(k / 2) % 4];
            plan.randomShort = k % 3 == 0;
            plan.random = 0x1234567u + k * 7919u;
            const Outcome a = identifyFailing(f, plan);
            const Outcome b = identifyFailing(f, plan);
            ASSERT_EQ(a.status, 0) << f.path;
            EXPECT_PRED2(sameMatch, a.m, b.m) << f.path << " plan " << k;
            char name[128];
            EXPECT_TRUE(a.m.id == 1999 || LOGetString(LONameBase | a.m.id, name, sizeof name, 0) == 0)
                << f.path << " answered " << describe(a.m);
            EXPECT_EQ(a.seen.lastSeekOrigin, 0u);
            EXPECT_EQ(a.seen.lastSeekOffset, 0);
        }
    }
}
